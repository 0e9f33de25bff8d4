#include "Main_win.h"

#include <dbt.h>
#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "CardCodeHandler.h"
#include "KeyTyper.h"
#include "ProgramPath_win.h"
#include "ReaderOpen.h"
#include "ResStrings.h"
#include "Settings.h"

namespace {

// The full record of the 64-bit platform; the tray takes nothing newer.
constexpr DWORD kNotifyIconDataSize = 976;
#ifdef _WIN64
static_assert(sizeof(NOTIFYICONDATAW) == kNotifyIconDataSize);
#endif
constexpr UINT kTrayFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
constexpr wchar_t kTrayTip[] = L"Numtyper for ZX-x12/D25";
constexpr UINT_PTR kTrayRetryTimer = 1;
constexpr UINT kWmWtsSessionChange = 0x02B1;
// The settings file's folder changed (SettingsWatch).
constexpr UINT kWmSettingsFile = 0x0410;
constexpr DWORD kNotifyForThisSession = 0;

// wtsapi32 is not among the DLLs Windows always takes from System32: loaded
// from there by name, never from the program's folder.
template <class Fn>
Fn Wtsapi(const char* name) {
  static HMODULE dll = LoadLibraryExW(L"wtsapi32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  return dll ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name))) : nullptr;
}
using RegisterSessionFn = BOOL(WINAPI*)(HWND, DWORD);
using UnregisterSessionFn = BOOL(WINAPI*)(HWND);

std::u16string WithExtension(const std::u16string& path, const std::u16string& ext) {
  const size_t slash = path.find_last_of(u"\\/");
  const size_t dot = path.find_last_of(u'.');
  if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash)) return path + ext;
  return path.substr(0, dot) + ext;
}

std::u16string LocaleDisplayName(uint32_t lcid) {
  wchar_t name[128] = {};
  if (GetLocaleInfoW(lcid, LOCALE_SLANGUAGE, name, 128) <= 0) return {};
  return reinterpret_cast<const char16_t*>(name);
}

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The ftd2xx.dll our reader library loaded: it counts the attached devices,
// also one another process holds, which no listing of readers shows.
class DriverPresence final : public DevicePresence {
 public:
  bool AnyDevice() override {
    using ListDevicesFn = ULONG(WINAPI*)(void*, void*, DWORD);
    HMODULE driver = GetModuleHandleW(L"ftd2xx.dll");
    auto list = driver ? reinterpret_cast<ListDevicesFn>(
                             reinterpret_cast<void*>(GetProcAddress(driver, "FT_ListDevices")))
                       : nullptr;
    DWORD count = 0;
    return list && list(&count, nullptr, 0x80000000u /* number only */) == 0 && count > 0;
  }
};

}  // namespace

UINT ShowSettingsMessage() {
  static const UINT message = RegisterWindowMessageW(L"ZX-KWG40.ShowSettings");
  return message;
}

void TTyperApp::Shell::StartRetryTimer() {
  SetTimer(app_.mainView_->Handle(&app_.main_), kTrayRetryTimer, TTrayIcon::kRetryMs, nullptr);
}

void TTyperApp::Shell::StopRetryTimer() { KillTimer(app_.mainView_->Handle(&app_.main_), kTrayRetryTimer); }

TTyperApp::TTyperApp() {
  icon_ =
      static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON,
                                    GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  // 1. The main window: settings, reader, thread, tray icon.
  mainView_ = std::make_unique<TWinView>(main_);
  MainCreate();

  // 2. The about box, filled once.
  aboutView_ = std::make_unique<TWinView>(about_, mainView_.get());
  // A closed dialog hands the activation back to where the user was typing.
  auto userWindow = [this] { return userWindow_.Last(); };
  aboutView_->ReturnTo = userWindow;
  about_.ShowVersion(OwnVersionTexts());

  // 3. The settings dialog: its creation loads the language and translates all three.
  const std::wstring program = ProgramPath();
  settings_.LanguageFile = WithExtension(std::u16string(program.begin(), program.end()), u".lc3");
  settings_.LanguageName = LocaleDisplayName;
  settingsView_ = std::make_unique<TWinView>(settings_, mainView_.get());
  settingsView_->ReturnTo = userWindow;
}

TTyperApp::~TTyperApp() { MainDestroy(); }

