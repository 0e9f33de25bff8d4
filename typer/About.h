#pragma once
// The about box: what the program's version resource says, and the two
// reader libraries it works with.

#include <string>

#include "Components.h"

class TfrmAbout : public TForm {
 public:
  ZX_FORM_CLASS(TfrmAbout)
  TfrmAbout();

  // The texts of the version resource; with valid false the labels keep
  // their design texts. The library line is set in any case.
  struct VersionTexts {
    bool valid = false;
    std::u16string productName, fileVersion, copyright, comments, trademarks;
  };
  void ShowVersion(const VersionTexts& v);
  void Translate();

  TPanel* Panel;
  TImage* ProgramIcon;
  TLabel *ProductName, *lblProductName, *Version, *lblFileVersion, *Copyright, *lblCopyRight, *Label2,
      *lblTrademark, *Comments, *lblComments, *DLLInfo, *lblDLLInfo, *Label1;
  TButton* OKButton;
};

#ifdef _WIN32
// FormCreate: the version resource of the running program.
TfrmAbout::VersionTexts OwnVersionTexts();
#endif
