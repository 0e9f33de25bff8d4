#include "Components_win.h"

#include <commctrl.h>

#include <algorithm>
#include <set>

#include "FormControls_win.h"

using forms::IconOfSize;
using forms::MetricAtDpi;
using forms::W;

namespace forms {

int MetricAtDpi(int metric, UINT dpi) {
  using ForDpiFn = int(WINAPI*)(int, UINT);
  static auto forDpi = reinterpret_cast<ForDpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetSystemMetricsForDpi")));
  return forDpi && dpi ? forDpi(metric, dpi) : GetSystemMetrics(metric);
}

HICON IconOfSize(const wchar_t* name, int size) {
  using ScaleDownFn = HRESULT(WINAPI*)(HINSTANCE, PCWSTR, int, int, HICON*);
  static auto scaleDown = [] {
    HMODULE comctl = GetModuleHandleW(L"comctl32.dll");
    return comctl ? reinterpret_cast<ScaleDownFn>(
                        reinterpret_cast<void*>(GetProcAddress(comctl, "LoadIconWithScaleDown")))
                  : nullptr;
  }();
  HICON icon = nullptr;
  if (scaleDown && SUCCEEDED(scaleDown(GetModuleHandleW(nullptr), name, size, size, &icon)) && icon)
    return icon;
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), name, IMAGE_ICON, size, size, 0));
}

}  // namespace forms

namespace {

// The window's DPI, where Windows has the call (Windows
// 10 1607 on); 0 before that, for the system's metrics.
UINT WindowDpi(HWND h) {
  using DpiFn = UINT(WINAPI*)(HWND);
  static auto forWindow = reinterpret_cast<DpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  return forWindow ? forWindow(h) : 0;
}

template <class T>
T* As(TComponent* c) {
  return dynamic_cast<T*>(c);
}

// One window class per form class, so a form can be found by its class name.
void RegisterFormClass(const std::wstring& name) {
  static std::set<std::wstring> done;
  if (done.count(name)) return;
  static bool commonControls = false;
  if (!commonControls) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    InitCommonControlsEx(&icc);
    commonControls = true;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcW;  // replaced per window once its view is bound
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = name.c_str();
  RegisterClassExW(&wc);
  done.insert(name);
}

std::wstring Widen(std::string_view s) { return std::wstring(s.begin(), s.end()); }

const wchar_t kViewProp[] = L"ZxFormView";

// All of [p, p + size) is memory this process may read.
bool Readable(const void* p, size_t size) {
  constexpr DWORD kRead = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                          PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  auto at = reinterpret_cast<uintptr_t>(p);
  const uintptr_t end = at + size;
  if (end < at) return false;
  while (at < end) {
    MEMORY_BASIC_INFORMATION mbi{};
    if (!VirtualQuery(reinterpret_cast<const void*>(at), &mbi, sizeof mbi)) return false;
    if (mbi.State != MEM_COMMIT || (mbi.Protect & PAGE_GUARD) || !(mbi.Protect & kRead)) return false;
    at = reinterpret_cast<uintptr_t>(mbi.BaseAddress) + mbi.RegionSize;
  }
  return true;
}

// The header of a notification from one of the form's own controls, or none.
// Windows hands WM_NOTIFY from another program over as it is: its pointer
// may be null or point anywhere in our memory, and its sender may be any
// window. Our controls live on this thread, inside the form.
NMHDR* OwnNotification(HWND form, LPARAM lp) {
  auto* hdr = reinterpret_cast<NMHDR*>(lp);
  if (!hdr || !Readable(hdr, sizeof *hdr)) return nullptr;
  if (!IsChild(form, hdr->hwndFrom) ||
      GetWindowThreadProcessId(hdr->hwndFrom, nullptr) != GetCurrentThreadId())
    return nullptr;
  return hdr;
}

// Children's notifications of a container go to the form, where they are
// handed to the control that sent them.
LRESULT CALLBACK ContainerProc(HWND h, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR) {
  switch (msg) {
    case WM_NOTIFY:
      // One that is not our own is dropped here: the control's own window
      // procedure may read the header too.
      if (!OwnNotification(GetAncestor(h, GA_ROOT), lp)) return 0;
      return SendMessageW(GetAncestor(h, GA_ROOT), msg, wp, lp);
    case WM_COMMAND:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
      if (lp) return SendMessageW(GetAncestor(h, GA_ROOT), msg, wp, lp);
      break;
    case WM_ERASEBKGND: {
      // Group boxes paint no background of their own, and the form clips its children.
      RECT r;
      GetClientRect(h, &r);
      FillRect(reinterpret_cast<HDC>(wp), &r, GetSysColorBrush(COLOR_BTNFACE));
      return 1;
    }
    case WM_NCDESTROY:
      RemoveWindowSubclass(h, ContainerProc, 0);
      break;
  }
  return DefSubclassProc(h, msg, wp, lp);
}

std::vector<const TControlKind*>& Kinds() {
  static std::vector<const TControlKind*> kinds;
  return kinds;
}

}  // namespace

