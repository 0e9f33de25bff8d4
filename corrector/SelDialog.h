#pragma once
// The role dialog: which reader a native ZX-KL12 stands in for once it has
// an old identity. Results: mrOk ZX-K12, mrYes ZX-L12, mrCancel neither.

#include "Components.h"
#include "WizardControls.h"

class TSelectTypeDialog : public TForm {
 public:
  ZX_FORM_CLASS(TSelectTypeDialog)
  TSelectTypeDialog();

  TInfoMemo* Memo1;
  TButton *OKBtn, *CancelBtn, *Button1;
};
