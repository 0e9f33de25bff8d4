// Page controls and their tab sheets: a tab control with one tab per sheet;
// each sheet is a container window inside it.

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "FormControls_win.h"

namespace {

void FillTabs(TPageControl& pgc, HWND h) {
  TabCtrl_DeleteAllItems(h);
  for (int i = 0; i < pgc.PageCount(); ++i) {
    std::u16string caption = pgc.Pages(i)->Caption();
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(forms::W(caption));
    SendMessageW(h, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
}

HWND CreatePages(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  HWND h = forms::CreateChild(view, c, WC_TABCONTROLW, WS_CLIPSIBLINGS | WS_TABSTOP, WS_EX_CONTROLPARENT,
                              parent, b, {});
  view.MakeContainer(h);
  FillTabs(static_cast<TPageControl&>(c), h);
  return h;
}

bool SyncPages(TWinView&, TControl&, HWND, std::string_view) { return false; }

HWND CreateSheet(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  HWND h =
      forms::CreateChild(view, c, L"STATIC", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent, b, c.Caption());
  view.MakeContainer(h);
  if (auto* pgc = static_cast<TTabSheet&>(c).PageControl()) {
    if (HWND tabs = view.Handle(pgc)) FillTabs(*pgc, tabs);
  }
  return h;
}

bool SyncSheet(TWinView& view, TControl& c, HWND, std::string_view prop) {
  if (prop != "Caption") return false;
  if (auto* pgc = static_cast<TTabSheet&>(c).PageControl()) {
    if (HWND tabs = view.Handle(pgc)) FillTabs(*pgc, tabs);
  }
  return true;
}

}  // namespace

extern const TControlKind kPageControlKind{&TPageControl::StaticClass, CreatePages, SyncPages};
extern const TControlKind kTabSheetKind{&TTabSheet::StaticClass, CreateSheet, SyncSheet};
