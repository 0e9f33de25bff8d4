// A form shown through the Win32 layer follows its translation on screen.

#include "Components_win.h"

#include <commctrl.h>
#include <gtest/gtest.h>

#include "LcUnitXE.h"

namespace {

std::u16string Path(const char* rel) {
  std::u16string s;
  for (const char* p = LC_FIXTURES "/"; *p; ++p) s += static_cast<char16_t>(*p);
  for (const char* p = rel; *p; ++p) s += static_cast<char16_t>(*p);
  return s;
}

std::u16string WindowText(HWND h) {
  wchar_t buf[256] = {};
  GetWindowTextW(h, buf, 256);
  return reinterpret_cast<const char16_t*>(buf);
}

class TfrmSettings : public TForm {
 public:
  ZX_FORM_CLASS(TfrmSettings)
  TfrmSettings() : TForm(nullptr) {
    SetName(u"frmSettings");
    SetCaption(u"Program Settings");
    SetBounds(0, 0, 400, 260);
    btnCancel = new TBitBtn(this);
    btnCancel->SetName(u"btnCancel");
    btnCancel->SetCaption(u"Cancel");
    btnCancel->SetBounds(217, 196, 68, 25);
    rgrDecHexSystem = new TRadioGroup(this);
    rgrDecHexSystem->SetName(u"rgrDecHexSystem");
    rgrDecHexSystem->SetBounds(17, 11, 151, 73);
    rgrDecHexSystem->Items()->Assign({u"Decimal", u"Hexadecimal", u"Binary"});
    cbxUseCRLF = new TCheckBox(this);
    cbxUseCRLF->SetName(u"cbxUseCRLF");
    cbxUseCRLF->SetCaption(u"Use CRLF");
    cbxUseCRLF->SetBounds(17, 95, 138, 12);
    cbxSelectLanguage = new TComboBox(this);
    cbxSelectLanguage->SetName(u"cbxSelectLanguage");
    cbxSelectLanguage->SetHint(u"Select application interface language");
    cbxSelectLanguage->SetBounds(17, 155, 169, 21);
  }
  TBitBtn* btnCancel;
  TRadioGroup* rgrDecHexSystem;
  TCheckBox* cbxUseCRLF;
  TComboBox* cbxSelectLanguage;
};

class TfrmMain : public TForm {
 public:
  ZX_FORM_CLASS(TfrmMain)
  TfrmMain() : TForm(nullptr) {
    SetName(u"frmMain");
    PopupMenu = new TPopupMenu(this);
    PopupMenu->SetName(u"PopupMenu");
    ItemExit = new TMenuItem(this);
    ItemExit->SetName(u"ItemExit");
    ItemExit->SetCaption(u"Exit");
    PopupMenu->Items()->Add(ItemExit);
    lv = new TListView(this);
    lv->SetName(u"lv");
    lv->SetBounds(0, 0, 200, 100);
    lv->Columns()->Add()->SetCaption(u"c0");
  }
  TPopupMenu* PopupMenu;
  TMenuItem* ItemExit;
  TListView* lv;
};

TEST(ComponentsWin, TranslatedTextsShowInTheWindowsAndMenus) {
  TfrmSettings settings;
  TfrmMain main;
  TWinView sv(settings), mv(main);
  ASSERT_NE(sv.Handle(&settings), nullptr);
  EXPECT_EQ(WindowText(sv.Handle(settings.btnCancel)), u"Cancel");
  EXPECT_EQ(sv.ToolTip(settings.cbxSelectLanguage), u"Select application interface language");

  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0419, nullptr, nullptr), 1);
  ASSERT_TRUE(LcTranslateComponent(&settings));
  ASSERT_TRUE(LcTranslateComponent(&main));
  EXPECT_EQ(WindowText(sv.Handle(&settings)), u"Настройки программы");
  EXPECT_EQ(WindowText(sv.Handle(settings.btnCancel)), u"Отмена");
  EXPECT_EQ(WindowText(sv.Handle(settings.cbxUseCRLF)), u"Добавлять CRLF");
  EXPECT_EQ(WindowText(sv.Handle(settings.rgrDecHexSystem)), u"Система счисления:");
  HWND firstRadio = FindWindowExW(sv.Handle(settings.rgrDecHexSystem), nullptr, L"BUTTON", nullptr);
  EXPECT_EQ(WindowText(firstRadio), u"Десятичная");
  EXPECT_EQ(sv.ToolTip(settings.cbxSelectLanguage), u"Выберите язык интерфейса программы");

  wchar_t buf[64] = {};
  GetMenuStringW(mv.Menu(main.PopupMenu), mv.CommandId(main.ItemExit), buf, 64, MF_BYCOMMAND);
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"Выход");

  // A model change that no language file makes still reaches the window.
  main.lv->Columns()->Column(0)->SetCaption(u"Столбец");
  LVCOLUMNW col{};
  col.mask = LVCF_TEXT;
  col.pszText = buf;
  col.cchTextMax = 64;
  SendMessageW(mv.Handle(main.lv), LVM_GETCOLUMNW, 0, reinterpret_cast<LPARAM>(&col));
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(buf)), u"Столбец");
  LcFinalize();
}

}  // namespace
