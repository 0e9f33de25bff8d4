#include "Components_win.h"

#include <commctrl.h>

namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

const wchar_t kFormClass[] = L"ZxModelForm";

void RegisterFormClass() {
  static bool done = false;
  if (done) return;
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_LISTVIEW_CLASSES | ICC_TAB_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = kFormClass;
  RegisterClassExW(&wc);
  done = true;
}

template <class T>
T* As(TComponent* c) {
  return dynamic_cast<T*>(c);
}

std::u16string Joined(const TStrings& lines) {
  std::u16string s;
  for (int i = 0; i < lines.Count(); ++i) {
    if (i) s += u"\r\n";
    s += lines.Get(i);
  }
  return s;
}

}  // namespace

TWinView::TWinView(TForm& form) : form_(form) {
  RegisterFormClass();
  HWND h =
      CreateWindowExW(0, kFormClass, W(form.Caption()), WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                      form.Width() > 0 ? form.Width() : 400, form.Height() > 0 ? form.Height() : 300, nullptr,
                      nullptr, GetModuleHandleW(nullptr), nullptr);
  windows_[&form] = h;
  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, h, nullptr, GetModuleHandleW(nullptr),
                          nullptr);
  form.OnPropChanged = [this](TComponent& c, std::string_view p) { Sync(c, p); };
  for (int i = 0; i < form.ComponentCount(); ++i) Realise(form.Components(i));
}

TWinView::~TWinView() {
  form_.OnPropChanged = nullptr;
  for (int i = 0; i < form_.ComponentCount(); ++i) form_.Components(i)->OnPropChanged = nullptr;
  for (auto& [c, m] : menus_) {
    if (!As<TMainMenu>(const_cast<TComponent*>(c))) DestroyMenu(m);  // a main menu goes with its window
  }
  DestroyWindow(tips_);
  DestroyWindow(windows_[&form_]);
}

HWND TWinView::Handle(const TComponent* c) const {
  auto it = windows_.find(c);
  return it == windows_.end() ? nullptr : it->second;
}

HMENU TWinView::Menu(const TMenu* m) const {
  auto it = menus_.find(m);
  return it == menus_.end() ? nullptr : it->second;
}

UINT TWinView::CommandId(const TMenuItem* item) const {
  auto it = items_.find(item);
  return it == items_.end() ? 0 : it->second.second;
}

