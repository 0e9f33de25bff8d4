// Report lists: columns from the model, rows set by the program; multiple and
// whole-row selection, no label editing, selection kept visible.

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "FormControls_win.h"
#include "WizardControls.h"

namespace {

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  auto& lv = static_cast<TReportListView&>(c);
  const DWORD style = LVS_REPORT | WS_TABSTOP | (lv.MultiSelect ? 0 : LVS_SINGLESEL) |
                      (lv.HideSelection ? 0 : LVS_SHOWSELALWAYS) | (lv.ReadOnly ? 0 : LVS_EDITLABELS);
  HWND h = forms::CreateChild(view, c, WC_LISTVIEWW, style, WS_EX_CLIENTEDGE, parent, b, {});
  if (lv.RowSelect) ListView_SetExtendedListViewStyleEx(h, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
  forms::FillListColumns(view, lv, h);
  return h;
}

bool Sync(TWinView& view, TControl& c, HWND h, std::string_view prop) {
  if (prop != "Columns") return false;
  forms::FillListColumns(view, static_cast<TReportListView&>(c), h);
  return true;
}

}  // namespace

extern const TControlKind kReportListViewKind{&TReportListView::StaticClass, Create, Sync};
