// The Win32 form layer with real windows: what the user does reaches the
// model and its events, modal dialogs end the standard ways, and the layer
// lets go of the model when the view goes.

#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <gtest/gtest.h>

#include <string>

#include "Components_win.h"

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
  f.item->OnClick = [&](TObject*) { events.push_back("item"); };
  v.Show();

  SendMessageW(v.Handle(f.cbx), BM_CLICK, 0, 0);
  SendMessageW(Radio(v, f.rgr, 2), BM_CLICK, 0, 0);
  // A pick in the list: the control tells its parent as it does for the mouse.
  HWND combo = v.Handle(f.combo);
  SendMessageW(combo, CB_SETCURSEL, 1, 0);
  SendMessageW(v.Handle(&f), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  SendMessageW(v.Handle(&f), WM_COMMAND, MAKEWPARAM(v.CommandId(f.item), 0), 0);

  EXPECT_EQ(events, (std::vector<std::string>{"cbx on", "rgr 2", "combo 1", "item"}));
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

}  // namespace
