// The Win32 form layer with real windows: what the user does reaches the
// model and its events, modal dialogs end the standard ways, and the layer
// lets go of the model when the view goes.

#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <gtest/gtest.h>
#include <unknwn.h>

#include <cstddef>
#include <string>
#include <vector>

#include "Components_win.h"
#include "WizardControls.h"

namespace {

std::u16string WindowText(HWND h) {
  wchar_t buf[256] = {};
  GetWindowTextW(h, buf, 256);
  return reinterpret_cast<const char16_t*>(buf);
}

// A dialog with one control of each input kind.
class TfrmDialog : public TForm {
 public:
  ZX_FORM_CLASS(TfrmDialog)
  TfrmDialog() : TForm(nullptr) {
    SetCaption(u"Dialog");
    BorderStyle = TFormBorderStyle::bsDialog;
    BorderIcons = 0;
    Position = TPosition::poScreenCenter;
    SetClientSize(300, 200);
    btnOK = Add<TButton>(u"btnOK", u"OK", 130, 170, 75, 25);
    btnOK->Default = true;
    btnOK->ModalResult = mrOk;
    btnCancel = Add<TButton>(u"btnCancel", u"Cancel", 215, 170, 75, 25);
    btnCancel->Cancel = true;
    btnCancel->ModalResult = mrCancel;
    cbx = Add<TCheckBox>(u"cbx", u"Check", 10, 10, 120, 17);
    rgr = Add<TRadioGroup>(u"rgr", u"Pick:", 10, 35, 150, 80);
    rgr->Items()->Assign({u"One", u"Two", u"Three"});
    rgr->SetItemIndex(0);
    combo = Add<TComboBox>(u"combo", u"", 10, 125, 150, 21);
    combo->Items()->Assign({u"Alpha", u"Beta"});
    popup = new TPopupMenu(this);
    item = new TMenuItem(this);
    item->SetCaption(u"Item");
    popup->Items()->Add(item);
  }
  template <class T>
  T* Add(const char16_t* name, const char16_t* caption, int l, int t, int w, int h) {
    auto* c = new T(this);
    c->SetName(name);
    c->SetCaption(caption);
    c->SetBounds(l, t, w, h);
    return c;
  }
  TButton *btnOK, *btnCancel;
  TCheckBox* cbx;
  TRadioGroup* rgr;
  TComboBox* combo;
  TPopupMenu* popup;
  TMenuItem* item;
};

HWND Radio(TWinView& v, TRadioGroup* rg, int i) {
  HWND r = GetWindow(v.Handle(rg), GW_CHILD);
  while (r && i-- > 0) r = GetWindow(r, GW_HWNDNEXT);
  return r;
}

TEST(FormsWin, UserInputReachesTheModelBeforeItsEvents) {
  TfrmDialog f;
  TWinView v(f);
  std::vector<std::string> events;
  f.cbx->OnClick = [&](TObject*) { events.push_back(f.cbx->Checked() ? "cbx on" : "cbx off"); };
  f.rgr->OnClick = [&](TObject*) { events.push_back("rgr " + std::to_string(f.rgr->ItemIndex())); };
  f.combo->OnChange = [&](TObject*) { events.push_back("combo " + std::to_string(f.combo->ItemIndex())); };
  v.Show();

  SendMessageW(v.Handle(f.cbx), BM_CLICK, 0, 0);
  SendMessageW(Radio(v, f.rgr, 2), BM_CLICK, 0, 0);
  // A pick in the list: the control tells its parent as it does for the mouse.
  HWND combo = v.Handle(f.combo);
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  SendMessageW(v.Handle(&f), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));

  EXPECT_EQ(events, (std::vector<std::string>{"cbx on", "rgr 2", "combo 1"}));
  EXPECT_TRUE(f.cbx->Checked());
  EXPECT_EQ(f.rgr->ItemIndex(), 2);
  EXPECT_EQ(f.combo->ItemIndex(), 1);
}

