// Status bars: panels with their widths, or one simple text.

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <vector>

#include "FormControls_win.h"

namespace {

// Panel widths are in 96-DPI units, as the fonts and controls around them.
void FillPanels(TWinView& view, TStatusBar& sbr, HWND h) {
  std::vector<int> edges;
  int right = 0;
  for (int i = 0; i < sbr.Panels()->Count(); ++i)
    edges.push_back(view.Scale(right += sbr.Panels()->Panel(i)->Width()));
  if (edges.empty()) {
    SendMessageW(h, SB_SIMPLE, TRUE, 0);
    SendMessageW(h, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(forms::W(sbr.Text())));
    return;
  }
  edges.back() = -1;
  SendMessageW(h, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (int i = 0; i < sbr.Panels()->Count(); ++i) {
    std::u16string t = sbr.Panels()->Panel(i)->Text();
    SendMessageW(h, SB_SETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(forms::W(t)));
  }
}

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  HWND h = forms::CreateChild(view, c, STATUSCLASSNAMEW, 0, 0, parent, b, {});
  FillPanels(view, static_cast<TStatusBar&>(c), h);
  return h;
}

bool Sync(TWinView& view, TControl& c, HWND h, std::string_view prop) {
  if (prop != "Panels" && prop != "Caption") return false;
  FillPanels(view, static_cast<TStatusBar&>(c), h);
  return true;
}

}  // namespace

extern const TControlKind kStatusBarKind{&TStatusBar::StaticClass, Create, Sync};
