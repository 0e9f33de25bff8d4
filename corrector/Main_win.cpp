// IdFixer on Windows: the forms on screen through the form layer, the wizard's
// logic behind them, message boxes and the hourglass. Texts are UTF-8 in the
// sources (the devices' own decoded from code page 1251 by the wizard) and
// reach Windows through the wide functions, so they read the same on any
// system locale.
//
// A device's reprogramming runs on a thread of its own while this thread
// keeps handling the window's messages with its controls disabled: an EEPROM
// program takes seconds, and Windows counts a window that has not looked at
// its messages for 5 seconds as not responding, offering to end the program
// between a program and its verification. A close request meanwhile is kept
// until the device in hand is done; the batch then stops and the window closes.

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "About.h"
#include "Components_win.h"
#include "CorrectorD2xx.h"
#include "DeviceScan.h"
#include "Main.h"
#include "SelDialog.h"
#include "SelGoDialog.h"
#include "SystemDlls.h"
#include "Utf16.h"
#include "VerInf.h"
#include "Wizard.h"
#include "WizardUi.h"

namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// One device's reprogramming on its own thread.
struct DeviceWork {
  const std::function<FT_STATUS()>* work;
  FT_STATUS status;
  static DWORD WINAPI Run(void* p) {
    auto* w = static_cast<DeviceWork*>(p);
    w->status = (*w->work)();
    return 0;
  }
};

std::u16string HexId16(uint16_t v) { return Utf16(HexId(v)); }

// The running program's full path, however long and in whatever letters.
std::u16string OwnPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) return std::u16string(path.begin(), path.begin() + n);
    path.resize(path.size() * 2);
  }
}

// 96-DPI units of a window's size on this display.
int Units(const TWinView& view, int pixels) { return MulDiv(pixels, 96, view.Scale(96)); }