TEST(FormsWin, NewItemTextsKeepTheChoiceMadeOnScreen) {
  TfrmDialog f;
  TWinView v(f);
  v.Show();
  SendMessageW(Radio(v, f.rgr, 1), BM_CLICK, 0, 0);
  f.rgr->Items()->Put(0, u"Eins");  // as a translation does
  f.rgr->Items()->Put(1, u"Zwei");
  EXPECT_EQ(WindowText(Radio(v, f.rgr, 1)), u"Zwei");
  EXPECT_EQ(SendMessageW(Radio(v, f.rgr, 1), BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendMessageW(Radio(v, f.rgr, 0), BM_GETCHECK, 0, 0), BST_UNCHECKED);
  EXPECT_EQ(f.rgr->ItemIndex(), 1);
}

// Each way of ending a modal dialog, with the message that does it.
TEST(FormsWin, ModalDialogEndsTheStandardWays) {
  struct Case {
    const char* name;
    int expect;
    void (*post)(TWinView& v, TfrmDialog& f);
  };
  const Case cases[] = {
      {"Enter", mrOk,
       [](TWinView& v, TfrmDialog& f) { PostMessageW(v.Handle(f.cbx), WM_KEYDOWN, VK_RETURN, 0); }},
      {"Escape", mrCancel,
       [](TWinView& v, TfrmDialog& f) { PostMessageW(v.Handle(f.cbx), WM_KEYDOWN, VK_ESCAPE, 0); }},
      {"caption close", mrCancel,
       [](TWinView& v, TfrmDialog& f) { PostMessageW(v.Handle(&f), WM_CLOSE, 0, 0); }},
      {"button", mrCancel,
       [](TWinView& v, TfrmDialog& f) { PostMessageW(v.Handle(f.btnCancel), BM_CLICK, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TfrmDialog f;
    TWinView v(f);
    int shows = 0;
    f.OnShow = [&](TObject*) { ++shows; };
    c.post(v, f);
    EXPECT_EQ(v.ShowModal(), c.expect);
    EXPECT_EQ(shows, 1);
    EXPECT_FALSE(IsWindowVisible(v.Handle(&f)));
    EXPECT_FALSE(f.Visible());
  }
}

TEST(FormsWin, QuitDuringAModalDialogEndsItAndReachesTheMainLoop) {
  TfrmDialog f;
  TWinView v(f);
  PostQuitMessage(7);
  EXPECT_EQ(v.ShowModal(), mrCancel);
  EXPECT_EQ(RunMessageLoop(), 7);
}

TEST(FormsWin, OtherWindowsWaitWhileADialogIsModal) {
  TfrmDialog owner, dialog;
  TWinView ov(owner);
  TWinView dv(dialog, &ov);
  ov.Show();
  BOOL ownerEnabled = TRUE;
  dialog.OnShow = [&](TObject*) { PostMessageW(dv.Handle(&dialog), WM_CLOSE, 0, 0); };
  dialog.btnOK->OnClick = nullptr;
  dv.OnMessage(WM_CLOSE, [&](WPARAM, LPARAM) -> LRESULT {
    ownerEnabled = IsWindowEnabled(ov.Handle(&owner));
    dialog.ModalResult = mrAbort;
    return 0;
  });
  EXPECT_EQ(dv.ShowModal(), mrAbort);
  EXPECT_FALSE(ownerEnabled);
  EXPECT_TRUE(IsWindowEnabled(ov.Handle(&owner)));
}

TEST(FormsWin, DialogLooksAsTheFormSays) {
  TfrmDialog f;
  TWinView v(f);
  HWND h = v.Handle(&f);
  wchar_t cls[64] = {};
  GetClassNameW(h, cls, 64);
  EXPECT_STREQ(cls, L"TfrmDialog");
  const auto style = GetWindowLongPtrW(h, GWL_STYLE);
  EXPECT_FALSE(style & WS_SYSMENU);  // no caption-bar buttons
  EXPECT_FALSE(style & WS_THICKFRAME);
  RECT client{};
  GetClientRect(h, &client);
  EXPECT_EQ(client.right, v.Scale(300));
  EXPECT_EQ(client.bottom, v.Scale(200));
  RECT r{}, work{};
  GetWindowRect(h, &r);
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_NEAR((r.left + r.right) / 2, (work.left + work.right) / 2, 1);
  // The controls speak the form's font, not the system font.
  auto font = reinterpret_cast<HFONT>(SendMessageW(v.Handle(f.btnOK), WM_GETFONT, 0, 0));
  ASSERT_NE(font, nullptr);
  LOGFONTW lf{};
  GetObjectW(font, sizeof lf, &lf);
  EXPECT_STREQ(lf.lfFaceName, L"Tahoma");
  EXPECT_EQ(GetWindowLongPtrW(v.Handle(f.btnOK), GWL_STYLE) & BS_DEFPUSHBUTTON, BS_DEFPUSHBUTTON);
}

// At 144 DPI the fonts and controls grow by half; so do the list's columns
// and the status bar's parts, or the columns fill two thirds of their list.
TEST(FormsWin, ColumnsAndStatusPartsScaleWithTheDisplay) {
  const auto saved = TWinView::ScreenDpi;
  TWinView::ScreenDpi = [] { return 144; };
  TForm f(nullptr);
  f.SetClientSize(400, 300);
  auto* list = new TListView(&f);
  list->SetBounds(0, 0, 400, 200);
  list->Columns()->Add()->SetWidth(100);
  list->Columns()->Add()->SetWidth(120);
  auto* bar = new TStatusBar(&f);
  bar->Panels()->Add()->SetWidth(50);
  bar->Panels()->Add()->SetWidth(80);
  bar->Panels()->Add()->SetWidth(10);
  TWinView v(f);
  TWinView::ScreenDpi = saved;
  EXPECT_EQ(SendMessageW(v.Handle(list), LVM_GETCOLUMNWIDTH, 0, 0), 150);
  EXPECT_EQ(SendMessageW(v.Handle(list), LVM_GETCOLUMNWIDTH, 1, 0), 180);
  int edges[3] = {};
  ASSERT_EQ(SendMessageW(v.Handle(bar), SB_GETPARTS, 3, reinterpret_cast<LPARAM>(edges)), 3);
  EXPECT_EQ(edges[0], 75);
  EXPECT_EQ(edges[1], 195);
}

TEST(FormsWin, CustomMessagesReachTheirHandler) {
  TfrmDialog f;
  TWinView v(f);
  WPARAM got = 0;
  v.OnMessage(0x040D, [&](WPARAM wp, LPARAM lp) -> LRESULT {
    got = wp;
    return lp + 1;
  });
  EXPECT_EQ(SendMessageW(v.Handle(&f), 0x040D, 4, 41), 42);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(TWinView::FromHandle(v.Handle(&f)), &v);
}

TEST(FormsWin, ModelOutlivesItsView) {
  TfrmDialog f;
  { TWinView v(f); }
  // No callback of the gone view is left on any component, menu items included.
  f.item->SetCaption(u"later");
  f.cbx->SetChecked(true);
  f.rgr->Items()->Put(0, u"later");
  EXPECT_FALSE(f.item->OnPropChanged);
  EXPECT_FALSE(f.cbx->OnPropChanged);
}

// A second modal dialog opened while one is running (a tray program's
// dialogs, opened from its hidden main window): the one in front is enabled,
// the one behind waits, hidden windows are left alone, and once the front one
// closes the other works again.
TEST(FormsWin, DialogOverADialogIsEnabledAndTheOtherWorksAfterIt) {
  TfrmDialog hiddenMain, first, second;
  TWinView mv(hiddenMain);
  TWinView fv(first, &mv), sv(second, &mv);
  HWND main = mv.Handle(&hiddenMain), f = fv.Handle(&first), s = sv.Handle(&second);
  BOOL secondEnabled = FALSE, firstWhileSecond = TRUE, mainWhileSecond = FALSE, firstAfter = FALSE;
  int secondResult = 0;
  fv.OnMessage(WM_APP, [&](WPARAM, LPARAM) -> LRESULT {
    secondResult = sv.ShowModal();
    firstAfter = IsWindowEnabled(f);
    first.ModalResult = mrOk;
    return 0;
  });
  sv.OnMessage(WM_APP, [&](WPARAM, LPARAM) -> LRESULT {
    secondEnabled = IsWindowEnabled(s);
    firstWhileSecond = IsWindowEnabled(f);
    mainWhileSecond = IsWindowEnabled(main);
    second.ModalResult = mrCancel;
    return 0;
  });
  first.OnShow = [&](TObject*) { PostMessageW(f, WM_APP, 0, 0); };
  second.OnShow = [&](TObject*) { PostMessageW(s, WM_APP, 0, 0); };
  EXPECT_EQ(fv.ShowModal(), mrOk);
  EXPECT_EQ(secondResult, mrCancel);
  EXPECT_TRUE(secondEnabled);
  EXPECT_FALSE(firstWhileSecond);
  EXPECT_TRUE(mainWhileSecond);
  EXPECT_TRUE(firstAfter);
  EXPECT_TRUE(IsWindowEnabled(f));
  EXPECT_TRUE(IsWindowEnabled(s));
  EXPECT_TRUE(IsWindowEnabled(main));
}

// A closed dialog gives the activation back to the window the user was in,
// never to a hidden owner; ReturnTo names another one.
TEST(FormsWin, ClosedDialogGivesTheActivationBack) {
  HWND user = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 80, nullptr,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  HWND other = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 250, 10, 200, 80, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  TfrmDialog hiddenMain, dialog;
  TWinView mv(hiddenMain);
  TWinView dv(dialog, &mv);
  dialog.OnShow = [&](TObject*) { PostMessageW(dv.Handle(&dialog), WM_CLOSE, 0, 0); };

  SetForegroundWindow(user);
  ASSERT_EQ(GetActiveWindow(), user);
  dv.ShowModal();
  EXPECT_EQ(GetActiveWindow(), user);
  EXPECT_EQ(GetForegroundWindow(), user);

  dv.ReturnTo = [&] { return other; };
  dv.ShowModal();
  EXPECT_EQ(GetForegroundWindow(), other);

  // Gone: Windows picks; the hidden main window is never it.
  DestroyWindow(other);
  dv.ShowModal();
  EXPECT_NE(GetActiveWindow(), mv.Handle(&hiddenMain));
  DestroyWindow(user);
}

// Radio buttons replaced by new ones (another number of items) are no longer
// the group's: a window that later gets one of their handles is not taken
// for a radio button.
TEST(FormsWin, ReplacedRadioButtonsAreForgotten) {
  TfrmDialog f;
  TWinView v(f);
  std::vector<HWND> old;
  for (int i = 0; i < 3; ++i) old.push_back(Radio(v, f.rgr, i));
  f.rgr->Items()->Assign({u"A", u"B"});
  for (HWND h : old) EXPECT_EQ(v.ComponentOf(h), nullptr);
  EXPECT_EQ(v.ComponentOf(Radio(v, f.rgr, 0)), f.rgr);
  EXPECT_EQ(v.ComponentOf(Radio(v, f.rgr, 1)), f.rgr);
}

// OK and Cancel bitmap buttons draw their standard glyph; the image list
// behind it goes with the button.
TEST(FormsWin, BitmapButtonsDrawTheirKindsGlyphAndFreeIt) {
  const GUID kIidImageList = {0x46eb5926, 0x582e, 0x4017, {0x9f, 0xdf, 0xe8, 0x99, 0x8d, 0xaa, 0x09, 0x50}};
  // Not in the import library: from the common controls the program uses.
  using QueryFn = HRESULT(WINAPI*)(HIMAGELIST, REFIID, void**);
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "HIMAGELIST_QueryInterface")));
  ASSERT_NE(query, nullptr);
  TfrmDialog f;
  auto* ok = f.Add<TBitBtn>(u"bbOK", u"OK", 10, 150, 75, 25);
  ok->Kind = TBitBtnKind::bkOK;
  auto* cancel = f.Add<TBitBtn>(u"bbCancel", u"Cancel", 90, 150, 75, 25);
  cancel->Kind = TBitBtnKind::bkCancel;
  auto* plain = f.Add<TBitBtn>(u"bbPlain", u"Plain", 170, 150, 75, 25);
  std::vector<IUnknown*> lists;
  {
    TWinView v(f);
    for (TBitBtn* b : {ok, cancel}) {
      BUTTON_IMAGELIST bil{};
      ASSERT_TRUE(SendMessageW(v.Handle(b), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil)));
      ASSERT_NE(bil.himl, nullptr);
      EXPECT_EQ(ImageList_GetImageCount(bil.himl), 1);
      int cx = 0, cy = 0;
      ImageList_GetIconSize(bil.himl, &cx, &cy);
      EXPECT_EQ(cx, v.Scale(16));
      IUnknown* unk = nullptr;
      ASSERT_EQ(query(bil.himl, kIidImageList, reinterpret_cast<void**>(&unk)), S_OK);
      lists.push_back(unk);
    }
    BUTTON_IMAGELIST none{};
    SendMessageW(v.Handle(plain), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&none));
    EXPECT_EQ(none.himl, nullptr);
  }
  // Our reference is the last one left: the layer let go of its own.
  for (IUnknown* unk : lists) EXPECT_EQ(unk->Release(), 0u);
}

