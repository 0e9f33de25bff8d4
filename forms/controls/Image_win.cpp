// Images: an icon resource of the program, drawn at the control's size.

#include "FormControls_win.h"

namespace {

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  auto& img = static_cast<TImage&>(c);
  HWND h = forms::CreateChild(view, c, L"STATIC", SS_ICON | SS_REALSIZECONTROL, 0, parent, b, {});
  if (!img.Picture()->ResName.empty()) {
    auto icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), forms::W(img.Picture()->ResName),
                                              IMAGE_ICON, b.right - b.left, b.bottom - b.top, LR_SHARED));
    if (icon) SendMessageW(h, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    MoveWindow(h, b.left, b.top, b.right - b.left, b.bottom - b.top, FALSE);
  }
  return h;
}

}  // namespace

extern const TControlKind kImageKind{&TImage::StaticClass, Create};
