#include "WizardControls.h"

const TClassInfo* TWizardPageControl::StaticClass() {
  static const TClassInfo ci{"TWizardPageControl", TPageControl::StaticClass(), {}};
  return &ci;
}

void TWizardPageControl::SetTabsVisible(bool v) {
  tabsVisible_ = v;
  Changed("TabsVisible");
}

const TClassInfo* TReportListView::StaticClass() {
  static const TClassInfo ci{"TReportListView", TListView::StaticClass(), {}};
  return &ci;
}

const TClassInfo* TInfoMemo::StaticClass() {
  static const TClassInfo ci{"TInfoMemo", TMemo::StaticClass(), {}};
  return &ci;
}
