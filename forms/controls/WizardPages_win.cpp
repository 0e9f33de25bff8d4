// Wizard page controls: a tab control (tabs at the bottom or none) whose
// active sheet alone is shown, sized to the area inside the frame.

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "FormControls_win.h"
#include "WizardControls.h"

namespace {

void FillTabs(TWizardPageControl& pgc, HWND h) {
  TabCtrl_DeleteAllItems(h);
  if (!pgc.TabsVisible()) return;
  for (int i = 0; i < pgc.PageCount(); ++i) {
    std::u16string caption = pgc.Pages(i)->Caption();
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(forms::W(caption));
    SendMessageW(h, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
  TabCtrl_SetCurSel(h, pgc.ActivePageIndex());
}

// Sheets fill the display area and only the active one is visible; both go
// through the model, which the layer mirrors on the sheets' windows.
void Layout(TWinView& view, TWizardPageControl& pgc, HWND h) {
  RECT r{0, 0, view.Scale(pgc.Width()), view.Scale(pgc.Height())};
  if (pgc.TabsVisible()) {
    TabCtrl_AdjustRect(h, FALSE, &r);
  } else {
    InflateRect(&r, -2, -2);  // inside the frame
  }
  const int dpi = view.Scale(96);
  const auto units = [&](int px) { return MulDiv(px, 96, dpi); };
  for (int i = 0; i < pgc.PageCount(); ++i) {
    TTabSheet* sheet = pgc.Pages(i);
    sheet->SetBounds(units(r.left), units(r.top), units(r.right - r.left), units(r.bottom - r.top));
    sheet->SetVisible(i == pgc.ActivePageIndex());
  }
}

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  auto& pgc = static_cast<TWizardPageControl&>(c);
  HWND h =
      forms::CreateChild(view, c, WC_TABCONTROLW,
                         WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP | (pgc.TabsAtBottom ? TCS_BOTTOM : 0),
                         WS_EX_CONTROLPARENT, parent, b, {});
  view.MakeContainer(h);
  FillTabs(pgc, h);
  Layout(view, pgc, h);
  return h;
}

bool Sync(TWinView& view, TControl& c, HWND h, std::string_view prop) {
  auto& pgc = static_cast<TWizardPageControl&>(c);
  if (prop == "ActivePageIndex") {
    if (pgc.TabsVisible()) TabCtrl_SetCurSel(h, pgc.ActivePageIndex());
    Layout(view, pgc, h);
    return true;
  }
  if (prop == "TabsVisible" || prop == "Bounds") {
    if (prop == "Bounds")
      MoveWindow(h, view.Scale(c.Left()), view.Scale(c.Top()), view.Scale(c.Width()), view.Scale(c.Height()),
                 TRUE);
    FillTabs(pgc, h);
    Layout(view, pgc, h);
    InvalidateRect(h, nullptr, TRUE);
    return true;
  }
  return false;
}

bool Notify(TWinView& view, TControl& c, NMHDR* hdr, LRESULT& result) {
  if (hdr->code != TCN_SELCHANGE) return false;
  auto& pgc = static_cast<TWizardPageControl&>(c);
  pgc.SetActivePageIndex(TabCtrl_GetCurSel(hdr->hwndFrom));
  Layout(view, pgc, hdr->hwndFrom);
  if (pgc.OnChange) pgc.OnChange(&pgc);
  result = 0;
  return true;
}

}  // namespace

extern const TControlKind kWizardPageControlKind{&TWizardPageControl::StaticClass, Create, Sync, nullptr,
                                                 Notify};
