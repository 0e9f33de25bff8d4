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
  // valid; otherwise they keep their design texts. Wide names throughout: a
  // folder named outside the system's code page still finds the file.
  void FormCreate(VersionApiW& api, const std::u16string& fileName);

  TPanel* Panel1;
  TImage* ProgramIcon;
  TLabel *ProductName, *lblProductName, *Version, *lblFileVersion, *Copyright, *lblCopyRight, *Comments,
      *lblComments, *Label1;
  TButton* OKButton;
};
