#include "SettingsForm.h"

#include "About.h"
#include "LcUnitXE.h"
#include "Main.h"

namespace {

int32_t LC_STDCALL AddLanguage(int32_t iLCID, void* pUd) {
  auto* form = static_cast<TfrmSettings*>(pUd);
  const auto lcid = static_cast<uint32_t>(iLCID);
  std::u16string name = form->LanguageName ? form->LanguageName(lcid) : std::u16string();
  form->cbxSelectLanguage->Items()->AddObject(name, static_cast<intptr_t>(lcid));
  return 1;
}

}  // namespace

TfrmSettings::TfrmSettings(TfrmMain* main, TfrmAbout* about) : TForm(nullptr), main_(main), about_(about) {
  SetName(u"frmSettings");
  SetCaption(u"Program Settings");
  BorderStyle = TFormBorderStyle::bsDialog;
  BorderIcons = 0;
  Position = TPosition::poScreenCenter;
  SetClientSize(391, 228);

  auto check = [this](const char16_t* name, const char16_t* caption, int l, int t, int w, int h) {
    auto* c = new TCheckBox(this);
    c->SetName(name);
    c->SetCaption(caption);
    c->SetBounds(l, t, w, h);
    return c;
  };
  auto radios = [this](const char16_t* name, const char16_t* caption, int l, int t, int w, int h) {
    auto* r = new TRadioGroup(this);
    r->SetName(name);
    r->SetCaption(caption);
    r->SetBounds(l, t, w, h);
    return r;
  };
  // In the order of the form, which is also the tab order.
  btnOK = new TBitBtn(this);
  btnOK->SetName(u"btnOK");
  btnOK->SetCaption(u"OK");
  btnOK->SetBounds(305, 196, 69, 25);
  btnOK->Default = true;
  btnOK->ModalResult = mrOk;
  btnOK->Kind = TBitBtnKind::bkOK;
  rgrDecHexSystem = radios(u"rgrDecHexSystem", u"Use system:", 17, 11, 151, 73);
  rgrDecHexSystem->Items()->Assign({u"Decimal", u"Hexadecimal", u"Binary"});
  rgrNumBytes = radios(u"rgrNumBytes", u"Num Bytes from card:", 178, 11, 203, 95);
  rgrNumBytes->SetColumns(2);
  rgrNumBytes->Items()->Assign({u"One byte", u"Two bytes", u"Three bytes", u"Four bytes", u"Five bytes",
                                u"Six bytes", u"Seven bytes", u"Eight bytes"});
  cbxUseCRLF = check(u"cbxUseCRLF", u"Use CRLF", 17, 95, 138, 12);
  btnCancel = new TBitBtn(this);
  btnCancel->SetName(u"btnCancel");
  btnCancel->SetCaption(u"Cancel");
  btnCancel->SetBounds(217, 196, 68, 25);
  btnCancel->Cancel = true;
  btnCancel->ModalResult = mrCancel;
  btnCancel->Kind = TBitBtnKind::bkCancel;
  cbxRotateBytes = check(u"cbxRotateBytes", u"Rotate bytes", 17, 117, 138, 15);
  cbxCutLeftSide = check(u"cbxCutLeftSide", u"Cut from left side", 178, 117, 137, 15);
  cbxSelectLanguage = new TComboBox(this);
  cbxSelectLanguage->SetName(u"cbxSelectLanguage");
  cbxSelectLanguage->SetHint(u"Select application interface language");
  cbxSelectLanguage->SetBounds(17, 155, 169, 21);
  cbxBeepOnCard = check(u"cbxBeepOnCard", u"Beep on card", 17, 199, 124, 15);
  cbxReadMifareSecur = check(u"cbxReadMifareSecur", u"Mafer security mode", 217, 158, 116, 15);

  OnCreate = [this](TObject* s) { FormCreate(s); };
  OnShow = [this](TObject* s) { FormShow(s); };
  cbxSelectLanguage->OnChange = [this](TObject* s) { cbxSelectLanguageChange(s); };
  cbxBeepOnCard->OnClick = [this](TObject* s) { cbxBeepOnCardClick(s); };
}

void TfrmSettings::LoadControls(const TyperSettings& s) {
  cbxUseCRLF->SetChecked(s.USE_CRLF);
  cbxRotateBytes->SetChecked(s.ROT_BYTES);
  rgrDecHexSystem->SetItemIndex(s.NUMERING_SYS);
  rgrNumBytes->SetItemIndex(s.CARD_BYTES - 1);
  cbxCutLeftSide->SetChecked(s.CUT_FROM_LEFT);
  cbxBeepOnCard->SetChecked(s.BEEP_ON_CARD);
  cbxReadMifareSecur->SetChecked(s.MIFARE_SECUR);
}

void TfrmSettings::StoreControls(TyperSettings& s) const {
  s.USE_CRLF = cbxUseCRLF->Checked();
  s.ROT_BYTES = cbxRotateBytes->Checked();
  // A group the user never touched keeps the stored value.
  if (rgrDecHexSystem->ItemIndex() >= 0) s.NUMERING_SYS = static_cast<uint8_t>(rgrDecHexSystem->ItemIndex());
  if (rgrNumBytes->ItemIndex() >= 0) s.CARD_BYTES = rgrNumBytes->ItemIndex() + 1;
  s.CUT_FROM_LEFT = cbxCutLeftSide->Checked();
  s.BEEP_ON_CARD = cbxBeepOnCard->Checked();
  s.MIFARE_SECUR = cbxReadMifareSecur->Checked();
}

int32_t TfrmSettings::LoadLanguage(uint32_t lcid, bool fillList) {
  try {
    return LcLoadLanguage(LanguageFile, lcid, fillList ? &AddLanguage : nullptr, fillList ? this : nullptr);
  } catch (...) {
    return -1;
  }
}

void TfrmSettings::TranslateForms(bool withAbout) {
  LcTranslateComponent(this);
  if (main_) main_->Translate();
  if (withAbout && about_) about_->Translate();
}

void TfrmSettings::FormCreate(TObject*) {
  const auto lcid = static_cast<uint32_t>(CurrentSettings().LANGUAGE);
  if (LoadLanguage(lcid, true) == 1) {
    cbxSelectLanguage->SetItemIndex(cbxSelectLanguage->Items()->IndexOfObject(static_cast<intptr_t>(lcid)));
  }
  TranslateForms(true);
}

void TfrmSettings::FormShow(TObject*) { LcTranslateComponent(this); }

void TfrmSettings::cbxSelectLanguageChange(TObject*) {
  const int i = cbxSelectLanguage->ItemIndex();
  if (i < 0) return;  // typed into the edit field
  TyperSettings s = CurrentSettings();
  s.LANGUAGE = static_cast<int32_t>(cbxSelectLanguage->Items()->Objects(i));
  SetCurrentSettings(s);
  LoadLanguage(static_cast<uint32_t>(s.LANGUAGE), false);
  // The about box keeps the language it got at start.
  TranslateForms(false);
}

void TfrmSettings::LanguageChanged() {
  const auto lcid = static_cast<uint32_t>(CurrentSettings().LANGUAGE);
  LoadLanguage(lcid, false);
  cbxSelectLanguage->SetItemIndex(cbxSelectLanguage->Items()->IndexOfObject(static_cast<intptr_t>(lcid)));
  TranslateForms(false);
}

void TfrmSettings::cbxBeepOnCardClick(TObject*) {}
