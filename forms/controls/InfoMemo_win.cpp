// Info memos: a read-only multi-line edit without border or scroll bars; long
// lines wrap at the right edge.

#include "FormControls_win.h"
#include "WizardControls.h"

namespace {

std::u16string Joined(const TStrings& lines) {
  std::u16string s;
  for (int i = 0; i < lines.Count(); ++i) {
    if (i) s += u"\r\n";
    s += lines.Get(i);
  }
  return s;
}

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  return forms::CreateChild(view, c, L"EDIT", ES_MULTILINE | ES_READONLY, 0, parent, b,
                            Joined(*static_cast<TMemo&>(c).Lines()));
}

bool Sync(TWinView&, TControl& c, HWND h, std::string_view prop) {
  if (prop != "Lines") return false;
  SetWindowTextW(h, forms::W(Joined(*static_cast<TMemo&>(c).Lines())));
  return true;
}

}  // namespace

extern const TControlKind kInfoMemoKind{&TInfoMemo::StaticClass, Create, Sync};
