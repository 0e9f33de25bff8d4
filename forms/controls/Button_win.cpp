// Push buttons (TButton, and TBitBtn until it has a kind of its own).

#include "FormControls_win.h"

namespace {

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  auto& btn = static_cast<TButton&>(c);
  return forms::CreateChild(view, c, L"BUTTON", (btn.Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP,
                            0, parent, b, c.Caption());
}

void Command(TWinView& view, TControl& c, HWND, UINT code) {
  if (code == BN_CLICKED) view.Clicked(c);
}

}  // namespace

extern const TControlKind kButtonKind{&TButton::StaticClass, Create, nullptr, Command};
