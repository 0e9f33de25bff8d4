#include "About.h"

#include "FormBuild.h"

TfrmAbout::TfrmAbout() : TForm(nullptr) {
  SetName(u"frmAbout");
  SetCaption(u"About");
  BorderStyle = TFormBorderStyle::bsDialog;
  BorderIcons = biSystemMenu;
  Position = TPosition::poScreenCenter;
  SetClientSize(341, 186);
  Panel1 = AddControl<TPanel>(this, this, u"Panel1", u"", 13, 9, 316, 133);
  Panel1->BevelOuter = TBevelCut::bvRaised;
  Panel1->BevelInner = TBevelCut::bvLowered;
  ProgramIcon = AddControl<TImage>(this, Panel1, u"ProgramIcon", u"", 9, 9, 32, 32);
  ProgramIcon->Picture()->ResName = u"MAINICON";
  ProgramIcon->Stretch = true;
  ProductName = AddControl<TLabel>(this, Panel1, u"ProductName", u"Product Name:", 62, 14, 0, 0);
  lblProductName = AddControl<TLabel>(this, Panel1, u"lblProductName", u"IdFixer", 149, 14, 154, 15);
  Version = AddControl<TLabel>(this, Panel1, u"Version", u"Version:", 62, 29, 0, 0);
  lblFileVersion = AddControl<TLabel>(this, Panel1, u"lblFileVersion", u"", 149, 29, 154, 15);
  Copyright = AddControl<TLabel>(this, Panel1, u"Copyright", u"Copyright:", 62, 45, 0, 0);
  lblCopyRight = AddControl<TLabel>(this, Panel1, u"lblCopyRight", u"", 149, 45, 154, 15);
  Comments = AddControl<TLabel>(this, Panel1, u"Comments", u"Comments:", 62, 61, 0, 0);
  Comments->WordWrap = true;
  lblComments = AddControl<TLabel>(this, Panel1, u"lblComments", u"", 149, 61, 154, 30);
  lblComments->WordWrap = true;
  Label1 = AddControl<TLabel>(this, Panel1, u"Label1", u"support@zx-d25.example", 8, 106, 300, 15);
  Label1->Alignment = TAlignment::taCenter;
  Label1->Font()->SetStyle(fsBold);
  OKButton = AddControl<TButton>(this, this, u"OKButton", u"OK", 134, 152, 80, 24);
  OKButton->ModalResult = mrOk;
  OKButton->Default = true;
}

void TfrmAbout::FormCreate(VersionApiW& api, const std::u16string& fileName) {
  const TVersionInfo info(api, fileName);
  if (!info.Valid()) return;
  lblProductName->SetCaption(info.ProductName());
  lblFileVersion->SetCaption(info.FileVersion());
  lblCopyRight->SetCaption(info.LegalCopyright());
  lblComments->SetCaption(info.Comments());
}