// A dialog brought to the front again (another window was active meanwhile,
// Alt+Tab) has its focused control back, so arrows and Space work at once;
// one activated before any control had the focus gives it to the first in
// tab order, never to the form itself.
TEST(FormsWin, ReactivatedDialogHasItsFocusedControlBack) {
  HWND other = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 80, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  TfrmDialog f;
  TWinView v(f);
  HWND form = v.Handle(&f);
  v.Show();
  SetForegroundWindow(form);
  EXPECT_EQ(GetFocus(), v.Handle(f.btnOK));  // first in tab order
  SetFocus(v.Handle(f.cbx));
  SetForegroundWindow(other);
  ASSERT_EQ(GetActiveWindow(), other);
  SetForegroundWindow(form);
  EXPECT_EQ(GetFocus(), v.Handle(f.cbx));
  // A radio button inside the group: the same.
  SetFocus(Radio(v, f.rgr, 1));
  SetForegroundWindow(other);
  SetForegroundWindow(form);
  EXPECT_EQ(GetFocus(), Radio(v, f.rgr, 1));
  // Space on it now reaches it.
  SendMessageW(GetFocus(), WM_KEYDOWN, VK_SPACE, 0);
  SendMessageW(GetFocus(), WM_KEYUP, VK_SPACE, 0);
  EXPECT_EQ(f.rgr->ItemIndex(), 1);
  DestroyWindow(other);
}

