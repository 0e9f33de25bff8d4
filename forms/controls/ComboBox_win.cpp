// Combo boxes (drop-down with an edit field). A pick sets ItemIndex, typing
// sets Text with ItemIndex -1; OnChange follows either.

#include "FormControls_win.h"

namespace {

constexpr int kDropHeight = 160;  // the list below the box, at 96 DPI

void Fill(TComboBox& cbx, HWND h) {
  TStrings* items = cbx.Items();
  SendMessageW(h, CB_RESETCONTENT, 0, 0);
  for (int i = 0; i < items->Count(); ++i) {
    SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(forms::W(items->Get(i))));
  }
  SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(cbx.ItemIndex()), 0);
}

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  RECT r = b;
  r.bottom += view.Scale(kDropHeight);
  HWND h = forms::CreateChild(view, c, L"COMBOBOX", CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | WS_TABSTOP,
                              0, parent, r, {});
  Fill(static_cast<TComboBox&>(c), h);
  return h;
}

bool Sync(TWinView&, TControl& c, HWND h, std::string_view prop) {
  auto& cbx = static_cast<TComboBox&>(c);
  if (prop == "Items") {
    Fill(cbx, h);
  } else if (prop == "ItemIndex") {
    SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(cbx.ItemIndex()), 0);
  } else if (prop == "Caption") {
    if (cbx.ItemIndex() < 0) SetWindowTextW(h, forms::W(cbx.Text()));
  } else {
    return false;
  }
  return true;
}

void Command(TWinView&, TControl& c, HWND h, UINT code) {
  auto& cbx = static_cast<TComboBox&>(c);
  if (code == CBN_SELCHANGE) {
    cbx.SetItemIndex(static_cast<int>(SendMessageW(h, CB_GETCURSEL, 0, 0)));
  } else if (code == CBN_EDITCHANGE) {
    wchar_t buf[256] = {};
    GetWindowTextW(h, buf, 256);
    cbx.SetItemIndex(-1);
    cbx.SetText(reinterpret_cast<const char16_t*>(buf));
  } else {
    return;
  }
  if (cbx.OnChange) cbx.OnChange(&cbx);
}

}  // namespace

extern const TControlKind kComboBoxKind{&TComboBox::StaticClass, Create, Sync, Command};
