// Labels: static text; one without a width takes the width of its text.

#include "FormControls_win.h"

namespace {

DWORD Style(const TLabel& l) {
  switch (l.Alignment) {
    case TAlignment::taCenter:
      return SS_CENTER;
    case TAlignment::taRightJustify:
      return SS_RIGHT;
    default:
      return l.WordWrap ? SS_LEFT : SS_LEFTNOWORDWRAP;
  }
}

// Pixels the caption needs on one line, with the label's font.
SIZE TextSize(TWinView& view, TControl& c, HWND h) {
  SIZE size{};
  HDC dc = GetDC(h);
  HGDIOBJ old = SelectObject(dc, view.FontOf(c));
  std::u16string text = c.Caption();
  GetTextExtentPoint32W(dc, forms::W(text), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(h, dc);
  return size;
}

// A label without a width takes its text's, but stays inside its parent.
void AutoSize(TWinView& view, TControl& c, HWND h) {
  if (c.Width() > 0) return;
  SIZE s = TextSize(view, c, h);
  RECT parent{}, self{};
  GetClientRect(GetParent(h), &parent);
  GetWindowRect(h, &self);
  MapWindowPoints(nullptr, GetParent(h), reinterpret_cast<POINT*>(&self), 2);
  const LONG room = parent.right - self.left - view.Scale(2);
  if (room > 0 && s.cx > room) s.cx = room;
  SetWindowPos(h, nullptr, 0, 0, s.cx, s.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  HWND h = forms::CreateChild(view, c, L"STATIC", Style(static_cast<TLabel&>(c)) | SS_NOPREFIX, 0, parent, b,
                              c.Caption());
  AutoSize(view, c, h);
  return h;
}

bool Sync(TWinView& view, TControl& c, HWND h, std::string_view prop) {
  if (prop != "Caption" && prop != "Font") return false;
  if (prop == "Caption") SetWindowTextW(h, forms::W(c.Caption()));
  if (prop == "Font") SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(view.FontOf(c)), TRUE);
  AutoSize(view, c, h);
  return true;
}

}  // namespace

extern const TControlKind kLabelKind{&TLabel::StaticClass, Create, Sync};
