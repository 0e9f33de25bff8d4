// Bitmap buttons: a push button with its glyph beside the caption. The glyph
// is a bitmap resource whose bottom-left pixel colour is transparent, or the
// standard glyph of the button's kind (a check mark for OK, a cross for
// Cancel), drawn here. The button's image list goes with its window.

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include "FormControls_win.h"

namespace {

constexpr COLORREF kTransparent = RGB(255, 0, 255);

HBITMAP LoadGlyph(TBitBtn& btn, COLORREF& transparent) {
  auto bmp = static_cast<HBITMAP>(LoadImageW(GetModuleHandleW(nullptr), forms::W(btn.Glyph()->ResName),
                                             IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (!bmp) return nullptr;
  BITMAP info{};
  GetObjectW(bmp, sizeof info, &info);
  transparent = kTransparent;
  if (HDC dc = CreateCompatibleDC(nullptr)) {
    HGDIOBJ old = SelectObject(dc, bmp);
    transparent = GetPixel(dc, 0, info.bmHeight - 1);
    SelectObject(dc, old);
    DeleteDC(dc);
  }
  return bmp;
}

// The standard glyphs, drawn at the display's scale on a transparent ground.
HBITMAP DrawGlyph(TWinView& view, TBitBtnKind kind) {
  const int size = view.Scale(16);
  HDC screen = GetDC(nullptr);
  HBITMAP bmp = CreateCompatibleBitmap(screen, size, size);
  ReleaseDC(nullptr, screen);
  if (!bmp) return nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HGDIOBJ oldBmp = SelectObject(dc, bmp);
  RECT all{0, 0, size, size};
  HBRUSH ground = CreateSolidBrush(kTransparent);
  FillRect(dc, &all, ground);
  DeleteObject(ground);
  const bool ok = kind == TBitBtnKind::bkOK;
  HPEN pen = CreatePen(PS_SOLID, view.Scale(3), ok ? RGB(0, 128, 0) : RGB(192, 0, 0));
  HGDIOBJ oldPen = SelectObject(dc, pen);
  auto at = [&](int x, int y) { return POINT{view.Scale(x), view.Scale(y)}; };
  if (ok) {
    const POINT tick[] = {at(2, 8), at(6, 12), at(13, 3)};
    Polyline(dc, tick, 3);
  } else {
    const POINT down[] = {at(3, 3), at(12, 12)}, up[] = {at(12, 3), at(3, 12)};
    Polyline(dc, down, 2);
    Polyline(dc, up, 2);
  }
  SelectObject(dc, oldPen);
  DeleteObject(pen);
  SelectObject(dc, oldBmp);
  DeleteDC(dc);
  return bmp;
}

LRESULT CALLBACK GlyphOwnerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR list) {
  if (msg != WM_NCDESTROY) return DefSubclassProc(h, msg, wp, lp);
  // The button may still use its list while it handles its own last message:
  // the list goes only after that.
  RemoveWindowSubclass(h, GlyphOwnerProc, 0);
  const LRESULT r = DefSubclassProc(h, msg, wp, lp);
  ImageList_Destroy(reinterpret_cast<HIMAGELIST>(list));
  return r;
}

void SetGlyph(TWinView& view, TBitBtn& btn, HWND h) {
  COLORREF transparent = kTransparent;
  HBITMAP bmp = nullptr;
  if (!btn.Glyph()->ResName.empty()) {
    bmp = LoadGlyph(btn, transparent);
  } else if (btn.Kind != TBitBtnKind::bkCustom) {
    bmp = DrawGlyph(view, btn.Kind);
  }
  if (!bmp) return;
  BITMAP info{};
  GetObjectW(bmp, sizeof info, &info);
  HIMAGELIST list = ImageList_Create(info.bmWidth, info.bmHeight, ILC_COLOR24 | ILC_MASK, 1, 0);
  if (list) ImageList_AddMasked(list, bmp, transparent);
  DeleteObject(bmp);
  if (!list) return;
  BUTTON_IMAGELIST bil{list, {4, 0, 4, 0}, BUTTON_IMAGELIST_ALIGN_LEFT};
  // The button only borrows the list: it is destroyed with the button's window.
  SendMessageW(h, BCM_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil));
  SetWindowSubclass(h, GlyphOwnerProc, 0, reinterpret_cast<DWORD_PTR>(list));
}

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  auto& btn = static_cast<TBitBtn&>(c);
  HWND h =
      forms::CreateChild(view, c, L"BUTTON", (btn.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP, 0,
                         parent, b, c.Caption());
  if (h) SetGlyph(view, btn, h);
  return h;
}

void Command(TWinView& view, TControl& c, HWND, UINT code) {
  if (code == BN_CLICKED) view.Clicked(c);
}

}  // namespace

extern const TControlKind kBitBtnKind{&TBitBtn::StaticClass, Create, nullptr, Command};