namespace {

// The button class's own window procedure, so a test sees the button handle
// its own messages beneath the layer's subclass.
WNDPROC gButtonProc = nullptr;
IUnknown* gList = nullptr;
ULONG gRefsAtOwnNcDestroy = 0;

LRESULT CALLBACK WatchedButtonProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCDESTROY && gList) {
    gList->AddRef();
    gRefsAtOwnNcDestroy = gList->Release();
  }
  return CallWindowProcW(gButtonProc, h, msg, wp, lp);
}

}  // namespace

// The button's image list is freed only after the button has handled its
// own WM_NCDESTROY: until then the button may still use it.
TEST(FormsWin, BitmapButtonKeepsItsImageListUntilItsOwnLastMessage) {
  const GUID kIidImageList = {0x46eb5926, 0x582e, 0x4017, {0x9f, 0xdf, 0xe8, 0x99, 0x8d, 0xaa, 0x09, 0x50}};
  using QueryFn = HRESULT(WINAPI*)(HIMAGELIST, REFIID, void**);
  auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"comctl32.dll"), "HIMAGELIST_QueryInterface")));
  ASSERT_NE(query, nullptr);
  // Buttons made from now on start in our procedure.
  HWND probe = CreateWindowExW(0, L"BUTTON", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(probe, nullptr);
  gButtonProc = reinterpret_cast<WNDPROC>(
      SetClassLongPtrW(probe, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(&WatchedButtonProc)));
  TfrmDialog f;
  auto* ok = f.Add<TBitBtn>(u"bbOK", u"OK", 10, 150, 75, 25);
  ok->Kind = TBitBtnKind::bkOK;
  {
    TWinView v(f);
    BUTTON_IMAGELIST bil{};
    SendMessageW(v.Handle(ok), BCM_GETIMAGELIST, 0, reinterpret_cast<LPARAM>(&bil));
    ASSERT_NE(bil.himl, nullptr);
    ASSERT_EQ(query(bil.himl, kIidImageList, reinterpret_cast<void**>(&gList)), S_OK);
  }
  SetClassLongPtrW(probe, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(gButtonProc));
  DestroyWindow(probe);
  ASSERT_NE(gList, nullptr);
  EXPECT_EQ(gRefsAtOwnNcDestroy, 2u) << "the layer's reference was gone before the button's last message";
  EXPECT_EQ(gList->Release(), 0u);
  gList = nullptr;
}

