// Bitmap buttons: a push button with its glyph beside the caption. The glyph
// is a bitmap resource whose bottom-left pixel colour is transparent.

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "FormControls_win.h"

namespace {

void SetGlyph(TBitBtn& btn, HWND h) {
  if (btn.Glyph()->ResName.empty()) return;
  auto bmp = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), forms::W(btn.Glyph()->ResName),
                                             IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bmp) return;
  BITMAP info{};
  GetObjectW(bmp, sizeof info, &info);
  COLORREF transparent = RGB(255, 0, 255);
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    HGDIOBJ old = SelectObject(dc, bmp);
    transparent = GetPixel(dc, 0, info.bmHeight - 1);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  HIMAGELIST list = ImageList_Create(info.bmWidth, info.bmHeight, ILC_COLOR24 | ILC_MASK, 1, 0);
  ImageList_AddMasked(list, bmp, transparent);
  DeleteObject(bmp);
  BUTTON_IMAGELIST bil{list, {4, 0, 4, 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
  // The button keeps the list for its lifetime; it goes with the program.
  SendMessageW(h, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil));
}

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  auto& btn = static_cast<TBitBtn&>(c);
  HWND h =
      forms::CreateChild(view, c, L"BUTTON", (btn.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, 0,
                         parent, b, c.Caption());
  SetGlyph(btn, h);
  return h;
}

void Command(TWinView& view, TControl& c, HWND, UINT code) {
  if (code == BN_CLICKED) view.Clicked(c);
}

}  // namespace

extern const TControlKind kBitBtnKind{&TBitBtn::StaticClass, Create, nullptr, Command};