// The built-in kinds: StandardControls_win.cpp.
void RegisterStandardControlKinds();
void EnsureStandardKinds();

// The built-in kinds come first, so a program's own kind can replace one.
void EnsureStandardKinds() {
  static bool done = false;
  if (done) return;
  done = true;
  RegisterStandardControlKinds();
}

void RegisterControlKind(const TControlKind& kind) {
  EnsureStandardKinds();
  auto& k = Kinds();
  std::erase_if(k, [&](const TControlKind* old) { return old->ModelClass() == kind.ModelClass(); });
  k.push_back(&kind);
}

const TControlKind* FindControlKind(const TClassInfo* cls) {
  EnsureStandardKinds();
  for (; cls; cls = cls->Parent) {
    for (const TControlKind* k : Kinds()) {
      if (k->ModelClass() == cls) return k;
    }
  }
  return nullptr;
}

HWND forms::CreateChild(TWinView& view, TControl& c, const wchar_t* cls, DWORD style, DWORD exStyle,
                        HWND parent, const RECT& b, const std::u16string& text) {
  style |= WS_CHILD | (c.Visible() ? WS_VISIBLE : 0) | (c.Enabled() ? 0 : WS_DISABLED);
  HWND h = CreateWindowExW(exStyle, cls, W(text), style, b.left, b.top, b.right - b.left, b.bottom - b.top,
                           parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (h) SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(view.FontOf(c)), FALSE);
  return h;
}

// ---- The view.

int (*TWinView::ScreenDpi)() = [] {
  HDC screen = GetDC(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  return dpi;
};

TWinView::TWinView(TForm& form, TWinView* owner) : form_(form), owner_(owner) {
  dpi_ = ScreenDpi();
  if (dpi_ <= 0) dpi_ = 96;

  const std::wstring cls = Widen(form.ClassType()->ClassName);
  RegisterFormClass(cls);
  DWORD style = WS_CLIPCHILDREN, exStyle = 0;
  switch (form.BorderStyle) {
    case TFormBorderStyle::bsNone:
      style |= WS_POPUP;
      break;
    case TFormBorderStyle::bsSingle:
      style |= WS_CAPTION | WS_BORDER;
      break;
    case TFormBorderStyle::bsSizeable:
      style |= WS_CAPTION | WS_THICKFRAME;
      break;
    case TFormBorderStyle::bsDialog:
      style |= WS_CAPTION | WS_DLGFRAME;
      exStyle |= WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
      break;
    case TFormBorderStyle::bsToolWindow:
      style |= WS_CAPTION;
      exStyle |= WS_EX_TOOLWINDOW;
      break;
  }
  if (form.BorderStyle != TFormBorderStyle::bsNone && (form.BorderIcons & biSystemMenu)) {
    style |= WS_SYSMENU;
    // A dialog border never has minimise and maximise boxes.
    if (form.BorderStyle != TFormBorderStyle::bsDialog) {
      if (form.BorderIcons & biMinimize) style |= WS_MINIMIZEBOX;
      if (form.BorderIcons & biMaximize) style |= WS_MAXIMIZEBOX;
    }
  }
  HWND ownerWnd = owner ? owner->hwnd_ : nullptr;
  hwnd_ = CreateWindowExW(exStyle, cls.c_str(), W(form.Caption()), style, CW_USEDEFAULT, CW_USEDEFAULT, 400,
                          300, ownerWnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  SetPropW(hwnd_, kViewProp, this);
  SetWindowLongPtrW(hwnd_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TWinView::FormProc));
  windows_[&form] = hwnd_;
  components_[hwnd_] = &form;
  SendMessageW(hwnd_, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(form)), FALSE);
  if (!form.IconName.empty()) {
    // Each size loaded on its own, at the window's DPI: a shared load returns
    // the size loaded first of a name, whatever size is asked for.
    const UINT dpi = WindowDpi(hwnd_);
    for (auto [which, metric] : {std::pair{ICON_BIG, SM_CXICON}, std::pair{ICON_SMALL, SM_CXSMICON}}) {
      if (HICON icon = IconOfSize(W(form.IconName), MetricAtDpi(metric, dpi))) {
        SendMessageW(hwnd_, WM_SETICON, which, reinterpret_cast<LPARAM>(icon));
        icons_.push_back(icon);
      }
    }
  }
  Place();

  tips_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                          CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr,
                          GetModuleHandleW(nullptr), nullptr);
  Listen(&form);
  for (int i = 0; i < form.ComponentCount(); ++i) Realise(form.Components(i));
  if (GetMenu(hwnd_)) Place();  // a main menu takes its row from the window, not the client area
  if (form.OnCreate) form.OnCreate(&form);
}

