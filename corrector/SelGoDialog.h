#pragma once
// The follow-up dialog after an operation: mrOk back to the start page, any
// other result ends the program.

#include "Components.h"
#include "WizardControls.h"

class TSelectGoDialog : public TForm {
 public:
  ZX_FORM_CLASS(TSelectGoDialog)
  TSelectGoDialog();

  TInfoMemo* memHelp;
  TButton *OKBtn, *CancelBtn;
};