// A form with a menu bar, a popup menu and wizard pages.
class TfrmMenusAndPages : public TForm {
 public:
  ZX_FORM_CLASS(TfrmMenusAndPages)
  TfrmMenusAndPages() : TForm(nullptr) {
    SetClientSize(300, 200);
    auto item = [this](TMenu* menu, const char16_t* caption) {
      auto* i = new TMenuItem(this);
      i->SetCaption(caption);
      menu->Items()->Add(i);
      return i;
    };
    bar = new TMainMenu(this);
    barRefresh = item(bar, u"Refresh");
    popup = new TPopupMenu(this);
    popupSettings = item(popup, u"Settings");
    popupExit = item(popup, u"Exit");
    pages = new TWizardPageControl(this);
    pages->SetParent(this);
    pages->SetBounds(10, 10, 280, 150);
    for (int i = 0; i < 2; ++i) {
      auto* sheet = new TTabSheet(this);
      sheet->SetParent(pages);
      sheet->SetCaption(i == 0 ? u"One" : u"Two");
      sheet->SetPageControl(pages);
    }
  }
  TMainMenu* bar;
  TMenuItem* barRefresh;
  TPopupMenu* popup;
  TMenuItem *popupSettings, *popupExit;
  TWizardPageControl* pages;
};

// Any program can send a form WM_COMMAND. The menu bar's choice arrives that
// way, so its items run; a popup menu's choice comes back from the menu the
// program opened, so a message naming one of its items is ignored.
TEST(FormsWin, MenuCommandsRunOnlyFromTheirOwnMenu) {
  TfrmMenusAndPages f;
  TWinView v(f);
  std::vector<std::string> events;
  for (TMenuItem* i : {f.barRefresh, f.popupSettings, f.popupExit}) {
    i->OnClick = [&events, i](TObject*) {
      const std::u16string caption = i->Caption();
      events.emplace_back(caption.begin(), caption.end());
    };
  }
  HWND h = v.Handle(&f);
  for (TMenuItem* i : {f.barRefresh, f.popupSettings, f.popupExit}) {
    SendMessageW(h, WM_COMMAND, MAKEWPARAM(v.CommandId(i), 0), 0);
    PostMessageW(h, WM_COMMAND, MAKEWPARAM(v.CommandId(i), 0), 0);
  }
  MSG m;
  while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
  EXPECT_EQ(events, (std::vector<std::string>{"Refresh", "Refresh"}));

  // The popup menu itself: its second item chosen with the keys.
  events.clear();
  for (WPARAM key : {VK_DOWN, VK_DOWN, VK_RETURN}) PostMessageW(h, WM_KEYDOWN, key, 0);
  EXPECT_EQ(v.Popup(*f.popup, 50, 50), f.popupExit);
  EXPECT_EQ(events, (std::vector<std::string>{"Exit"}));
}

