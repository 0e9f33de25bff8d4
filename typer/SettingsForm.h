#pragma once
// The settings dialog: seven of the typer settings, and the interface
// language, which applies at once.

#include <cstdint>
#include <functional>
#include <string>

#include "Components.h"
#include "Settings.h"

class TfrmMain;
class TfrmAbout;

class TfrmSettings : public TForm {
 public:
  ZX_FORM_CLASS(TfrmSettings)
  // The dialog translates the other two forms when the language changes.
  TfrmSettings(TfrmMain* main, TfrmAbout* about);

  TBitBtn* btnOK;
  TRadioGroup* rgrDecHexSystem;
  TRadioGroup* rgrNumBytes;
  TCheckBox* cbxUseCRLF;
  TBitBtn* btnCancel;
  TCheckBox* cbxRotateBytes;
  TCheckBox* cbxCutLeftSide;
  TComboBox* cbxSelectLanguage;
  TCheckBox* cbxBeepOnCard;
  TCheckBox* cbxReadMifareSecur;

  // The language file (program path with ".lc3") and the display name of a
  // locale; set before the form's view is made.
  std::u16string LanguageFile;
  std::function<std::u16string(uint32_t lcid)> LanguageName;

  // The seven settings into the controls, and back.
  void LoadControls(const TyperSettings& s);
  void StoreControls(TyperSettings& s) const;

  // The settings' language changed from outside (a new settings file): put
  // it in force and select it, as a pick in the list does.
  void LanguageChanged();

  // Event handlers, wired to the form's events by the constructor.
  void FormCreate(TObject* Sender);
  void FormShow(TObject* Sender);
  void cbxSelectLanguageChange(TObject* Sender);
  void cbxBeepOnCardClick(TObject* Sender);

 private:
  // LcLoadLanguage that never throws: a language that cannot be put in force
  // leaves the built-in texts.
  int32_t LoadLanguage(uint32_t lcid, bool fillList);
  void TranslateForms(bool withAbout);

  TfrmMain* main_;
  TfrmAbout* about_;
};