// A dialog centred on the main window (the layer knows screen centring only).
void CenterOn(TWinView& dialog, HWND main) {
  RECT m{}, d{};
  GetWindowRect(main, &m);
  GetWindowRect(dialog.Handle(&dialog.Form()), &d);
  const int x = m.left + ((m.right - m.left) - (d.right - d.left)) / 2;
  const int y = m.top + ((m.bottom - m.top) - (d.bottom - d.top)) / 2;
  SetWindowPos(dialog.Handle(&dialog.Form()), nullptr, x, y, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

class Corrector final : public WizardUi {
 public:
  Corrector()
      : mainView_(frmMain_),
        aboutView_(frmAbout_, &mainView_),
        roleView_(roleDialog_, &mainView_),
        goView_(goDialog_, &mainView_),
        wizard_(CorrectorD2xx(), *this) {
    main_ = mainView_.Handle(&frmMain_);
    // Title-bar icons: system menu and context help.
    SetWindowLongPtrW(main_, GWL_EXSTYLE, GetWindowLongPtrW(main_, GWL_EXSTYLE) | WS_EX_CONTEXTHELP);
    SetWindowPos(main_, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    LayOut();
    Wire();

    frmAbout_.FormCreate(SystemVersionApiW(), OwnPath());
  }

  void Run() {
    mainView_.Show();
    RunMessageLoop();
  }

  // WizardUi
  void ErrorMessage(const std::string& text) override {
    MessageBoxW(main_, W(Utf16(text)), L"Ошибка", MB_ICONWARNING);
  }
  void SimpleMessage(const std::string& text) override {
    MessageBoxW(main_, W(Utf16(text)), L"IdFixer", MB_OK);
  }
  bool ConfirmWarning(const std::string& text) override {
    return MessageBoxW(main_, W(Utf16(text)), L"Предупреждение", MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) ==
           IDYES;
  }
  RoleAnswer AskRole() override {
    CenterOn(roleView_, main_);
    switch (roleView_.ShowModal()) {
      case mrOk:
        return RoleAnswer::K12;
      case mrYes:
        return RoleAnswer::L12;
      default:
        return RoleAnswer::Cancel;
    }
  }
  FollowUpAnswer AskFollowUp() override {
    CenterOn(goView_, main_);
    return goView_.ShowModal() == mrOk ? FollowUpAnswer::ToStart : FollowUpAnswer::Quit;
  }
  void BeginWait() override {
    if (waitDepth_++ != 0) return;
    savedCursor_ = SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));  // IDC_WAIT
    EnableControls(false);
  }
  void EndWait() override {
    if (--waitDepth_ != 0) return;
    EnableControls(true);
    SetCursor(savedCursor_ ? savedCursor_ : LoadCursorW(nullptr, MAKEINTRESOURCEW(32512)));
  }
  FT_STATUS RunDevice(const std::function<FT_STATUS()>& work) override {
    DeviceWork w{&work, FT_OTHER_ERROR};
    HANDLE thread = CreateThread(nullptr, 0, &DeviceWork::Run, &w, 0, nullptr);
    if (!thread) return work();  // no thread to be had: the old way, on this one
    bool quit = false;
    int exitCode = 0;
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
          quit = true;
          exitCode = static_cast<int>(msg.wParam);
          continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    CloseHandle(thread);
    if (quit) PostQuitMessage(exitCode);  // for the main loop, once the device is done
    return w.status;
  }
  bool CloseRequested() override { return closeRequested_; }
  void SetStatus(int panel, const std::string& text) override {
    frmMain_.sbrStatus->Panels()->Panel(panel)->SetText(Utf16(text));
  }
  void ShowPage(Page page) override { frmMain_.pgcMain->SetActivePageIndex(static_cast<int>(page)); }
  void SetRows(DeviceList list, const std::vector<DeviceRow>& rows) override {
    HWND lv = ListHandle(list);
    SendMessageW(lv, WM_SETREDRAW, FALSE, 0);
    ListView_DeleteAllItems(lv);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::vector<std::u16string> cells{Utf16(rows[i].description), Utf16(rows[i].serialText)};
      if (list == DeviceList::All) {
        cells.push_back(HexId16(rows[i].id.PID));
        cells.push_back(HexId16(rows[i].id.SPID));
      }
      LVITEMW item{};
      item.mask = LVIF_TEXT;
      item.iItem = static_cast<int>(i);
      item.pszText = const_cast<wchar_t*>(W(cells[0]));
      const int at = static_cast<int>(SendMessageW(lv, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
      for (std::size_t c = 1; c < cells.size(); ++c) {
        LVITEMW sub{};
        sub.iSubItem = static_cast<int>(c);
        sub.pszText = const_cast<wchar_t*>(W(cells[c]));
        SendMessageW(lv, LVM_SETITEMTEXTW, static_cast<WPARAM>(at), reinterpret_cast<LPARAM>(&sub));
      }
    }
    SendMessageW(lv, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(lv, nullptr, TRUE);
  }
  std::vector<int> SelectedRows(DeviceList list) override {
    HWND lv = ListHandle(list);
    std::vector<int> rows;
    for (int i = ListView_GetNextItem(lv, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(lv, i, LVNI_SELECTED))
      rows.push_back(i);
    return rows;
  }
  void SelectFirstRow(DeviceList list) override {
    HWND lv = ListHandle(list);
    ListView_SetItemState(lv, 0, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    SetFocus(lv);
  }
  void CloseMain() override { PostMessageW(main_, WM_CLOSE, 0, 0); }

 private:
  HWND ListHandle(DeviceList list) {
    switch (list) {
      case DeviceList::Old:
        return mainView_.Handle(frmMain_.lvDevicesOld);
      case DeviceList::New:
        return mainView_.Handle(frmMain_.lvDevicesNew);
      default:
        return mainView_.Handle(frmMain_.lvAllDevices);
    }
  }

  // During a batch the pages' controls and the menu take no input; the
  // window itself stays enabled, so it can still be asked to close.
  void EnableControls(bool enable) {
    EnableWindow(mainView_.Handle(frmMain_.pgcMain), enable);
    for (TBitBtn* b : {frmMain_.btnUpdateOld, frmMain_.btnUpdateNew})  // greyed, as a user sees it
      EnableWindow(mainView_.Handle(b), enable);
    HMENU menu = GetMenu(main_);
    for (int i = 0; menu && i < GetMenuItemCount(menu); ++i)
      EnableMenuItem(menu, static_cast<UINT>(i), MF_BYPOSITION | (enable ? MF_ENABLED : MF_GRAYED));
    if (menu) DrawMenuBar(main_);
  }

  // The page control fills the client area above the status bar, whose
  // height the system decides; the lists follow their sheets' edges.
  void LayOut() {
    HWND sbr = mainView_.Handle(frmMain_.sbrStatus);
    SendMessageW(sbr, WM_SIZE, 0, 0);  // docks again at the bottom of the final client area
    RECT sb{};
    GetWindowRect(sbr, &sb);
    const int statusHeight = Units(mainView_, sb.bottom - sb.top);
    frmMain_.pgcMain->SetBounds(0, 0, frmMain_.ClientWidth(), frmMain_.ClientHeight() - statusHeight);
    frmMain_.AlignLists();
  }

  void Wire() {
    TfrmMain& f = frmMain_;
    f.OnShow = [this](TObject*) {
      frmMain_.pgcMain->SetTabsVisible(false);
      frmMain_.AlignLists();  // the sheets grew into the tab row
      wizard_.FormShow();
    };
    f.OnClose = [this](TObject*) {
      if (waitDepth_ > 0)
        closeRequested_ = true;  // the batch stops after the device in hand
      else
        ApplicationTerminate(0);
    };
    // Between a batch's steps this thread handles messages. A click or a
    // command that reaches a handler then (posted by another program, past
    // the greyed controls) is dropped: nothing else may scan, touch the
    // driver or change the lists while the batch runs.
    const auto whenIdle = [this](void (Wizard::*handler)()) {
      return [this, handler](TObject*) {
        if (waitDepth_ == 0) (wizard_.*handler)();
      };
    };
    f.pgcMain->OnChange = whenIdle(&Wizard::pgcMainChange);
    f.miFileExit->OnClick = [this](TObject*) { PostMessageW(main_, WM_CLOSE, 0, 0); };
    f.miDeviceRefresh->OnClick = whenIdle(&Wizard::miDeviceRefreshClick);
    f.miKL12_restore->OnClick = whenIdle(&Wizard::miKL12_restoreClick);
    f.miHelpAbout->OnClick = [this](TObject*) {
      if (waitDepth_ > 0) return;
      CenterOn(aboutView_, main_);
      aboutView_.ShowModal();
    };
    f.btnOldToNew->OnClick = whenIdle(&Wizard::btnOldToNewClick);
    f.btnNewToOld->OnClick = whenIdle(&Wizard::btnNewToOldClick);
    f.btnUpdateOld->OnClick = whenIdle(&Wizard::btnUpdateOldClick);
    f.btnUpdateNew->OnClick = whenIdle(&Wizard::btnUpdateNewClick);

    // The hourglass holds over the window while a batch runs.
    mainView_.OnMessage(WM_SETCURSOR, [this](WPARAM wp, LPARAM lp) -> LRESULT {
      if (waitDepth_ > 0) {
        SetCursor(LoadCursorW(nullptr, MAKEINTRESOURCEW(32514)));
        return TRUE;
      }
      return DefWindowProcW(main_, WM_SETCURSOR, wp, lp);
    });
    // Menu hints in the status bar while the menu is open; the panels come
    // back when it closes.
    for (TMenuItem* item : {f.miFileExit, f.miDeviceRefresh, f.miKL12_restore, f.miHelpAbout})
      if (!item->Hint().empty()) hints_[mainView_.CommandId(item)] = item->Hint();
    mainView_.OnMessage(WM_MENUSELECT, [this](WPARAM wp, LPARAM lp) -> LRESULT {
      std::u16string hint;
      const UINT flags = HIWORD(wp);
      if (flags & MF_POPUP) {
        TMenuItem* root = frmMain_.MainMenu1->Items();
        const int index = LOWORD(wp);
        if (reinterpret_cast<HMENU>(lp) == GetMenu(main_) && index < root->Count())
          hint = root->Items(index)->Hint();
      } else if (auto it = hints_.find(LOWORD(wp)); it != hints_.end()) {
        hint = it->second;
      }
      HWND sbr = mainView_.Handle(frmMain_.sbrStatus);
      SendMessageW(sbr, SB_SIMPLE, TRUE, 0);
      SendMessageW(sbr, SB_SETTEXTW, SB_SIMPLEID, reinterpret_cast<LPARAM>(W(hint)));
      return 0;
    });
    mainView_.OnMessage(WM_EXITMENULOOP, [this](WPARAM, LPARAM) -> LRESULT {
      SendMessageW(mainView_.Handle(frmMain_.sbrStatus), SB_SIMPLE, FALSE, 0);
      return 0;
    });
  }

  TfrmMain frmMain_;
  TfrmAbout frmAbout_;
  TSelectTypeDialog roleDialog_;
  TSelectGoDialog goDialog_;
  TWinView mainView_;
  TWinView aboutView_, roleView_, goView_;
  Wizard wizard_;
  HWND main_ = nullptr;
  int waitDepth_ = 0;
  bool closeRequested_ = false;
  HCURSOR savedCursor_ = nullptr;
  std::map<UINT, std::u16string> hints_;
};

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  // Run from Downloads or a USB stick: nothing of that folder but the driver.
  SearchDllsInSystem32Only();
  Corrector corrector;
  corrector.Run();
  return 0;
}
