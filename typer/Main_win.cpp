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
constexpr UINT_PTR kSessionRetryTimer = 2;
constexpr UINT kSessionRetryMs = 1000;
constexpr UINT kWmWtsSessionChange = 0x02B1;
// Posted by the wait for the session services (the message only asks for
// another attempt, whoever posts it).
constexpr UINT kWmSessionServicesReady = WM_APP + 1;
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
using QuerySessionFn = BOOL(WINAPI*)(HANDLE, DWORD, int, LPWSTR*, DWORD*);
using FreeMemoryFn = void(WINAPI*)(PVOID);

// WTS_INFO_CLASS values and the head of WTSINFOEXW with its level 1 (not in
// every header set).
constexpr int kWtsClientProtocolType = 16;
constexpr int kWtsSessionInfoEx = 25;
constexpr DWORD kCurrentSession = static_cast<DWORD>(-1);
struct WtsInfoExHead {
  DWORD Level;
  struct alignas(8) {
    ULONG SessionId;
    INT SessionState;
    LONG SessionFlags;
  } Data;
};

// One item of this session's information, copied out of the library's buffer, which is freed.
template <class T>
bool QuerySession(int infoClass, T& out) {
  auto query = Wtsapi<QuerySessionFn>("WTSQuerySessionInformationW");
  auto free = Wtsapi<FreeMemoryFn>("WTSFreeMemory");
  if (!query || !free) return false;
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  if (!query(nullptr /* this server */, kCurrentSession, infoClass, &buffer, &bytes) || !buffer) return false;
  const bool ok = bytes >= sizeof(T);
  if (ok) std::memcpy(&out, buffer, sizeof(T));
  free(buffer);
  return ok;
}

// Windows 7 and Server 2008 R2 are 6.1, the last before 6.2.
bool BeforeWindows8() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = 6;
  v.dwMinorVersion = 2;
  DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  return !VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION, mask);
}

// The session as Windows reports it now: the console's session, the remote
// protocol, the lock flag of its extended information.
class SystemSessionProbe final : public SessionProbe {
 public:
  SessionFacts Read() override {
    SessionFacts f;
    DWORD own = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &own)) return f;
    f.known = true;
    f.atConsole = WTSGetActiveConsoleSessionId() == own;
    USHORT protocol = 0;  // 0: the console
    if (QuerySession(kWtsClientProtocolType, protocol)) f.remote = protocol != 0;
    WtsInfoExHead info{};
    if (QuerySession(kWtsSessionInfoEx, info) && info.Level == 1)
      f.locked = LockedFromSessionFlags(info.Data.SessionFlags, BeforeWindows8());
    return f;
  }
};

// Until the session services have started at logon, the registration fails:
// they set this event once they have (WTSRegisterSessionNotification's page).
// Where it cannot be waited for, a timer tries again.
class SystemSessionRegistrar final : public SessionRegistrar {
 public:
  explicit SystemSessionRegistrar(HWND window) : window_(window) {}
  ~SystemSessionRegistrar() override { StopWaiting(); }

  bool Register() override {
    auto reg = Wtsapi<RegisterSessionFn>("WTSRegisterSessionNotification");
    return reg && reg(window_, kNotifyForThisSession) != 0;
  }
  void Unregister() override {
    StopWaiting();
    if (auto unreg = Wtsapi<UnregisterSessionFn>("WTSUnRegisterSessionNotification")) unreg(window_);
  }
  void WaitForServices() override {
    StopWaiting();
    ready_ = OpenEventW(SYNCHRONIZE, FALSE, L"Global\\TermSrvReadyEvent");
    // Set already (or not there): waiting on it would try again at once.
    if (ready_ && WaitForSingleObject(ready_, 0) == WAIT_TIMEOUT &&
        RegisterWaitForSingleObject(&wait_, ready_, &SystemSessionRegistrar::Ready, window_, INFINITE,
                                    WT_EXECUTEONLYONCE)) {
      return;
    }
    wait_ = nullptr;
    SetTimer(window_, kSessionRetryTimer, kSessionRetryMs, nullptr);
  }
  void StopWaiting() {
    KillTimer(window_, kSessionRetryTimer);
    if (wait_) UnregisterWaitEx(wait_, INVALID_HANDLE_VALUE);  // the callback has run or never will
    wait_ = nullptr;
    if (ready_) CloseHandle(ready_);
    ready_ = nullptr;
  }

 private:
  static void CALLBACK Ready(PVOID window, BOOLEAN) {
    PostMessageW(static_cast<HWND>(window), kWmSessionServicesReady, 0, 0);
  }

  HWND window_;
  HANDLE ready_ = nullptr;
  HANDLE wait_ = nullptr;
};

UINT SystemDpi() {
  using DpiFn = UINT(WINAPI*)();
  static auto forSystem = reinterpret_cast<DpiFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForSystem")));
  return forSystem ? forSystem() : 0;
}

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

