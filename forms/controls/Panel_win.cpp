// Panels: a container with raised or lowered bevels and a centred caption.

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "FormControls_win.h"

namespace {

UINT Edge(TBevelCut outer, TBevelCut inner) {
  UINT edge = 0;
  if (outer == TBevelCut::bvRaised) edge |= BDR_RAISEDOUTER;
  if (outer == TBevelCut::bvLowered) edge |= BDR_SUNKENOUTER;
  if (inner == TBevelCut::bvRaised) edge |= BDR_RAISEDINNER;
  if (inner == TBevelCut::bvLowered) edge |= BDR_SUNKENINNER;
  return edge;
}

LRESULT CALLBACK PaintProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
  if (msg == WM_PAINT) {
    auto* panel = reinterpret_cast<TPanel*>(data);
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    RECT r;
    GetClientRect(h, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    if (UINT edge = Edge(panel->BevelOuter, panel->BevelInner)) DrawEdge(dc, &r, edge, BF_RECT);
    std::u16string text = panel->Caption();
    if (!text.empty()) {
      HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0)));
      SetBkMode(dc, TRANSPARENT);
      DrawTextW(dc, forms::W(text), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
      SelectObject(dc, old);
    }
    EndPaint(h, &ps);
    return 0;
  }
  if (msg == WM_NCDESTROY) RemoveWindowSubclass(h, PaintProc, 1);
  return DefSubclassProc(h, msg, wp, lp);
}

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  HWND h =
      forms::CreateChild(view, c, L"STATIC", WS_CLIPCHILDREN, WS_EX_CONTROLPARENT, parent, b, c.Caption());
  SetWindowSubclass(h, PaintProc, 1, reinterpret_cast<DWORD_PTR>(&c));
  view.MakeContainer(h);
  return h;
}

bool Sync(TWinView&, TControl& c, HWND h, std::string_view prop) {
  if (prop != "Caption") return false;
  SetWindowTextW(h, forms::W(c.Caption()));
  InvalidateRect(h, nullptr, TRUE);
  return true;
}

}  // namespace

extern const TControlKind kPanelKind{&TPanel::StaticClass, Create, Sync};