TWinView::~TWinView() {
  // Every component we listened to forgets us, menu items included.
  form_.OnPropChanged = nullptr;
  for (int i = 0; i < form_.ComponentCount(); ++i) form_.Components(i)->OnPropChanged = nullptr;
  for (auto& [item, where] : items_) const_cast<TMenuItem*>(item)->OnPropChanged = nullptr;
  for (auto& [c, m] : menus_) {
    auto* menu = As<TMenu>(const_cast<TComponent*>(c));
    if (menu) menu->Items()->OnPropChanged = nullptr;
    if (!As<TMainMenu>(const_cast<TComponent*>(c))) DestroyMenu(m);  // a main menu goes with its window
  }
  for (auto& [key, font] : fonts_) DeleteObject(font);
  RemovePropW(hwnd_, kViewProp);
  DestroyWindow(tips_);
  DestroyWindow(hwnd_);
  for (HICON icon : icons_) DestroyIcon(icon);
}

TWinView* TWinView::FromHandle(HWND form) {
  return form ? static_cast<TWinView*>(GetPropW(form, kViewProp)) : nullptr;
}

HWND TWinView::Handle(const TComponent* c) const {
  auto it = windows_.find(c);
  return it == windows_.end() ? nullptr : it->second;
}

TComponent* TWinView::ComponentOf(HWND h) const {
  auto it = components_.find(h);
  return it == components_.end() ? nullptr : it->second;
}

HMENU TWinView::Menu(const TMenu* m) const {
  auto it = menus_.find(m);
  return it == menus_.end() ? nullptr : it->second;
}

UINT TWinView::CommandId(const TMenuItem* item) const {
  auto it = items_.find(item);
  return it == items_.end() ? 0 : it->second.second;
}

int TWinView::Scale(int units) const { return MulDiv(units, dpi_, 96); }

HFONT TWinView::FontOf(TControl& c) {
  TFont* f = c.Font();
  auto key = std::make_tuple(f->Name(), f->Size(), f->Style());
  if (auto it = fonts_.find(key); it != fonts_.end()) return it->second;
  LOGFONTW lf{};
  lf.lfHeight = -MulDiv(f->Size(), dpi_, 72);
  lf.lfWeight = (f->Style() & fsBold) ? FW_BOLD : FW_NORMAL;
  lf.lfItalic = (f->Style() & fsItalic) ? TRUE : FALSE;
  lf.lfUnderline = (f->Style() & fsUnderline) ? TRUE : FALSE;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfQuality = CLEARTYPE_QUALITY;
  std::u16string name = f->Name().substr(0, LF_FACESIZE - 1);
  std::copy(name.begin(), name.end(), lf.lfFaceName);
  HFONT font = CreateFontIndirectW(&lf);
  fonts_[key] = font;
  return font;
}

void TWinView::Bind(HWND h, TComponent* c) { components_[h] = c; }

void TWinView::Unbind(HWND h) { components_.erase(h); }

void TWinView::MakeContainer(HWND h) { SetWindowSubclass(h, ContainerProc, 0, 0); }

void TWinView::Listen(TComponent* c) {
  c->OnPropChanged = [this](TComponent& comp, std::string_view p) { Sync(comp, p); };
}