void TTyperApp::LoadTrayIcons() {
  // The notification area shows small icons at the DPI the program runs at.
  const int size = forms::MetricAtDpi(SM_CXSMICON, SystemDpi());
  if (size == iconSize_ && icon_) return;
  for (HICON* icon : {&icon_, &warnIcon_}) {
    if (*icon) DestroyIcon(*icon);
  }
  icon_ = forms::IconOfSize(L"MAINICON", size);
  warnIcon_ = forms::IconOfSize(L"WARNICON", size);
  iconSize_ = size;
}

TTyperApp::TTyperApp() {
  LoadTrayIcons();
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

TTyperApp::~TTyperApp() {
  MainDestroy();
  for (HICON icon : {icon_, warnIcon_}) {
    if (icon) DestroyIcon(icon);
  }
}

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
  // the session the user is at; back here, it is taken up again. What the
  // notification says is not taken on trust (any program on the desktop
  // can post one): the session's state is read from Windows.
  mainView_->OnMessage(kWmWtsSessionChange, [this](WPARAM, LPARAM) -> LRESULT {
    SessionMayHaveChanged();
    return 0;
  });
  mainView_->OnMessage(kWmSessionServicesReady, [this](WPARAM, LPARAM) -> LRESULT {
    if (!destroyed_ && sessionNotes_ && sessionNotes_->OnServicesReady()) SessionMayHaveChanged();
    return 0;
  });
  mainView_->OnMessage(WM_TIMER, [this](WPARAM wp, LPARAM) -> LRESULT {
    if (destroyed_) return 0;
    if (wp == kTrayRetryTimer) tray_.OnRetryTimer();
    if (wp == kSessionRetryTimer) {
      KillTimer(mainView_->Handle(&main_), kSessionRetryTimer);
      if (sessionNotes_ && sessionNotes_->OnServicesReady()) SessionMayHaveChanged();
    }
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
  // Run elevated, the typer lets this one message through from the user's
  // unelevated second copy. A message that could not be registered is no
  // message at all (0 would stand for WM_NULL).
  if (const UINT show = ShowSettingsMessage()) {
    ChangeWindowMessageFilterEx(h, show, MSGFLT_ALLOW, nullptr);
    mainView_->OnMessage(show, [this](WPARAM, LPARAM) -> LRESULT {
      if (!destroyed_) SettingsCommand();
      return 0;
    });
  }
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
    // Also while paused (the session locked): the icon would be lost for
    // the rest of the session.
    mainView_->OnMessage(taskbarCreated_, [this](WPARAM, LPARAM) -> LRESULT {
      if (destroyed_) return 0;
      LoadTrayIcons();  // the taskbar comes back after a change of DPI too
      tray_.OnTaskbarCreated();
      return 0;
    });
  }

  static DriverPresence presence;
  static SystemSessionProbe sessionProbe;
  session_ = std::make_unique<TReaderSession>(SystemZxx12(), SystemZxd25(), WindowPoster(), SystemSleeper(),
                                              &SystemForeground(), presence, sessionProbe);
  if (session_->Start(reinterpret_cast<uintptr_t>(h))) {
    main_.rt = Thread();
    registrar_ = std::make_unique<SystemSessionRegistrar>(h);
    sessionNotes_ = std::make_unique<TSessionNotes>(*registrar_);
    sessionNotes_->Start();
    // A change between the start's reading and the registration is not
    // notified: read once more.
    session_->SessionChanged();
    main_.rt = Thread();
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
  if (sessionNotes_) sessionNotes_->Stop();
  sessionNotes_.reset();
  registrar_.reset();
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
  const TrayLook look = TrayLookFor(!Thread() || Thread()->ReaderConnected(), tray_.LastCardDropped());
  nid.hIcon = look.warning && warnIcon_ ? warnIcon_ : icon_;
  if (look.tip == TrayTip::Normal) {
    std::memcpy(nid.szTip, kTrayTip, sizeof kTrayTip);
  } else {
    const std::u16string tip =
        LoadResString(look.tip == TrayTip::NoReader ? &rsNoReaderTip : &rsCardNotTypedTip)
            .substr(0, std::size(nid.szTip) - 1);
    std::copy(tip.begin(), tip.end(), nid.szTip);
  }
  return Shell_NotifyIconW(op, &nid) != FALSE;
}

void TTyperApp::SessionMayHaveChanged() {
  if (destroyed_ || !session_) return;
  session_->SessionChanged();
  main_.rt = Thread();
  tray_.Update();
}

void TTyperApp::CardNotTyped() {
  // The icon and its tip say so until the next card is typed: a balloon is
  // a notification, which Windows may keep back.
  tray_.CardDropped();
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
  const CardOutcome outcome =
      HandleCardCode(wParam, Thread(), CurrentSettings(), main_.FActive, typer, verdict);
  if (outcome == CardOutcome::NotTyped) {
    // The thread beeped for it as for any card read: now the reader says it was dropped.
    if (Thread()) Thread()->SignalDropped();
    CardNotTyped();
  } else if (outcome == CardOutcome::Done && main_.FActive) {
    tray_.CardTyped();
  }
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