// Windows hands WM_NOTIFY from another program over as it is: its header may
// be missing, point into memory the program cannot read, or name a window
// that is not one of the form's controls. The form, and each container of
// controls in it, ignores such a notification; one from its own tab control
// switches the page.
TEST(FormsWin, NotificationsNotFromTheFormsOwnControlsAreIgnored) {
  TfrmMenusAndPages f, other;
  TWinView v(f), ov(other);
  int changes = 0;
  f.pages->OnChange = [&](TObject*) { ++changes; };
  HWND form = v.Handle(&f), tab = v.Handle(f.pages), sheet = v.Handle(f.pages->Pages(0));
  ASSERT_NE(tab, nullptr);
  ASSERT_NE(sheet, nullptr);

  // Memory: a page that was given back, one that may not be read, and a
  // readable page followed by one that may not be, for a header across both.
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  const size_t page = si.dwPageSize;
  auto* mem = static_cast<BYTE*>(VirtualAlloc(nullptr, 3 * page, MEM_RESERVE, PAGE_NOACCESS));
  ASSERT_NE(mem, nullptr);
  ASSERT_NE(VirtualAlloc(mem + page, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
  ASSERT_NE(VirtualAlloc(mem + 2 * page, page, MEM_COMMIT, PAGE_NOACCESS), nullptr);
  auto* gone = VirtualAlloc(nullptr, page, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_TRUE(VirtualFree(gone, 0, MEM_RELEASE));
  // The two fields that fit below the unreadable page name the tab control.
  auto* across = reinterpret_cast<NMHDR*>(mem + 2 * page - offsetof(NMHDR, code));
  across->hwndFrom = tab;
  across->idFrom = 0;

  HWND stranger = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  NMHDR fromStranger{stranger, 0, static_cast<UINT>(TCN_SELCHANGE)};
  NMHDR fromOtherForm{ov.Handle(other.pages), 0, static_cast<UINT>(TCN_SELCHANGE)};
  NMHDR fromTheForm{form, 0, static_cast<UINT>(TCN_SELCHANGE)};
  struct Case {
    const char* name;
    LPARAM header;
  };
  const Case cases[] = {
      {"no header", 0},
      {"a small number", 0x10},
      {"memory given back", reinterpret_cast<LPARAM>(gone)},
      {"memory that may not be read", reinterpret_cast<LPARAM>(mem)},
      {"a header running into memory that may not be read", reinterpret_cast<LPARAM>(across)},
      {"a window of no form", reinterpret_cast<LPARAM>(&fromStranger)},
      {"a control of another form", reinterpret_cast<LPARAM>(&fromOtherForm)},
      {"the form itself", reinterpret_cast<LPARAM>(&fromTheForm)},
  };
  TabCtrl_SetCurSel(tab, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (HWND to : {form, tab, sheet}) {
      EXPECT_EQ(SendMessageW(to, WM_NOTIFY, 0, c.header), 0);
      PostMessageW(to, WM_NOTIFY, 0, c.header);
    }
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.pages->ActivePageIndex(), 0);
  }

  // The tab control's own notification, as it sends it.
  NMHDR own{tab, 0, static_cast<UINT>(TCN_SELCHANGE)};
  SendMessageW(GetParent(tab), WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&own));
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(f.pages->ActivePageIndex(), 1);

  DestroyWindow(stranger);
  VirtualFree(mem, 0, MEM_RELEASE);
}

}  // namespace
