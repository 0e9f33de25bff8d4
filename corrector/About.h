#pragma once
// The About box: product name, file version, copyright and comments from the
// program's own version resource, and the support contact.

#include <string>

#include "Components.h"
#include "VerInf.h"

class TfrmAbout : public TForm {
 public:
  ZX_FORM_CLASS(TfrmAbout)
  TfrmAbout();

  // Fills the value labels from the file's version resource when it is
  // valid; otherwise they keep their design texts. fromAnsi turns the reader's
  // 8-bit texts (system code page) into the labels' UTF-16.
  using AnsiToUtf16 = std::u16string (*)(const std::string&);
  void FormCreate(VersionApiA& api, const std::string& fileName, AnsiToUtf16 fromAnsi);

  TPanel* Panel1;
  TImage* ProgramIcon;
  TLabel *ProductName, *lblProductName, *Version, *lblFileVersion, *Copyright, *lblCopyRight, *Comments,
      *lblComments, *Label1;
  TButton* OKButton;
};
