#include "About.h"

#include "LcUnitXE.h"

namespace {

constexpr char16_t kSupportAddress[] = u"support@zx-d25.example";

}  // namespace

TfrmAbout::TfrmAbout() : TForm(nullptr) {
  SetName(u"frmAbout");
  SetCaption(u"About");
  BorderStyle = TFormBorderStyle::bsDialog;
  BorderIcons = biSystemMenu;
  Position = TPosition::poScreenCenter;
  SetClientSize(341, 216);

  Panel = new TPanel(this);
  Panel->SetName(u"Panel");
  Panel->SetBounds(13, 9, 316, 163);
  Panel->BevelOuter = TBevelCut::bvRaised;
  Panel->BevelInner = TBevelCut::bvLowered;

  ProgramIcon = new TImage(this);
  ProgramIcon->SetName(u"ProgramIcon");
  ProgramIcon->SetParent(Panel);
  ProgramIcon->SetBounds(9, 9, 32, 32);
  ProgramIcon->Stretch = true;
  ProgramIcon->Picture()->ResName = u"MAINICON";

  auto label = [this](const char16_t* name, int left, int top, const char16_t* caption) {
    auto* l = new TLabel(this);
    l->SetName(name);
    l->SetParent(Panel);
    l->SetBounds(left, top, 0, 13);
    l->SetCaption(caption);
    return l;
  };
  ProductName = label(u"ProductName", 62, 14, u"Product Name:");
  lblProductName = label(u"lblProductName", 149, 14, u"Product Name");
  lblProductName->Alignment = TAlignment::taCenter;
  Version = label(u"Version", 62, 29, u"Version:");
  lblFileVersion = label(u"lblFileVersion", 149, 29, u"Version");
  Copyright = label(u"Copyright", 62, 45, u"Copyright:");
  lblCopyRight = label(u"lblCopyRight", 149, 45, u"Copyright");
  Label2 = label(u"Label2", 62, 61, u"Trademark:");
  lblTrademark = label(u"lblTrademark", 149, 61, u"Trademark");
  Comments = label(u"Comments", 62, 79, u"Comments:");
  Comments->WordWrap = true;
  lblComments = label(u"lblComments", 149, 79, u"Comments");
  lblComments->WordWrap = true;
  lblComments->SetBounds(149, 79, 154, 30);
  DLLInfo = label(u"DLLInfo", 62, 116, u"DLL Info:");
  lblDLLInfo = label(u"lblDLLInfo", 149, 116, u"DLL Info");
  lblDLLInfo->WordWrap = true;
  Label1 = label(u"Label1", 111, 143, kSupportAddress);
  Label1->Alignment = TAlignment::taCenter;

  OKButton = new TButton(this);
  OKButton->SetName(u"OKButton");
  OKButton->SetCaption(u"OK");
  OKButton->SetBounds(134, 184, 80, 24);
  OKButton->Default = true;
  OKButton->Cancel = true;  // Esc closes the box as well
  OKButton->ModalResult = mrOk;
}

void TfrmAbout::ShowVersion(const VersionTexts& v) {
  if (v.valid) {
    lblProductName->SetCaption(v.productName);
    lblFileVersion->SetCaption(v.fileVersion);
    lblCopyRight->SetCaption(v.copyright);
    lblComments->SetCaption(v.comments);
    lblTrademark->SetCaption(v.trademarks);
  }
  lblDLLInfo->SetCaption(u"ZXx12.DLL/ZXD25.DLL");
}

void TfrmAbout::Translate() { LcTranslateComponent(this); }