// Size and place of the form: client size or bounds at 96 DPI, centred on
// the screen's work area when asked.
void TWinView::Place() {
  RECT r{0, 0, Scale(form_.Width() > 0 ? form_.Width() : 400),
         Scale(form_.Height() > 0 ? form_.Height() : 300)};
  if (form_.ClientWidth() > 0 && form_.ClientHeight() > 0) {
    r = {0, 0, Scale(form_.ClientWidth()), Scale(form_.ClientHeight())};
    AdjustWindowRectEx(&r, static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE)), GetMenu(hwnd_) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE)));
  }
  const int w = r.right - r.left, h = r.bottom - r.top;
  int x = Scale(form_.Left()), y = Scale(form_.Top());
  if (form_.Position == TPosition::poScreenCenter) {
    RECT work{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    x = work.left + (work.right - work.left - w) / 2;
    y = work.top + (work.bottom - work.top - h) / 2;
  }
  SetWindowPos(hwnd_, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TWinView::Realise(TComponent* c) {
  if (windows_.count(c) || menus_.count(c)) return;
  Listen(c);

  if (auto* menu = As<TMenu>(c)) {
    HMENU m = As<TMainMenu>(c) ? CreateMenu() : CreatePopupMenu();
    menus_[c] = m;
    AddMenuItems(m, *menu, menu->Items());
    if (As<TMainMenu>(c)) SetMenu(hwnd_, m);
    return;
  }
  auto* ctl = As<TControl>(c);
  if (!ctl) return;  // menu items come with their menu
  const TControlKind* kind = FindControlKind(c->ClassType());
  if (!kind) return;

  TWinControl* parent = ctl->Parent();
  if (parent && parent != &form_ && !windows_.count(parent)) Realise(parent);
  HWND parentWnd = parent ? Handle(parent) : hwnd_;
  if (!parentWnd) parentWnd = hwnd_;

  const RECT bounds{Scale(ctl->Left()), Scale(ctl->Top()), Scale(ctl->Left() + ctl->Width()),
                    Scale(ctl->Top() + ctl->Height())};
  HWND h = kind->Create(*this, *ctl, parentWnd, bounds);
  if (!h) return;
  windows_[c] = h;
  components_[h] = c;
  kinds_[c] = kind;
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

void TWinView::AddMenuItems(HMENU handle, const TMenu& menu, TMenuItem* parent) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    Listen(item);
    const UINT id = commands_.Add(menu, *item);
    if (item->Count() > 0) {
      HMENU sub = CreatePopupMenu();
      AddMenuItems(sub, menu, item);
      AppendMenuW(handle, MF_STRING | MF_POPUP, reinterpret_cast<UINT_PTR>(sub), W(item->Caption()));
    } else if (item->Caption() == u"-") {
      AppendMenuW(handle, MF_SEPARATOR, id, nullptr);
    } else {
      AppendMenuW(handle, MF_STRING | (item->Checked() ? MF_CHECKED : 0), id, W(item->Caption()));
    }
    items_[item] = {handle, id};
  }
}

void TWinView::SyncMenuItem(TMenuItem& item) {
  auto it = items_.find(&item);
  if (it == items_.end()) return;
  std::u16string caption = item.Caption();
  MENUITEMINFOW mii{};
  mii.cbSize = sizeof mii;
  mii.fMask = MIIM_STRING | MIIM_STATE;
  mii.dwTypeData = const_cast<wchar_t*>(W(caption));
  mii.fState = item.Checked() ? MFS_CHECKED : MFS_UNCHECKED;
  const bool byPosition = item.Count() > 0;  // a submenu has no command of its own
  SetMenuItemInfoW(it->second.first, byPosition ? static_cast<UINT>(item.MenuIndex()) : it->second.second,
                   byPosition, &mii);
  if (As<TMainMenu>(item.Owner()) || GetMenu(hwnd_)) DrawMenuBar(hwnd_);
}

void TWinView::Sync(TComponent& c, std::string_view prop) {
  if (auto* item = As<TMenuItem>(&c)) return SyncMenuItem(*item);
  if (&c == &form_) {
    if (prop == "Caption") SetWindowTextW(hwnd_, W(form_.Caption()));
    if (prop == "Bounds") Place();
    if (prop == "Visible") ShowWindow(hwnd_, form_.Visible() ? SW_SHOW : SW_HIDE);
    return;
  }
  HWND h = Handle(&c);
  auto* ctl = As<TControl>(&c);
  if (!h || !ctl) return;
  auto kind = kinds_.find(&c);
  if (kind != kinds_.end() && kind->second->Sync && kind->second->Sync(*this, *ctl, h, prop)) return;
  if (prop == "Caption") {
    SetWindowTextW(h, W(ctl->Caption()));
  } else if (prop == "Hint") {
    SetTip(*ctl);
  } else if (prop == "Visible") {
    ShowWindow(h, ctl->Visible() ? SW_SHOWNA : SW_HIDE);
  } else if (prop == "Enabled") {
    EnableWindow(h, ctl->Enabled());
  } else if (prop == "Bounds") {
    MoveWindow(h, Scale(ctl->Left()), Scale(ctl->Top()), Scale(ctl->Width()), Scale(ctl->Height()), TRUE);
  } else if (prop == "Font") {
    SendMessageW(h, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(*ctl)), TRUE);
  }
}