void TWinView::Realise(TComponent* c) {
  if (windows_.count(c) || menus_.count(c)) return;
  c->OnPropChanged = [this](TComponent& comp, std::string_view p) { Sync(comp, p); };

  if (auto* menu = As<TMenu>(c)) {
    HMENU m = As<TMainMenu>(c) ? CreateMenu() : CreatePopupMenu();
    menus_[c] = m;
    AddMenuItems(m, menu->Items());
    if (As<TMainMenu>(c)) SetMenu(windows_[&form_], m);
    return;
  }
  auto* ctl = As<TControl>(c);
  if (!ctl) return;  // menu items come with their menu

  TWinControl* parent = ctl->Parent();
  if (parent && parent != &form_ && !windows_.count(parent)) Realise(parent);
  HWND parentWnd = parent ? windows_[parent] : windows_[&form_];
  if (!parentWnd) parentWnd = windows_[&form_];

  const wchar_t* cls = L"STATIC";
  DWORD style = WS_CHILD | (ctl->Visible() ? WS_VISIBLE : 0);
  std::u16string text = ctl->Caption();
  if (As<TCheckBox>(c)) {
    cls = L"BUTTON", style |= BS_AUTOCHECKBOX | WS_TABSTOP;
  } else if (auto* btn = As<TButton>(c)) {
    cls = L"BUTTON", style |= (btn->Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
  } else if (As<TRadioGroup>(c)) {
    cls = L"BUTTON", style |= BS_GROUPBOX;
  } else if (As<TComboBox>(c)) {
    cls = L"COMBOBOX", style |= CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP;
  } else if (As<TListView>(c)) {
    cls = WC_LISTVIEWW, style |= LVS_REPORT | WS_BORDER;
  } else if (As<TPageControl>(c)) {
    cls = WC_TABCONTROLW, style |= WS_CLIPSIBLINGS;
  } else if (As<TStatusBar>(c)) {
    cls = STATUSCLASSNAMEW;
  } else if (auto* memo = As<TMemo>(c)) {
    cls = L"EDIT", style |= ES_MULTILINE | ES_AUTOVSCROLL | WS_VSCROLL | WS_BORDER;
    text = Joined(*memo->Lines());
  } else if (As<TPanel>(c)) {
    style |= SS_CENTER;
  } else if (As<TImage>(c)) {
    style |= SS_ICON;
    text.clear();
  }
  HWND h = CreateWindowExW(0, cls, W(text), style, ctl->Left(), ctl->Top(), ctl->Width(), ctl->Height(),
                           parentWnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  windows_[c] = h;
  if (auto* cbx = As<TCheckBox>(c))
    SendMessageW(h, BM_SETCHECK, cbx->Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  if (As<TRadioGroup>(c) || As<TComboBox>(c)) FillItems(*c);
  if (auto* lv = As<TListView>(c)) FillColumns(*lv);
  if (auto* sbr = As<TStatusBar>(c)) FillPanels(*sbr);
  if (auto* pgc = As<TPageControl>(c)) FillTabs(*pgc);
  if (auto* tab = As<TTabSheet>(c); tab && tab->PageControl()) FillTabs(*tab->PageControl());
  if (!ctl->Hint().empty()) SetTip(*ctl);
}

// One tool per control, added the first time it has a hint.
void TWinView::SetTip(TControl& ctl) {
  HWND h = Handle(&ctl);
  if (!tips_ || !h) return;
  std::u16string hint = ctl.Hint();
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
  ti.hwnd = GetParent(h);
  ti.uId = reinterpret_cast<UINT_PTR>(h);
  ti.lpszText = const_cast<wchar_t*>(W(hint));
  TTTOOLINFOW probe = ti;
  probe.lpszText = nullptr;
  const bool known = SendMessageW(tips_, TTM_GETTOOLINFOW, 0, reinterpret_cast<LPARAM>(&probe)) != 0;
  SendMessageW(tips_, known ? TTM_UPDATETIPTEXTW : TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
}

std::u16string TWinView::ToolTip(const TComponent* c) const {
  HWND h = Handle(c);
  if (!tips_ || !h) return {};
  wchar_t buf[512] = {};
  TTTOOLINFOW ti{};
  ti.cbSize = sizeof ti;
  ti.hwnd = GetParent(h);
  ti.uId = reinterpret_cast<UINT_PTR>(h);
  ti.lpszText = buf;
  SendMessageW(tips_, TTM_GETTEXTW, 512, reinterpret_cast<LPARAM>(&ti));
  return reinterpret_cast<const char16_t*>(buf);
}

void TWinView::AddMenuItems(HMENU menu, TMenuItem* parent) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    item->OnPropChanged = [this](TComponent& comp, std::string_view p) { Sync(comp, p); };
    const UINT id = nextId_++;
    if (item->Count() > 0) {
      HMENU sub = CreatePopupMenu();
      AddMenuItems(sub, item);
      AppendMenuW(menu, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), W(item->Caption()));
    } else {
      AppendMenuW(menu, MF_STRING | (item->Checked() ? MF_CHECKED : 0), id, W(item->Caption()));
    }
    items_[item] = {menu, id};
  }
}

void TWinView::FillItems(TComponent& c) {
  HWND h = windows_[&c];
  auto* items = static_cast<TItemsControl&>(c).Items();
  if (As<TComboBox>(&c)) {
    const int sel = static_cast<TItemsControl&>(c).ItemIndex();
    SendMessageW(h, CB_RESETCONTENT, 0, 0);
    for (int i = 0; i < items->Count(); ++i) {
      SendMessageW(h, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(items->Get(i))));
    }
    SendMessageW(h, CB_SETCURSEL, static_cast<WPARAM>(sel), 0);
    return;
  }
  // A radio group: one radio button per item, laid out in its columns.
  auto& rg = static_cast<TRadioGroup&>(c);
  for (HWND r : radios_[&c]) DestroyWindow(r);
  radios_[&c].clear();
  const int cols = rg.Columns();
  const int rows = (items->Count() + cols - 1) / cols;
  const int colWidth = (rg.Width() - 16) / cols;
  const int rowHeight = rows ? (rg.Height() - 24) / rows : 0;
  for (int i = 0; i < items->Count(); ++i) {
    HWND r = CreateWindowExW(0, L"BUTTON", W(items->Get(i)), WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON,
                             8 + (i / rows) * colWidth, 18 + (i % rows) * rowHeight, colWidth, rowHeight,
                             windows_[&c], nullptr, GetModuleHandleW(nullptr), nullptr);
    if (i == rg.ItemIndex()) SendMessageW(r, BM_SETCHECK, BST_CHECKED, 0);
    radios_[&c].push_back(r);
  }
}

