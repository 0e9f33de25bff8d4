// List views in report style: columns only (items are the program's own).

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "FormControls_win.h"

void forms::FillListColumns(TWinView& view, TListView& lv, HWND h) {
  const int have = Header_GetItemCount(ListView_GetHeader(h));
  for (int i = 0; i < lv.Columns()->Count(); ++i) {
    TListColumn* col = lv.Columns()->Column(i);
    std::u16string caption = col->Caption();
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.pszText = const_cast<wchar_t*>(forms::W(caption));
    c.cx = view.Scale(col->Width());
    SendMessageW(h, i < have ? LVM_SETCOLUMNW : LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                 reinterpret_cast<LPARAM>(&c));
  }
}

namespace {

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  HWND h = forms::CreateChild(view, c, WC_LISTVIEWW, LVS_REPORT | WS_BORDER | WS_TABSTOP, 0, parent, b, {});
  forms::FillListColumns(view, static_cast<TListView&>(c), h);
  return h;
}

bool Sync(TWinView& view, TControl& c, HWND h, std::string_view prop) {
  if (prop != "Columns") return false;
  forms::FillListColumns(view, static_cast<TListView&>(c), h);
  return true;
}

}  // namespace

extern const TControlKind kListViewKind{&TListView::StaticClass, Create, Sync};