void TWinView::Clicked(TControl& c) {
  if (c.OnClick) c.OnClick(&c);
  if (auto* btn = As<TButton>(&c); btn && btn->ModalResult != mrNone) form_.ModalResult = btn->ModalResult;
}

void TWinView::OnMessage(UINT msg, MessageHandler handler) { handlers_[msg] = std::move(handler); }

LRESULT CALLBACK TWinView::FormProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  TWinView* view = FromHandle(h);
  if (!view) return DefWindowProcW(h, msg, wp, lp);
  return view->WndProc(msg, wp, lp);
}

LRESULT TWinView::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (auto it = handlers_.find(msg); it != handlers_.end()) return it->second(wp, lp);
  switch (msg) {
    case WM_COMMAND: {
      if (lp == 0) {  // a menu bar's item; a popup menu's choice comes back from Popup
        TMenuItem* item = commands_.FromMessage(HIWORD(wp), LOWORD(wp));
        if (item && item->OnClick) item->OnClick(item);
        return 0;
      }
      auto hw = reinterpret_cast<HWND>(lp);
      auto it = components_.find(hw);
      if (it == components_.end()) break;
      auto* ctl = As<TControl>(it->second);
      auto kind = kinds_.find(it->second);
      if (ctl && kind != kinds_.end() && kind->second->Command)
        kind->second->Command(*this, *ctl, hw, HIWORD(wp));
      return 0;
    }
    case WM_NOTIFY: {
      NMHDR* hdr = OwnNotification(hwnd_, lp);
      if (!hdr) return 0;
      auto it = components_.find(hdr->hwndFrom);
      if (it == components_.end()) break;
      auto* ctl = As<TControl>(it->second);
      auto kind = kinds_.find(it->second);
      LRESULT result = 0;
      if (ctl && kind != kinds_.end() && kind->second->Notify &&
          kind->second->Notify(*this, *ctl, hdr, result))
        return result;
      break;
    }
    case WM_ACTIVATE:
      // As Windows' own dialogs do: the control that had the focus gets it
      // back when the form is activated again (brought to the front, Alt+Tab),
      // else the first in tab order; never the form itself, which takes no keys.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND f = GetFocus();
        if (f && IsChild(hwnd_, f)) focus_ = f;
      } else if (!HIWORD(wp)) {
        HWND f = focus_;
        if (!f || !IsChild(hwnd_, f) || !IsWindowVisible(f) || !IsWindowEnabled(f))
          f = GetNextDlgTabItem(hwnd_, nullptr, FALSE);
        if (f) {
          SetFocus(f);
          return 0;
        }
      }
      break;
    case WM_CLOSE:
      if (form_.OnClose) {
        form_.OnClose(&form_);
      } else if (modal_) {
        form_.ModalResult = mrCancel;
      } else {
        Hide();
      }
      return 0;
  }
  return DefWindowProcW(hwnd_, msg, wp, lp);
}

void TWinView::Show() {
  if (form_.OnShow) form_.OnShow(&form_);
  ShowWindow(hwnd_, SW_SHOW);
  form_.SetVisible(true);
}

void TWinView::Hide() {
  ShowWindow(hwnd_, SW_HIDE);
  form_.SetVisible(false);
}

TButton* TWinView::FindButton(bool wantDefault) const {
  for (auto& [c, h] : windows_) {
    auto* btn = As<TButton>(const_cast<TComponent*>(c));
    if (btn && (wantDefault ? btn->Default : btn->Cancel) && IsWindowVisible(h) && IsWindowEnabled(h))
      return btn;
  }
  return nullptr;
}