void TWinView::FillColumns(TListView& lv) {
  HWND h = windows_[&lv];
  const int have = Header_GetItemCount(ListView_GetHeader(h));
  for (int i = 0; i < lv.Columns()->Count(); ++i) {
    TListColumn* col = lv.Columns()->Column(i);
    std::u16string caption = col->Caption();
    LVCOLUMNW c{};
    c.mask = LVCF_TEXT | LVCF_WIDTH;
    c.pszText = const_cast<wchar_t*>(W(caption));
    c.cx = col->Width();
    SendMessageW(h, i < have ? LVM_SETCOLUMNW : LVM_INSERTCOLUMNW, static_cast<WPARAM>(i),
                 reinterpret_cast<LPARAM>(&c));
  }
}

void TWinView::FillPanels(TStatusBar& sbr) {
  HWND h = windows_[&sbr];
  std::vector<int> edges;
  int right = 0;
  for (int i = 0; i < sbr.Panels()->Count(); ++i) edges.push_back(right += sbr.Panels()->Panel(i)->Width());
  if (!edges.empty()) edges.back() = -1;
  if (edges.empty()) {
    SendMessageW(h, SB_SIMPLE, TRUE, 0);
    SendMessageW(h, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(W(sbr.Text())));
    return;
  }
  SendMessageW(h, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
  for (int i = 0; i < sbr.Panels()->Count(); ++i) {
    std::u16string t = sbr.Panels()->Panel(i)->Text();
    SendMessageW(h, SB_SETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(W(t)));
  }
}

void TWinView::FillTabs(TPageControl& pgc) {
  auto it = windows_.find(&pgc);
  if (it == windows_.end()) return;
  HWND h = it->second;
  TabCtrl_DeleteAllItems(h);
  for (int i = 0; i < pgc.PageCount(); ++i) {
    std::u16string caption = pgc.Pages(i)->Caption();
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = const_cast<wchar_t*>(W(caption));
    SendMessageW(h, TCM_INSERTITEMW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
  }
}

void TWinView::Sync(TComponent& c, std::string_view prop) {
  if (auto it = items_.find(static_cast<TMenuItem*>(As<TMenuItem>(&c))); it != items_.end()) {
    auto& item = static_cast<TMenuItem&>(c);
    std::u16string caption = item.Caption();
    MENUITEMINFOW mii{};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STRING | MIIM_STATE;
    mii.dwTypeData = const_cast<wchar_t*>(W(caption));
    mii.fState = item.Checked() ? MFS_CHECKED : MFS_UNCHECKED;
    const bool byPosition = item.Count() > 0;  // a submenu has no command of its own
    SetMenuItemInfoW(it->second.first, byPosition ? static_cast<UINT>(item.MenuIndex()) : it->second.second,
                     byPosition, &mii);
    return;
  }
  HWND h = Handle(&c);
  if (!h) return;
  auto* ctl = As<TControl>(&c);
  if (prop == "Caption") {
    if (auto* tab = As<TTabSheet>(&c); tab && tab->PageControl()) FillTabs(*tab->PageControl());
    if (As<TStatusBar>(&c)) {
      FillPanels(static_cast<TStatusBar&>(c));
    } else {
      SetWindowTextW(h, W(ctl->Caption()));
    }
  } else if (prop == "Items" || prop == "ItemIndex") {
    FillItems(c);
  } else if (prop == "Columns") {
    FillColumns(static_cast<TListView&>(c));
  } else if (prop == "Panels") {
    FillPanels(static_cast<TStatusBar&>(c));
  } else if (prop == "Lines") {
    SetWindowTextW(h, W(Joined(*static_cast<TMemo&>(c).Lines())));
  } else if (prop == "Checked") {
    SendMessageW(h, BM_SETCHECK, static_cast<TCheckBox&>(c).Checked() ? BST_CHECKED : BST_UNCHECKED, 0);
  } else if (prop == "Hint") {
    if (ctl) SetTip(*ctl);
  } else if (prop == "Visible") {
    ShowWindow(h, ctl->Visible() ? SW_SHOWNA : SW_HIDE);
  } else if (prop == "Bounds") {
    MoveWindow(h, ctl->Left(), ctl->Top(), ctl->Width(), ctl->Height(), TRUE);
  }
}