void TTyperApp::MainCreate() {
  HWND h = mainView_->Handle(&main_);
  main_.FActive = true;
  LoadSettings();

  main_.ItemSettings->OnClick = [this](TObject*) { SettingsCommand(); };
  main_.ItemActive->OnClick = [this](TObject*) { main_.ToggleActive(); };
  main_.ItemAbout->OnClick = [this](TObject*) { ShowAbout(); };
  main_.ItemExit->OnClick = [](TObject*) { ApplicationTerminate(); };
  // WM_CLOSE from outside (an uninstaller) ends the program the orderly way.
  main_.OnClose = [](TObject*) { ApplicationTerminate(); };
  mainView_->OnMessage(WM_CARDCODE, [this](WPARAM wp, LPARAM) { return CardCode(wp); });
  mainView_->OnMessage(kWmTrayIcon, [this](WPARAM, LPARAM lp) { return TrayNotification(lp); });
  // The session ends: the orderly end now, as Windows may not come back to
  // the message loop; if it does, the loop ends too.
  mainView_->OnMessage(WM_ENDSESSION, [this](WPARAM wp, LPARAM) -> LRESULT {
    if (wp) {
      MainDestroy(true);
      ApplicationTerminate();
    }
    return 0;
  });
  // The polling thread lost its reader or has it back: the tray tip says which.
  mainView_->OnMessage(WM_READERSTATE, [this](WPARAM, LPARAM) -> LRESULT {
    if (!destroyed_ && Thread()) tray_.Update();
    return 0;
  });
  mainView_->OnMessage(WM_CARDREFUSED, [this](WPARAM, LPARAM) -> LRESULT {
    if (!destroyed_) CardNotTyped();
    return 0;
  });
  // Locked, switched away or taken over remotely: the reader is let go for
  // the session the user is at; back here, it is taken up again.
  mainView_->OnMessage(kWmWtsSessionChange, [this](WPARAM wp, LPARAM) -> LRESULT {
    if (destroyed_ || !session_) return 0;
    session_->SessionChanged(static_cast<uint32_t>(wp));
    main_.rt = Thread();
    tray_.Update();
    return 0;
  });
  mainView_->OnMessage(WM_TIMER, [this](WPARAM wp, LPARAM) -> LRESULT {
    if (wp == kTrayRetryTimer && !destroyed_) tray_.OnRetryTimer();
    return 0;
  });
  // A new settings file (a site's, rolled out): its values apply at once,
  // the language too.
  mainView_->OnMessage(kWmSettingsFile, [this](WPARAM, LPARAM) -> LRESULT {
    if (destroyed_) return 0;
    const int32_t language = CurrentSettings().LANGUAGE;
    if (RefreshSettings() && CurrentSettings().LANGUAGE != language) settings_.LanguageChanged();
    return 0;
  });
  settingsWatch_ = std::make_unique<SettingsWatch>(h, kWmSettingsFile);
  // A second copy was started: it ended, and the user wants the settings.
  mainView_->OnMessage(ShowSettingsMessage(), [this](WPARAM, LPARAM) -> LRESULT {
    if (!destroyed_) SettingsCommand();
    return 0;
  });
  // Windows tells every top-level window, our hidden one too, when devices
  // come or go: the time to look for a lost reader.
  mainView_->OnMessage(WM_DEVICECHANGE, [this](WPARAM wp, LPARAM) -> LRESULT {
    if ((wp == DBT_DEVNODES_CHANGED || wp == DBT_DEVICEARRIVAL) && !destroyed_ && Thread())
      Thread()->DeviceChanged();
    return TRUE;
  });
  // The tip "no reader connected" is a resource string: in the new language
  // as soon as the language changes.
  main_.OnTranslated = [this] {
    if (!destroyed_ && Thread()) tray_.Update();
  };
  // A restarted taskbar has forgotten our icon. Run elevated, the typer
  // would not be sent the message by the shell unless it lets it through.
  taskbarCreated_ = RegisterWindowMessageW(L"TaskbarCreated");
  if (taskbarCreated_) {
    ChangeWindowMessageFilterEx(h, taskbarCreated_, MSGFLT_ALLOW, nullptr);
    mainView_->OnMessage(taskbarCreated_, [this](WPARAM, LPARAM) -> LRESULT {
      if (!destroyed_ && Thread()) tray_.OnTaskbarCreated();
      return 0;
    });
  }

  static DriverPresence presence;
  session_ = std::make_unique<TReaderSession>(SystemZxx12(), SystemZxd25(), WindowPoster(), SystemSleeper(),
                                              &SystemForeground(), presence);
  if (session_->Start(reinterpret_cast<uintptr_t>(h))) {
    main_.rt = Thread();
    if (auto reg = Wtsapi<RegisterSessionFn>("WTSRegisterSessionNotification"))
      sessionNotes_ = reg(h, kNotifyForThisSession) != 0;
    tray_.Show();
    return;  // the main window stays hidden
  }
  // No language is loaded yet: always the built-in texts.
  MessageBoxW(h, W(LoadResString(&rsNoReader)), W(LoadResString(&rsOpenError)), MB_OK);
  ApplicationTerminate();
}

void TTyperApp::MainDestroy(bool sessionEnds) {
  if (destroyed_) return;
  destroyed_ = true;
  settingsWatch_.reset();
  if (sessionEnds) {
    SaveSettingsQuietly();
  } else {
    SaveSettings();
  }
  if (sessionNotes_) {
    if (auto unreg = Wtsapi<UnregisterSessionFn>("WTSUnRegisterSessionNotification"))
      unreg(mainView_->Handle(&main_));
    sessionNotes_ = false;
  }
  main_.rt = nullptr;
  if (session_) session_->Stop();  // at most the cycle under way
  tray_.Hide();
}