// Enter clicks the default button (or the button that has the focus), Escape
// the cancel button; a dropped-down combo box keeps both keys for itself.
bool TWinView::PreTranslate(MSG& msg) {
  if (msg.hwnd != hwnd_ && !IsChild(hwnd_, msg.hwnd)) return false;
  if (msg.message == WM_KEYDOWN && (msg.wParam == VK_RETURN || msg.wParam == VK_ESCAPE)) {
    HWND focus = GetFocus();
    HWND combo = focus;
    while (combo && combo != hwnd_ && !components_.count(combo)) combo = GetParent(combo);
    if (combo && As<TComboBox>(components_[combo]) && SendMessageW(combo, CB_GETDROPPEDSTATE, 0, 0))
      return false;
    TButton* target = nullptr;
    if (msg.wParam == VK_RETURN) {
      auto it = components_.find(focus);
      if (it != components_.end() && As<TButton>(it->second)) target = static_cast<TButton*>(it->second);
      if (!target) target = FindButton(true);
    } else {
      target = FindButton(false);
    }
    if (target) {
      SendMessageW(Handle(target), BM_CLICK, 0, 0);
      return true;
    }
  }
  return IsDialogMessageW(hwnd_, &msg) != 0;
}

namespace {

struct ModalOthers {
  HWND self;
  std::vector<HWND> list;
};

// A named function, not a lambda: on 32-bit the callback must be stdcall.
// Hidden windows (a tray program's main window, a dialog not shown) are left
// alone: they take no input, and one of them may be the next dialog.
BOOL CALLBACK CollectOtherWindow(HWND h, LPARAM lp) {
  auto* o = reinterpret_cast<ModalOthers*>(lp);
  if (h != o->self && IsWindowVisible(h) && IsWindowEnabled(h)) o->list.push_back(h);
  return TRUE;
}

}  // namespace

int TWinView::ShowModal() {
  form_.ModalResult = mrNone;
  HWND before = GetActiveWindow();
  // Every other window of the program waits, as with any modal dialog; the
  // dialog itself never does, even when a dialog before it disabled it.
  ModalOthers others{hwnd_, {}};
  EnumThreadWindows(GetCurrentThreadId(), CollectOtherWindow, reinterpret_cast<LPARAM>(&others));
  std::vector<HWND>& disabled = others.list;
  for (HWND h : disabled) EnableWindow(h, FALSE);
  EnableWindow(hwnd_, TRUE);

  modal_ = true;
  Show();
  SetForegroundWindow(hwnd_);
  // First control in tab order takes the focus.
  if (HWND first = GetNextDlgTabItem(hwnd_, nullptr, FALSE)) SetFocus(first);

  MSG msg{};
  bool quit = false;
  WPARAM quitCode = 0;
  while (form_.ModalResult == mrNone && IsWindow(hwnd_)) {
    const BOOL r = GetMessageW(&msg, nullptr, 0, 0);
    if (r == 0 || r == -1) {
      quit = true;
      quitCode = msg.wParam;
      form_.ModalResult = mrCancel;
      break;
    }
    if (!PreTranslate(msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  const int result = form_.ModalResult;

  for (HWND h : disabled) EnableWindow(h, TRUE);
  // The activation goes back before the dialog hides, while it is still ours
  // to give; a hidden window never gets it.
  HWND back = ReturnTo ? ReturnTo() : before;
  if (back && back != hwnd_ && IsWindow(back) && IsWindowVisible(back) && IsWindowEnabled(back))
    SetForegroundWindow(back);
  Hide();
  modal_ = false;
  if (quit) PostQuitMessage(static_cast<int>(quitCode));
  return result;
}

TMenuItem* TWinView::Popup(TPopupMenu& menu, int x, int y) {
  HMENU m = Menu(&menu);
  if (!m) return nullptr;
  const UINT id = static_cast<UINT>(TrackPopupMenuEx(
      m, TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_RETURNCMD | TPM_NONOTIFY, x, y, hwnd_, nullptr));
  TMenuItem* item = commands_.FromChoice(menu, id);
  if (item && item->OnClick) item->OnClick(item);
  return item;
}

// ---- The program.

int RunMessageLoop() {
  MSG msg{};
  BOOL r;
  while ((r = GetMessageW(&msg, nullptr, 0, 0)) != 0 && r != -1) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return static_cast<int>(msg.wParam);
}

void ApplicationTerminate(int exitCode) { PostQuitMessage(exitCode); }
