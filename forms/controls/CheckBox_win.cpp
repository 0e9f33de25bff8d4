// Check boxes: the box's state is read into the model before OnClick fires.

#include "FormControls_win.h"

namespace {

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  HWND h = forms::CreateChild(view, c, L"BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP, 0, parent, b, c.Caption());
  SendMessageW(h, BM_SETCHECK, static_cast<TCheckBox&>(c).Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  return h;
}

bool Sync(TWinView&, TControl& c, HWND h, std::string_view prop) {
  if (prop != "Checked") return false;
  SendMessageW(h, BM_SETCHECK, static_cast<TCheckBox&>(c).Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  return true;
}

void Command(TWinView& view, TControl& c, HWND h, UINT code) {
  if (code != BN_CLICKED) return;
  static_cast<TCheckBox&>(c).SetChecked(SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED);
  view.Clicked(c);
}

}  // namespace

extern const TControlKind kCheckBoxKind{&TCheckBox::StaticClass, Create, Sync, Command};