bool TTyperApp::Ic(int n) {
  DWORD op;
  switch (n) {
    case 1:
      op = NIM_ADD;
      break;
    case 2:
      op = NIM_DELETE;
      break;
    case 3:
      op = NIM_MODIFY;
      break;
    default:
      return false;
  }
  NOTIFYICONDATAW nid{};
  nid.cbSize = kNotifyIconDataSize;
  nid.hWnd = mainView_->Handle(&main_);
  nid.uID = 1;
  nid.uFlags = kTrayFlags;
  nid.uCallbackMessage = kWmTrayIcon;
  nid.hIcon = icon_;
  if (!Thread() || Thread()->ReaderConnected()) {
    std::memcpy(nid.szTip, kTrayTip, sizeof kTrayTip);
  } else {
    const std::u16string tip = LoadResString(&rsNoReaderTip).substr(0, std::size(nid.szTip) - 1);
    std::copy(tip.begin(), tip.end(), nid.szTip);
  }
  return Shell_NotifyIconW(op, &nid) != FALSE;
}

void TTyperApp::CardNotTyped() {
  if (!tray_.Shown()) return;
  NOTIFYICONDATAW nid{};
  nid.cbSize = kNotifyIconDataSize;
  nid.hWnd = mainView_->Handle(&main_);
  nid.uID = 1;
  nid.uFlags = NIF_INFO;
  nid.dwInfoFlags = NIIF_WARNING;
  std::memcpy(nid.szInfoTitle, kTrayTip, sizeof kTrayTip);
  const std::u16string text = LoadResString(&rsCardNotTyped).substr(0, std::size(nid.szInfo) - 1);
  std::copy(text.begin(), text.end(), nid.szInfo);
  Shell_NotifyIconW(NIM_MODIFY, &nid);
}

LRESULT TTyperApp::TrayNotification(LPARAM lParam) {
  POINT pt{};
  GetCursorPos(&pt);
  HWND h = mainView_->Handle(&main_);
  const HWND before = GetForegroundWindow();
  // Where the user was before the click, should the foreground hook have missed it.
  userWindow_.Note(before);
  switch (static_cast<UINT>(lParam)) {
    case WM_LBUTTONUP:
      SettingsCommand();
      ReturnActivation(before);
      break;
    case WM_RBUTTONUP:
      SetForegroundWindow(h);
      mainView_->Popup(*main_.PopupMenu, pt.x, pt.y);  // the chosen command has run
      PostMessageW(h, WM_NULL, 0, 0);
      ReturnActivation(before);
      break;
    default:
      break;
  }
  return 0;
}

bool TTyperApp::ShownDialog(HWND h) const {
  for (TWinView* v : {settingsView_.get(), aboutView_.get()}) {
    if (h && v && h == v->Handle(&v->Form()) && IsWindowVisible(h)) return true;
  }
  return false;
}

// The menu made the hidden main window the foreground, and the click may have
// made the taskbar it: unless a dialog of ours is in front now or the user has
// gone elsewhere, the activation goes back to where the user was, or the next
// card is typed into a window that takes no keys.
void TTyperApp::ReturnActivation(HWND before) {
  const HWND now = GetForegroundWindow();
  if (ShownDialog(now)) return;
  if (now && !TUserWindowTracker::OursOrTaskbar(now)) return;
  const HWND back = ShownDialog(before) ? before : userWindow_.Last();
  if (back) SetForegroundWindow(back);
}

LRESULT TTyperApp::CardCode(WPARAM wParam) {
  static KeyTyper typer(SystemScanCodes(), SystemKeySink());
  // Judged again now: the user may have moved since the thread read the card.
  const KeysVerdict verdict = Thread() ? SystemForeground().Verdict() : KeysVerdict::Type;
  if (HandleCardCode(wParam, Thread(), CurrentSettings(), main_.FActive, typer, verdict) ==
      CardOutcome::NotTyped)
    CardNotTyped();
  return 0;
}

bool TTyperApp::FrontOpenDialog() {
  for (TWinView* v : {settingsView_.get(), aboutView_.get()}) {
    if (v && v->Modal()) {
      SetForegroundWindow(v->Handle(&v->Form()));
      return true;
    }
  }
  return false;
}

void TTyperApp::SettingsCommand() {
  if (settings_.Visible()) return;
  if (FrontOpenDialog()) return;
  const TyperSettings shown = CurrentSettings();
  settings_.LoadControls(shown);
  if (settingsView_->ShowModal() != mrOk) return;
  TyperSettings edited = shown;
  settings_.StoreControls(edited);
  // What the user changed here, over the settings now in force: those have
  // the language the dialog may have changed, and a new settings file's
  // values taken while it was open.
  SetCurrentSettings(WithChanges(CurrentSettings(), shown, edited));
  SaveSettings();
}

void TTyperApp::ShowAbout() {
  if (about_.Visible()) return;
  if (FrontOpenDialog()) return;
  aboutView_->ShowModal();
}

int TTyperApp::Run() { return RunMessageLoop(); }
