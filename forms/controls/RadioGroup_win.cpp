// Radio groups: a group box with one radio button per item, laid out in the
// group's columns. A click sets the model's ItemIndex, then fires OnClick; a
// new text for the items (a translation) keeps the chosen item.

#include "FormControls_win.h"

namespace {

std::vector<HWND> Radios(HWND group) {
  std::vector<HWND> radios;
  for (HWND r = GetWindow(group, GW_CHILD); r; r = GetWindow(r, GW_HWNDNEXT)) radios.push_back(r);
  return radios;
}

void Check(TRadioGroup& rg, HWND group) {
  std::vector<HWND> radios = Radios(group);
  for (size_t i = 0; i < radios.size(); ++i) {
    SendMessageW(radios[i], BM_SETCHECK, static_cast<int>(i) == rg.ItemIndex() ? BST_CHECKED : BST_UNCHECKED,
                 0);
  }
}

void Fill(TWinView& view, TRadioGroup& rg, HWND group) {
  TStrings* items = rg.Items();
  std::vector<HWND> radios = Radios(group);
  if (static_cast<int>(radios.size()) == items->Count()) {
    for (size_t i = 0; i < radios.size(); ++i)
      SetWindowTextW(radios[i], forms::W(items->Get(static_cast<int>(i))));
    return Check(rg, group);
  }
  for (HWND r : radios) {
    view.Unbind(r);  // a later window may get the same handle
    DestroyWindow(r);
  }
  const int cols = rg.Columns();
  const int rows = (items->Count() + cols - 1) / cols;
  const int colWidth = (rg.Width() - 16) / cols;
  const int rowHeight = rows ? (rg.Height() - 24) / rows : 0;
  HFONT font = view.FontOf(rg);
  for (int i = 0; i < items->Count(); ++i) {
    const DWORD style = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0);
    HWND r =
        CreateWindowExW(0, L"BUTTON", forms::W(items->Get(i)), style, view.Scale(8 + (i / rows) * colWidth),
                        view.Scale(18 + (i % rows) * rowHeight), view.Scale(colWidth), view.Scale(rowHeight),
                        group, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(r, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    view.Bind(r, &rg);
  }
  Check(rg, group);
}

HWND Create(TWinView& view, TControl& c, HWND parent, const RECT& b) {
  HWND h = forms::CreateChild(view, c, L"BUTTON", BS_GROUPBOX, WS_EX_CONTROLPARENT, parent, b, c.Caption());
  view.MakeContainer(h);
  Fill(view, static_cast<TRadioGroup&>(c), h);
  return h;
}

bool Sync(TWinView& view, TControl& c, HWND h, std::string_view prop) {
  if (prop == "Items") {
    Fill(view, static_cast<TRadioGroup&>(c), h);
  } else if (prop == "ItemIndex") {
    Check(static_cast<TRadioGroup&>(c), h);
  } else {
    return false;
  }
  return true;
}

void Command(TWinView& view, TControl& c, HWND h, UINT code) {
  if (code != BN_CLICKED || GetParent(h) == nullptr) return;
  auto& rg = static_cast<TRadioGroup&>(c);
  std::vector<HWND> radios = Radios(GetParent(h));
  for (size_t i = 0; i < radios.size(); ++i) {
    if (radios[i] == h && SendMessageW(h, BM_GETCHECK, 0, 0) == BST_CHECKED) {
      if (rg.ItemIndex() != static_cast<int>(i)) {
        rg.SetItemIndex(static_cast<int>(i));
        view.Clicked(c);
      }
      return;
    }
  }
}

}  // namespace

extern const TControlKind kRadioGroupKind{&TRadioGroup::StaticClass, Create, Sync, Command};
