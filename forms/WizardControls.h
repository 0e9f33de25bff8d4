#pragma once
// Controls of a wizard-style form: pages the program switches, report lists
// the user selects rows in, read-only text blocks. Platform-free models; their
// Win32 kinds live in controls/WizardPages_win.cpp, controls/ReportListView_win.cpp
// and controls/InfoMemo_win.cpp.

#include "Components.h"

// A page control whose active sheet alone is shown, filling the area inside
// the frame. With TabsVisible false the tab row is gone and only the program
// switches pages (SetActivePageIndex).
class TWizardPageControl : public TPageControl {
 public:
  using TPageControl::TPageControl;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }

  bool TabsAtBottom = false;
  bool TabsVisible() const { return tabsVisible_; }
  void SetTabsVisible(bool v);

  // The user picked another tab (not fired when the program switches).
  TNotifyEvent OnChange;

 private:
  bool tabsVisible_ = true;
};

// A report-style list; its rows are the program's own, set and read through
// the list's window.
class TReportListView : public TListView {
 public:
  using TListView::TListView;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }

  bool MultiSelect = false;
  bool RowSelect = false;
  bool ReadOnly = false;
  bool HideSelection = true;  // false: the selection stays visible without focus
};

// A memo that reads like text on the form: read-only, no border, wrapping
// long lines, no scroll bars.
class TInfoMemo : public TMemo {
 public:
  using TMemo::TMemo;
  static const TClassInfo* StaticClass();
  const TClassInfo* ClassType() const override { return StaticClass(); }
};
