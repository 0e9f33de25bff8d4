// The control kinds every program gets. Add a kind here with one line.

#include "FormControls_win.h"

extern const TControlKind kButtonKind, kCheckBoxKind, kRadioGroupKind, kComboBoxKind, kLabelKind, kPanelKind,
    kImageKind, kListViewKind, kStatusBarKind, kPageControlKind, kTabSheetKind, kMemoKind, kBitBtnKind,
    kWizardPageControlKind, kReportListViewKind, kInfoMemoKind;

void RegisterStandardControlKinds() {
  for (const TControlKind* k :
       {&kButtonKind, &kCheckBoxKind, &kRadioGroupKind, &kComboBoxKind, &kLabelKind, &kPanelKind, &kImageKind,
        &kListViewKind, &kStatusBarKind, &kPageControlKind, &kTabSheetKind, &kMemoKind, &kBitBtnKind,
        &kWizardPageControlKind, &kReportListViewKind, &kInfoMemoKind}) {
    RegisterControlKind(*k);
  }
}
