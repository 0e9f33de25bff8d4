// KWG40.exe as a user meets it: the real program under Wine with the
// simulated reader, driven through its window messages and menus, typing
// into a window of this test that has the keyboard focus.

#include <gtest/gtest.h>
#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <dbt.h>
#include <psapi.h>
#include <shellapi.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr UINT kWmTrayIcon = 0x0401;
// The tray menu's items in order, and their command identifiers: the form
// layer numbers menu items from 100.
enum TrayItem { kSettings, kActive, kAbout, kExit };
constexpr UINT kCmdSettings = 100, kCmdActive = 101, kCmdAbout = 102, kCmdExit = 103;
constexpr UINT kWmCardCode = 0x040D;

// System DLLs the typer could load from its folder, planted there by a test
// (bin/planted/): those it delay-loads, and uxtheme.dll, which the system's
// windowing loads by name. Each leaves "<name>.loaded" once loaded.
const wchar_t* const kPlanted[] = {L"comctl32.dll", L"dwmapi.dll", L"uxtheme.dll", L"winmm.dll"};

std::wstring OwnDir() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  return p.substr(0, p.find_last_of(L"\\/"));
}

std::wstring Text(HWND h) {
  wchar_t buf[512] = {};
  GetWindowTextW(h, buf, 512);
  return buf;
}

std::wstring ClassOf(HWND h) {
  wchar_t buf[64] = {};
  GetClassNameW(h, buf, 64);
  return buf;
}

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
  return s;
}

std::string ReadFile(const std::wstring& path) {
  std::ifstream f(std::filesystem::path(path), std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Pumps this test's messages (the focused window receives the keys) until
// done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs = 60000) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (done()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

// Windows takes the first DLL of a name its search finds, the program's
// folder first; Wine prefers its own copy of most system DLLs. For the
// program under test, and only for the planted names, Wine is told to do as
// Windows does, through its per-program overrides in the registry (the
// environment's WINEDLLOVERRIDES does not reach a program started from here).
class WindowsDllOrder {
 public:
  explicit WindowsDllOrder(const std::wstring& exe) : key_(L"Software\\Wine\\AppDefaults\\" + exe) {
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &k, nullptr) != ERROR_SUCCESS) {
      ADD_FAILURE() << "no DLL overrides for " << Narrow(exe);
      return;
    }
    static const wchar_t order[] = L"native,builtin";
    for (const wchar_t* f : kPlanted) {
      const std::wstring name(f, wcslen(f) - 4);  // without ".dll"
      RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
    }
    RegCloseKey(k);
  }
  ~WindowsDllOrder() { RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str()); }
  WindowsDllOrder(const WindowsDllOrder&) = delete;
  WindowsDllOrder& operator=(const WindowsDllOrder&) = delete;

 private:
  std::wstring key_;
};

// Wine's session library never reports a locked session. For the program
// under test alone, a double that does (bin/doubles/wtsapi32.dll) takes its
// place in the system folder, the one folder the typer loads it from; every
// other program keeps Wine's own (its placeholder file in the system folder
// stands for its built-in copy, which Wine prefers by default).
class LockableSession {
 public:
  explicit LockableSession(const std::wstring& lockFile) : key_(L"Software\\Wine\\AppDefaults\\KWG40.exe") {
    wchar_t sys[MAX_PATH] = {};
    GetSystemDirectoryW(sys, MAX_PATH);
    dll_ = std::wstring(sys) + L"\\wtsapi32.dll";
    saved_ = dll_ + L".kwg40-test";
    // Left by a run that did not end: the placeholder is saved already.
    if (GetFileAttributesW(saved_.c_str()) == INVALID_FILE_ATTRIBUTES &&
        !MoveFileW(dll_.c_str(), saved_.c_str()))
      ADD_FAILURE() << "Wine's wtsapi32.dll could not be set aside";
    if (!CopyFileW((OwnDir() + L"\\doubles\\wtsapi32.dll").c_str(), dll_.c_str(), FALSE))
      ADD_FAILURE() << "the session double could not be put in place";
    HKEY k = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, (key_ + L"\\DllOverrides").c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &k, nullptr) == ERROR_SUCCESS) {
      static const wchar_t order[] = L"native";
      RegSetValueExW(k, L"wtsapi32", 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
      RegCloseKey(k);
    }
    SetEnvironmentVariableW(L"ZXWTS_LOCKED_WHILE", lockFile.c_str());
  }
  ~LockableSession() {
    SetEnvironmentVariableW(L"ZXWTS_LOCKED_WHILE", nullptr);
    RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
    DeleteFileW(dll_.c_str());
    MoveFileW(saved_.c_str(), dll_.c_str());
  }
  LockableSession(const LockableSession&) = delete;
  LockableSession& operator=(const LockableSession&) = delete;

 private:
  std::wstring key_, dll_, saved_;
};

class Kwg40 : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t tmp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, tmp);
    static int run = 0;
    dir_ = std::wstring(tmp) + L"kwg40-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(++run);
    CreateDirectoryW(dir_.c_str(), nullptr);
    for (const wchar_t* f : {L"KWG40.exe", L"KWG40.lc3", L"ZXD25.dll", L"ZXx12.dll", L"ftd2xx.dll"}) {
      ASSERT_TRUE(CopyFileW((OwnDir() + L"\\" + f).c_str(), (dir_ + L"\\" + f).c_str(), FALSE)) << f;
    }
    // The window that has the keyboard focus: everything typed lands here.
    edit_ = CreateWindowExW(0, L"EDIT", L"", WS_OVERLAPPEDWINDOW | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN,
                            20, 20, 400, 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(edit_, nullptr);
    Focus();
  }

  void TearDown() override {
    if (pi_.hProcess) {
      if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(pi_.hProcess, 1);
      WaitForSingleObject(pi_.hProcess, 10000);
      CloseHandle(pi_.hProcess);
      CloseHandle(pi_.hThread);
    }
    DestroyWindow(edit_);
    for (const wchar_t* f :
         {L"KWG40.exe", L"KWG40.lc3", L"ZXD25.dll", L"ZXx12.dll", L"ftd2xx.dll", L"KWG40.set", L"sim.scn",
          L"sim.log", L"card.on", L"reader.on", L"other.on", L"locked.on"}) {
      DeleteFileW((dir_ + L"\\" + f).c_str());
    }
    for (const wchar_t* f : kPlanted) {
      DeleteFileW(File(f).c_str());
      DeleteFileW((File(f) + L".loaded").c_str());
    }
    RemoveDirectoryW(dir_.c_str());
  }

  // The test's window in front with the keyboard focus, asked again until it is.
  void Focus() {
    EXPECT_TRUE(WaitFor(
        [&] {
          if (GetForegroundWindow() != edit_) SetForegroundWindow(edit_);
          if (GetFocus() != edit_) SetFocus(edit_);
          return GetForegroundWindow() == edit_ && GetFocus() == edit_;
        },
        10000))
        << "the test's window never got the keyboard focus";
  }

  std::wstring File(const wchar_t* name) const { return dir_ + L"\\" + name; }

  void Write(const wchar_t* name, const std::string& text) {
    std::ofstream f(std::filesystem::path(File(name)), std::ios::binary);
    f << text;
  }

  // One reader with a Type A card that lies on it while card.on exists.
  std::string OneReader(const std::string& readerExtra = "") {
    const std::wstring w = File(L"card.on");
    std::string path(w.begin(), w.end());
    return "[device]\nmanufacturer = ZX\ndescription = ZX-D25 Reader\npid = 0xE3B5\n"
           "serial = E3 B5 05 0C 41 11 13 46\n" +
           readerExtra + "\n[card]\ntype = a\nuid = 04 A1 B2 C3\npresent_while = " + path + "\n";
  }

  void Start(const std::string& scenario, bool waitForReader = true) {
    Write(L"sim.scn", scenario);
    SetEnvironmentVariableW(L"ZXSIM_SCENARIO", File(L"sim.scn").c_str());
    SetEnvironmentVariableW(L"ZXSIM_LOG", File(L"sim.log").c_str());
    STARTUPINFOW si{sizeof si};
    std::wstring exe = File(L"KWG40.exe");
    ASSERT_TRUE(
        CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &pi_));
    ASSERT_TRUE(WaitFor([&] { return Main() != nullptr; })) << "no main window";
    if (waitForReader) {
      // The polling thread has talked to the reader.
      ASSERT_TRUE(WaitFor([&] { return Count("write") > 2; })) << Log();
    }
  }

  // The main window of the program under test: found as an uninstaller finds it.
  HWND Main() const {
    for (HWND h = nullptr; (h = FindWindowExW(nullptr, h, L"TfrmMain", L"Tappen")) != nullptr;) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (pid == pi_.dwProcessId) return h;
    }
    return nullptr;
  }

  // Visible top-level windows of the program of one class.
  std::vector<HWND> Windows(const std::wstring& cls) const {
    struct Find {
      DWORD pid;
      std::wstring cls;
      std::vector<HWND> found;
    } find{pi_.dwProcessId, cls, {}};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* f = reinterpret_cast<Find*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid == f->pid && IsWindowVisible(h) && ClassOf(h) == f->cls) f->found.push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
  }

  // Top-level windows of the program of one class, shown or not.
  std::vector<HWND> AllWindows(const std::wstring& cls) const {
    struct Find {
      DWORD pid;
      std::wstring cls;
      std::vector<HWND> found;
    } find{pi_.dwProcessId, cls, {}};
    EnumWindows(
        [](HWND h, LPARAM lp) -> BOOL {
          auto* f = reinterpret_cast<Find*>(lp);
          DWORD pid = 0;
          GetWindowThreadProcessId(h, &pid);
          if (pid == f->pid && ClassOf(h) == f->cls) f->found.push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
  }

  // The one shown dialog of a class, once it is there and in front: a dialog
  // is shown a moment before it is activated, and keys pressed in between
  // would go to the window before it.
  HWND Dialog(const wchar_t* cls) {
    EXPECT_TRUE(WaitFor([&] {
      std::vector<HWND> shown = Windows(cls);
      return shown.size() == 1 && GetForegroundWindow() == shown[0];
    })) << "no "
        << std::string(cls, cls + wcslen(cls)) << " in front";
    std::vector<HWND> shown = Windows(cls);
    return shown.empty() ? nullptr : shown[0];
  }

  // Every dialog of the typer, shown or hidden, takes input.
  void NoDialogDisabled() const {
    for (const wchar_t* cls : {L"TfrmSettings", L"TfrmAbout"}) {
      for (HWND h : AllWindows(cls)) EXPECT_TRUE(IsWindowEnabled(h)) << std::string(cls, cls + wcslen(cls));
    }
  }

  // A key pressed on the keyboard: it goes to the window in front.
  static void Press(BYTE vk) {
    keybd_event(vk, static_cast<BYTE>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)), 0, 0);
    keybd_event(vk, static_cast<BYTE>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)), KEYEVENTF_KEYUP, 0);
  }

  // The tip of our icon in Wine's stand-alone tray: its tooltip window
  // belongs to the tray's process, so the text is fetched through a buffer
  // in that process.
  std::wstring TrayTip() const {
    for (HWND tray = nullptr; (tray = FindWindowExW(nullptr, tray, L"__winex11_standalone_tray", nullptr));) {
      for (HWND icon = nullptr; (icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr));) {
        if (!IsWindowVisible(icon)) continue;
        // Each icon's tooltip is a popup owned by the tray window.
        for (HWND tip = nullptr; (tip = FindWindowExW(nullptr, tip, L"tooltips_class32", nullptr));) {
          if (GetWindow(tip, GW_OWNER) != tray && GetWindow(tip, GW_OWNER) != icon) continue;
          std::wstring text = ToolText(tip, icon);
          if (!text.empty()) return text;
        }
      }
    }
    return L"(no tray icon)";
  }

  static std::wstring ToolText(HWND tip, HWND icon) {
    DWORD pid = 0;
    GetWindowThreadProcessId(tip, &pid);
    HANDLE p = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, pid);
    if (!p) return L"(no access)";
    constexpr size_t kChars = 128;
    auto* remote = static_cast<BYTE*>(VirtualAllocEx(
        p, nullptr, sizeof(TTTOOLINFOW) + kChars * sizeof(wchar_t), MEM_COMMIT, PAGE_READWRITE));
    std::wstring text;
    if (remote) {
      TTTOOLINFOW ti{};
      ti.cbSize = sizeof ti;
      ti.uFlags = TTF_IDISHWND;
      ti.hwnd = icon;
      ti.uId = reinterpret_cast<UINT_PTR>(icon);
      ti.lpszText = reinterpret_cast<wchar_t*>(remote + sizeof ti);
      wchar_t buf[kChars] = {};
      WriteProcessMemory(p, remote, &ti, sizeof ti, nullptr);
      WriteProcessMemory(p, remote + sizeof ti, buf, sizeof buf, nullptr);
      DWORD_PTR r = 0;
      SendMessageTimeoutW(tip, TTM_GETTEXTW, kChars, reinterpret_cast<LPARAM>(remote), SMTO_NORMAL, 5000, &r);
      if (ReadProcessMemory(p, remote + sizeof ti, buf, sizeof buf, nullptr)) {
        buf[kChars - 1] = 0;
        text = buf;
      }
      VirtualFreeEx(p, remote, 0, MEM_RELEASE);
    }
    CloseHandle(p);
    return text;
  }

  // A child window of the program by its class and text.
  static HWND Child(HWND parent, const std::wstring& cls, const std::wstring& text) {
    struct Find {
      std::wstring cls, text;
      HWND found;
    } find{cls, text, nullptr};
    EnumChildWindows(
        parent,
        [](HWND h, LPARAM lp) -> BOOL {
          auto* f = reinterpret_cast<Find*>(lp);
          if (ClassOf(h) == f->cls && Text(h) == f->text) {
            f->found = h;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&find));
    return find.found;
  }

  // Icons in the notification area: under Wine without a desktop shell, each is
  // a small window of its own in Wine's stand-alone tray window.
  static int TrayIcons() {
    int n = 0;
    for (HWND tray = nullptr; (tray = FindWindowExW(nullptr, tray, L"__winex11_standalone_tray", nullptr));) {
      for (HWND icon = nullptr; (icon = FindWindowExW(tray, icon, L"__winex11_tray_icon", nullptr));) {
        n += IsWindowVisible(icon) ? 1 : 0;
      }
    }
    return n;
  }

  // The text of the checked radio button of a group.
  static std::wstring Checked(HWND group) {
    for (HWND r = GetWindow(group, GW_CHILD); r; r = GetWindow(r, GW_HWNDNEXT)) {
      if (SendMessageW(r, BM_GETCHECK, 0, 0) == BST_CHECKED) return Text(r);
    }
    return L"";
  }

  void LayCard() { Write(L"card.on", "on"); }
  void TakeCardOff() { DeleteFileW(File(L"card.on").c_str()); }
  // A card laid on arrives in the test's window, which is in front.
  void CardArrivesWhereTheUserWas() {
    LayCard();
    EXPECT_TRUE(WaitFor([&] { return Typed() == L"04A1B2"; }, 10000)) << "typed: " << Narrow(Typed());
    EXPECT_EQ(GetForegroundWindow(), edit_);
  }
  // The card taken off, and a few of the reader's cycles seen without it.
  void TakeCardOffAndLetTheReaderSeeIt() {
    TakeCardOff();
    const int cycles = Commands("20");
    ASSERT_TRUE(WaitFor([&] { return Commands("20") > cycles + 3; }));
  }

  // Regions of the program's own image that are writable and executable at
  // once, as another process sees them: "offset+size protection", or "" when
  // there are none. An image page made writable shows as EXECUTE_WRITECOPY
  // until the first write, EXECUTE_READWRITE after it.
  std::string WritableCode() const {
    HMODULE exe = nullptr;
    DWORD needed = 0;
    MODULEINFO image{};
    if (!EnumProcessModules(pi_.hProcess, &exe, sizeof exe, &needed) || !exe ||
        !GetModuleInformation(pi_.hProcess, exe, &image, sizeof image)) {
      return "(the program's image cannot be found)";
    }
    auto* const base = static_cast<BYTE*>(image.lpBaseOfDll);
    std::string found;
    for (BYTE* at = base; at < base + image.SizeOfImage;) {
      MEMORY_BASIC_INFORMATION m{};
      if (!VirtualQueryEx(pi_.hProcess, at, &m, sizeof m)) return "(the image cannot be walked)";
      if (m.State == MEM_COMMIT && (m.Protect & (PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY))) {
        char line[64];
        std::snprintf(line, sizeof line, "%#llx+%#llx %#lx ",
                      static_cast<unsigned long long>(static_cast<BYTE*>(m.BaseAddress) - base),
                      static_cast<unsigned long long>(m.RegionSize), m.Protect);
        found += line;
      }
      at = static_cast<BYTE*>(m.BaseAddress) + m.RegionSize;
    }
    return found;
  }

  // Under Wine the program is a Linux process: the kernel's own account of
  // its memory is /proc/<pid>/maps, reached through Wine's Z: drive. The
  // process is the one whose command line names this test's folder and whose
  // environment names this test's Wine prefix. "" when none is found.
  std::wstring LinuxMaps() const {
    wchar_t prefix[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"WINEPREFIX", prefix, MAX_PATH)) return L"";
    const std::string wantPrefix = "WINEPREFIX=" + Narrow(prefix) + std::string(1, '\0');
    std::string folder = Narrow(dir_.substr(dir_.find_last_of(L'\\') + 1));
    for (char& c : folder) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    WIN32_FIND_DATAW f;
    HANDLE h = FindFirstFileW(L"Z:\\proc\\*", &f);
    if (h == INVALID_HANDLE_VALUE) return L"";
    std::wstring found;
    do {
      const std::wstring pid = f.cFileName;
      if (pid.empty() || pid.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
      const std::wstring dir = L"Z:\\proc\\" + pid + L"\\";
      std::string cmd = ReadProc(dir + L"cmdline");
      for (char& c : cmd) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (cmd.find(folder + "\\kwg40.exe") == std::string::npos) continue;
      if (ReadProc(dir + L"environ").find(wantPrefix) == std::string::npos) continue;
      found = dir + L"maps";
      break;
    } while (FindNextFileW(h, &f));
    FindClose(h);
    return found;
  }
  // A file of /proc: its size is 0 until read, so it is read to its end.
  static std::string ReadProc(const std::wstring& path) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char buf[16384];
    for (DWORD n = 0; ::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0;) text.append(buf, n);
    CloseHandle(h);
    return text;
  }
  // Lines of a maps text that lie in [from, to) and are writable and
  // executable at once.
  static std::string WritableAndExecutable(const std::string& maps, uintptr_t from, uintptr_t to) {
    std::istringstream in(maps);
    std::string found;
    for (std::string line; std::getline(in, line);) {
      unsigned long long start = 0, end = 0;
      char perms[5] = {};
      if (std::sscanf(line.c_str(), "%llx-%llx %4s", &start, &end, perms) != 3) continue;
      if (end <= from || start >= to) continue;
      if (perms[1] == 'w' && perms[2] == 'x') found += line + "\n";
    }
    return found;
  }

  std::string Log() const { return ReadFile(File(L"sim.log")); }
  int Count(const std::string& prefix) const {
    std::istringstream in(Log());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind(prefix, 0) == 0;
    return n;
  }
  // Frames of one command: "write FB 01 <code> ..." (address 1).
  int Commands(const char* code) const { return Count(std::string("write FB 01 ") + code); }

  std::wstring Typed() const { return Text(edit_); }

  // Returns once the program has finished the message it is handling (a
  // closed dialog's settings are saved by then). Messages posted to it may
  // still wait: a sent message is handled first.
  void Settle() {
    DWORD_PTR r = 0;
    SendMessageTimeoutW(Main(), WM_NULL, 0, 0, SMTO_NORMAL, 30000, &r);
  }

  // A tray notification or a command, handled to the end before this returns
  // (a posted one could still wait behind a button click sent after it).
  // False if no answer came: a second modal dialog opened inside it holds it.
  bool Deliver(UINT msg, WPARAM wp, LPARAM lp) {
    DWORD_PTR r = 0;
    return SendMessageTimeoutW(Main(), msg, wp, lp, SMTO_NORMAL, 10000, &r) != 0;
  }

  // Handles what is in this test's queue. Keys the program typed before it
  // ended are in the queue by then: the program's SendInput queued them.
  static void Drain() {
    WaitFor([] { return HIWORD(GetQueueStatus(QS_KEY | QS_POSTMESSAGE | QS_SENDMESSAGE)) == 0; }, 10000);
  }

  // Chooses an item of the tray menu as the user does: a right click on the
  // icon opens the menu, the keys pick the item. Returns once the menu is
  // gone; the command may still be running (a dialog it opened is open).
  void Choose(TrayItem item) {
    PostMessageW(Main(), kWmTrayIcon, 1, WM_RBUTTONUP);
    ASSERT_TRUE(WaitFor([&] { return !Windows(L"#32768").empty(); })) << "no popup menu";
    HWND menu = Windows(L"#32768")[0];
    for (int i = 0; i <= item; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(WaitFor([&] { return Windows(L"#32768").empty(); })) << "the menu stayed open";
  }

  // Ends the program the way an uninstaller does (WM_CLOSE), or with Exit
  // from the tray menu.
  void Stop(UINT how = WM_CLOSE) {
    HWND h = Main();
    ASSERT_NE(h, nullptr);
    if (how == WM_CLOSE) {
      PostMessageW(h, WM_CLOSE, 0, 0);
    } else {
      Choose(kExit);
    }
    Ended();
  }

  void Ended() {
    ASSERT_TRUE(WaitFor([&] { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }))
        << "still running";
    Drain();
  }

  std::wstring dir_;
  PROCESS_INFORMATION pi_{};
  HWND edit_ = nullptr;
};

TEST_F(Kwg40, CardIsTypedOnceWithDefaultSettings) {
  Start(OneReader());
  EXPECT_TRUE(WaitFor([] { return TrayIcons() == 1; }));
  LayCard();
  ASSERT_TRUE(WaitFor([&] { return !Typed().empty(); })) << Log();
  // The card stays on the reader for a while: no second typing.
  const int cycles = Commands("20");
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > cycles + 10; }));
  Stop();
  EXPECT_EQ(TrayIcons(), 0);
  EXPECT_EQ(Typed(), L"04A1B2");  // three bytes, hexadecimal
  EXPECT_FALSE(ReadFile(File(L"KWG40.set")).empty());
  // The reader is closed last, after the thread's final exchange.
  const std::string log = Log();
  EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), "close\n");
}

TEST_F(Kwg40, CardIsTypedAsTheSettingsFileSays) {
  Write(L"KWG40.set", "[KWG_SETTINGS]\r\nNUMERING_SYS=0\r\nCARD_BYTES=8\r\nROT_BYTES=1\r\nUSE_CRLF=1\r\n");
  Start(OneReader());
  LayCard();
  ASSERT_TRUE(WaitFor([&] { return Typed().find(L"\r\n") != std::wstring::npos; })) << Log();
  Stop();
  // C3 B2 A1 04 00 00 00 00 read as one decimal number, then Enter.
  EXPECT_EQ(Typed(), L"14101510421802385408\r\n");
}

TEST_F(Kwg40, NoReaderShowsOneMessageAndEnds) {
  Start("", false);
  ASSERT_TRUE(WaitFor([&] { return !Windows(L"#32770").empty(); }));
  std::vector<HWND> boxes = Windows(L"#32770");
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(Text(boxes[0]), L"Open ERROR");
  EXPECT_NE(Child(boxes[0], L"Static",
                  L"Can not find ZX-x12 or ZX-D25 reader connected to USB port... Application terminated."),
            nullptr);
  EXPECT_NE(Child(boxes[0], L"Button", L"OK"), nullptr);
  EXPECT_EQ(Child(boxes[0], L"Button", L"Cancel"), nullptr);
  EXPECT_EQ(TrayIcons(), 0);
  PostMessageW(boxes[0], WM_COMMAND, IDOK, 0);
  Ended();
  EXPECT_FALSE(ReadFile(File(L"KWG40.set")).empty());
  EXPECT_EQ(Count("open"), 0);
}

TEST_F(Kwg40, RightClickOpensTheMenuAndPassiveOnlyStopsTyping) {
  Write(L"KWG40.set", "[KWG_SETTINGS]\r\nBEEP_ON_CARD=1\r\n");
  Start(OneReader());
  HWND main = Main();
  PostMessageW(main, kWmTrayIcon, 1, WM_RBUTTONUP);
  ASSERT_TRUE(WaitFor([&] { return !Windows(L"#32768").empty(); })) << "no popup menu";
  PostMessageW(Windows(L"#32768")[0], WM_KEYDOWN, VK_ESCAPE, 0);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"#32768").empty(); }));
  Focus();

  Choose(kActive);  // passive
  Settle();
  LayCard();
  // Read and beeped: the reader says so.
  ASSERT_TRUE(WaitFor([&] { return Commands("11") == 1; })) << Log();
  // Its message is queued before this second choice: handled while passive.
  Choose(kActive);  // active again
  TakeCardOff();
  const int cycles = Commands("20");
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > cycles + 3; }));
  LayCard();
  ASSERT_TRUE(WaitFor([&] { return !Typed().empty(); })) << Log();
  Stop();
  EXPECT_EQ(Typed(), L"04A1B2");
  EXPECT_EQ(Commands("11"), 2);
}

TEST_F(Kwg40, SettingsDialogSavesOnOkOnly) {
  Start(OneReader());
  HWND main = Main();
  PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").size() == 1; }));
  HWND dlg = Windows(L"TfrmSettings")[0];
  EXPECT_EQ(Text(dlg), L"Program Settings");
  // No settings file: the defaults.
  EXPECT_EQ(Checked(Child(dlg, L"Button", L"Num Bytes from card:")), L"Three bytes");
  EXPECT_EQ(Checked(Child(dlg, L"Button", L"Use system:")), L"Hexadecimal");

  // A second left click while it is open does nothing.
  EXPECT_TRUE(Deliver(kWmTrayIcon, 1, WM_LBUTTONUP)) << "a second dialog";
  Choose(kSettings);
  Settle();
  EXPECT_EQ(Windows(L"TfrmSettings"), std::vector<HWND>{dlg});

  SendMessageW(Child(dlg, L"Button", L"Use CRLF"), BM_CLICK, 0, 0);
  SendMessageW(Child(Child(dlg, L"Button", L"Use system:"), L"Button", L"Decimal"), BM_CLICK, 0, 0);
  SendMessageW(Child(Child(dlg, L"Button", L"Num Bytes from card:"), L"Button", L"Eight bytes"), BM_CLICK, 0,
               0);
  SendMessageW(Child(dlg, L"Button", L"OK"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
  Settle();
  EXPECT_TRUE(Windows(L"TfrmSettings").empty());
  const std::string saved = ReadFile(File(L"KWG40.set"));
  EXPECT_NE(saved.find("USE_CRLF=1"), std::string::npos) << saved;
  EXPECT_NE(saved.find("NUMERING_SYS=0"), std::string::npos) << saved;
  EXPECT_NE(saved.find("CARD_BYTES=8"), std::string::npos) << saved;

  // Cancel: nothing saved, and the next time the saved values show.
  PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").size() == 1; }));
  EXPECT_EQ(Checked(Child(dlg, L"Button", L"Num Bytes from card:")), L"Eight bytes");
  EXPECT_EQ(SendMessageW(Child(dlg, L"Button", L"Use CRLF"), BM_GETCHECK, 0, 0), BST_CHECKED);
  SendMessageW(Child(dlg, L"Button", L"Rotate bytes"), BM_CLICK, 0, 0);
  SendMessageW(Child(dlg, L"Button", L"Cancel"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
  Settle();
  EXPECT_EQ(ReadFile(File(L"KWG40.set")), saved);

  // A language picked, then Cancel: in force at once, saved at the end.
  PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").size() == 1; }));
  HWND combo = FindWindowExW(dlg, nullptr, L"ComboBox", nullptr);
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);  // the three languages of the file
  SendMessageW(combo, CB_SETCURSEL, 1, 0);               // the file's second: Russian
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  EXPECT_EQ(Text(dlg), L"Настройки программы");
  HWND cancel = Child(dlg, L"Button", L"Отмена");
  ASSERT_NE(cancel, nullptr);
  SendMessageW(cancel, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
  Stop();
  const std::string atEnd = ReadFile(File(L"KWG40.set"));
  EXPECT_NE(atEnd.find("LANGUAGE=1049"), std::string::npos) << atEnd;
  EXPECT_NE(atEnd.find("ROT_BYTES=0"), std::string::npos) << atEnd;
}

// The settings file a site rolls out while the typer runs: a new file put in
// place of the user's (the case measured at a site, where the typer's exit
// save wrote the old values back). It applies within seconds, the language
// too, and the exit keeps it.
const char kUsersSettings[] = "[COMMON]\r\nLANGUAGE=0\r\n[KWG_SETTINGS]\r\nCARD_BYTES=5\r\nUSE_CRLF=0\r\n";
const char kPushedSettings[] =
    "[COMMON]\r\nLANGUAGE=1049\r\n[KWG_SETTINGS]\r\nCARD_BYTES=7\r\nUSE_CRLF=1\r\n";

TEST_F(Kwg40, SettingsFileReplacedWhileRunningAppliesAndSurvivesTheExit) {
  Write(L"KWG40.set", kUsersSettings);
  Start(OneReader());
  ASSERT_TRUE(WaitFor([&] { return TrayTip() == L"Numtyper for ZX-x12/D25"; }, 10000)) << Narrow(TrayTip());
  // As a roll-out copies it: written beside, then moved into place.
  Write(L"KWG40.set.new", kPushedSettings);
  ASSERT_TRUE(
      MoveFileExW(File(L"KWG40.set.new").c_str(), File(L"KWG40.set").c_str(), MOVEFILE_REPLACE_EXISTING));
  // Seen in the settings dialog: in the new language, with the new values.
  std::wstring caption;
  LRESULT language = -1;
  const bool taken = WaitFor(
      [&] {
        PostMessageW(Main(), kWmTrayIcon, 1, WM_LBUTTONUP);
        HWND dlg = Dialog(L"TfrmSettings");
        if (!dlg) return false;
        caption = Text(dlg);
        language = SendMessageW(FindWindowExW(dlg, nullptr, L"ComboBox", nullptr), CB_GETCURSEL, 0, 0);
        Press(VK_ESCAPE);
        WaitFor([&] { return Windows(L"TfrmSettings").empty(); }, 10000);
        return caption == L"Настройки программы";
      },
      15000);
  EXPECT_TRUE(taken) << Narrow(caption);
  EXPECT_EQ(language, 1);  // the file's second: Russian
  Stop();
  const std::string atEnd = ReadFile(File(L"KWG40.set"));
  for (const char* kept : {"LANGUAGE=1049", "CARD_BYTES=7", "USE_CRLF=1"})
    EXPECT_NE(atEnd.find(kept), std::string::npos) << kept << " lost:\n" << atEnd;
}

// A new file while the settings dialog is open: OK saves what the user
// changed there, over the new file, not the values the dialog opened with.
TEST_F(Kwg40, SettingsFileReplacedWhileTheDialogIsOpenKeepsWhatTheUserDidNotTouch) {
  Write(L"KWG40.set", kUsersSettings);
  Start(OneReader());
  PostMessageW(Main(), kWmTrayIcon, 1, WM_LBUTTONUP);
  HWND dlg = Dialog(L"TfrmSettings");
  ASSERT_NE(dlg, nullptr);
  EXPECT_EQ(Checked(Child(dlg, L"Button", L"Num Bytes from card:")), L"Five bytes");
  SendMessageW(Child(dlg, L"Button", L"Rotate bytes"), BM_CLICK, 0, 0);
  Write(L"KWG40.set.new", kPushedSettings);
  ASSERT_TRUE(
      MoveFileExW(File(L"KWG40.set.new").c_str(), File(L"KWG40.set").c_str(), MOVEFILE_REPLACE_EXISTING));
  // Taken while the dialog is open: it speaks the new language.
  ASSERT_TRUE(WaitFor([&] { return Text(dlg) == L"Настройки программы"; }, 10000)) << Narrow(Text(dlg));
  // OK is the default button (its caption is the language file's).
  Press(VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
  Settle();
  const std::string saved = ReadFile(File(L"KWG40.set"));
  for (const char* kept : {"LANGUAGE=1049", "CARD_BYTES=7", "USE_CRLF=1", "ROT_BYTES=1"})
    EXPECT_NE(saved.find(kept), std::string::npos) << kept << " lost:\n" << saved;
  Stop();
  EXPECT_EQ(ReadFile(File(L"KWG40.set")), saved) << "the exit wrote it again";
}

// Exit while a slow reader is in the middle of a cycle: the program waits for
// the cycle, then closes the reader; nothing reaches the reader after that.
TEST_F(Kwg40, ExitWaitsForTheCycleThenClosesTheReader) {
  Start(OneReader("reply_latency_ms = 150\n"));
  const int before = Count("write");
  ASSERT_TRUE(WaitFor([&] { return Count("write") > before; }));
  Stop(WM_COMMAND);
  const std::string log = Log();
  EXPECT_GE(Count("close"), 1);
  EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), "close\n");
  EXPECT_FALSE(ReadFile(File(L"KWG40.set")).empty());
}

// Settings open, then About chosen from the tray menu: no second dialog over
// the first, which comes to the front and takes the keys; the one closed, the
// other works.
TEST_F(Kwg40, AboutFromTheMenuWhileSettingsAreOpen) {
  Start(OneReader());
  HWND main = Main();
  PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
  HWND settings = Dialog(L"TfrmSettings");
  ASSERT_NE(settings, nullptr);
  Choose(kAbout);
  Settle();
  EXPECT_TRUE(Windows(L"TfrmAbout").empty());
  EXPECT_TRUE(IsWindowEnabled(settings));
  EXPECT_EQ(GetForegroundWindow(), settings);
  NoDialogDisabled();
  Press(VK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }, 10000)) << "Escape did not reach it";

  Choose(kAbout);
  HWND about = Dialog(L"TfrmAbout");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(IsWindowEnabled(about));
  NoDialogDisabled();
  Press(VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmAbout").empty(); }, 10000)) << "Enter did not reach it";
  NoDialogDisabled();
  Stop();
}

// About open, then a left click on the icon: the about box comes to the
// front instead of the settings over it; afterwards the settings open enabled.
TEST_F(Kwg40, LeftClickWhileAboutIsOpen) {
  Start(OneReader());
  HWND main = Main();
  Choose(kAbout);
  HWND about = Dialog(L"TfrmAbout");
  ASSERT_NE(about, nullptr);
  EXPECT_TRUE(Deliver(kWmTrayIcon, 1, WM_LBUTTONUP)) << "a second dialog";
  EXPECT_TRUE(Windows(L"TfrmSettings").empty());
  EXPECT_TRUE(IsWindowEnabled(about));
  EXPECT_EQ(GetForegroundWindow(), about);
  NoDialogDisabled();
  Press(VK_RETURN);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmAbout").empty(); }, 10000)) << "Enter did not reach it";

  PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
  HWND settings = Dialog(L"TfrmSettings");
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(IsWindowEnabled(settings));
  NoDialogDisabled();
  Press(VK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }, 10000)) << "Escape did not reach it";
  NoDialogDisabled();
  Stop();
}

// After a dialog of the typer closes, the next card is typed where the user
// was typing before the tray click: after Cancel, after OK, after the about box.
TEST_F(Kwg40, NextCardGoesWhereTheUserWasAfterADialog) {
  Start(OneReader());
  HWND main = Main();
  struct Way {
    const char* name;
    std::function<void()> open, close;
  };
  const std::vector<Way> ways{
      {"settings, Cancel", [&] { PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP); },
       [&] { SendMessageW(Child(Dialog(L"TfrmSettings"), L"Button", L"Cancel"), BM_CLICK, 0, 0); }},
      {"settings, OK", [&] { Choose(kSettings); },
       [&] { SendMessageW(Child(Dialog(L"TfrmSettings"), L"Button", L"OK"), BM_CLICK, 0, 0); }},
      {"about box", [&] { Choose(kAbout); },
       [&] { SendMessageW(Child(Dialog(L"TfrmAbout"), L"Button", L"OK"), BM_CLICK, 0, 0); }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    SetWindowTextW(edit_, L"");
    Focus();
    way.open();
    ASSERT_TRUE(WaitFor([&] { return !Windows(L"TfrmSettings").empty() || !Windows(L"TfrmAbout").empty(); }));
    way.close();
    ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty() && Windows(L"TfrmAbout").empty(); }));
    Settle();
    CardArrivesWhereTheUserWas();
    TakeCardOffAndLetTheReaderSeeIt();
  }
  Stop();
}

// A tray command that opens no dialog, or one that only brings an open dialog
// to the front: the next card still goes where the user was typing. The
// menu is the real popup, its items chosen with the keys; the test never
// gives its own window the focus back.
TEST_F(Kwg40, NextCardGoesWhereTheUserWasAfterATrayCommandWithoutADialog) {
  Start(OneReader());
  HWND main = Main();
  // Opens the tray menu as the shell does and presses keys in it.
  auto menu = [&](std::vector<BYTE> keys) {
    PostMessageW(main, kWmTrayIcon, 1, WM_RBUTTONUP);
    ASSERT_TRUE(WaitFor([&] { return !Windows(L"#32768").empty(); })) << "no popup menu";
    for (BYTE k : keys) Press(k);
    ASSERT_TRUE(WaitFor([&] { return Windows(L"#32768").empty(); })) << "the menu stayed open";
    Settle();
  };
  const std::vector<BYTE> chooseActive{VK_DOWN, VK_DOWN, VK_RETURN};
  struct Way {
    const char* name;
    std::function<void()> act;
  };
  const std::vector<Way> ways{
      {"Passive, then Active",
       [&] {
         menu(chooseActive);
         menu(chooseActive);
       }},
      {"menu dismissed with Escape", [&] { menu({VK_ESCAPE}); }},
      {"About chosen while the settings are open: they come to the front, then Escape",
       [&] {
         PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
         HWND settings = Dialog(L"TfrmSettings");
         ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == settings; }));
         menu({VK_DOWN, VK_DOWN, VK_DOWN, VK_RETURN});
         ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == settings; }));
         Press(VK_ESCAPE);
         ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
         Settle();
       }},
  };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    SetWindowTextW(edit_, L"");
    Focus();
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == edit_; }));
    way.act();
    EXPECT_TRUE(Windows(L"TfrmAbout").empty());
    CardArrivesWhereTheUserWas();
    TakeCardOffAndLetTheReaderSeeIt();
  }
  Stop();
}

// A card laid on while the settings dialog is in front is not typed into it:
// Enter after the number would press OK and save the half-edited settings.
// The dialog and its controls stay as they were; once it is cancelled, the
// card still lying on the reader is typed once where the user was.
TEST_F(Kwg40, CardIsNeverTypedIntoTheTypersOwnDialog) {
  const std::string settingsFile = "[KWG_SETTINGS]\r\nUSE_CRLF=1\r\n";
  Write(L"KWG40.set", settingsFile);
  Start(OneReader());
  HWND main = Main();
  PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
  HWND dlg = Dialog(L"TfrmSettings");
  ASSERT_NE(dlg, nullptr);
  ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == dlg; }));
  // Every control's state, to compare after the card.
  auto state = [&] {
    std::wstring s = Checked(Child(dlg, L"Button", L"Num Bytes from card:")) + L"|" +
                     Checked(Child(dlg, L"Button", L"Use system:"));
    for (const wchar_t* box :
         {L"Use CRLF", L"Rotate bytes", L"Cut from left side", L"Beep on card", L"Mafer security mode"}) {
      s += L"|" + std::to_wstring(SendMessageW(Child(dlg, L"Button", box), BM_GETCHECK, 0, 0));
    }
    return s;
  };
  const std::wstring before = state();
  LayCard();
  const int cycles = Commands("20");
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > cycles + 10; }));
  Settle();
  EXPECT_EQ(Windows(L"TfrmSettings").size(), 1u) << "the card pressed a button";
  EXPECT_EQ(Narrow(state()), Narrow(before));
  EXPECT_EQ(ReadFile(File(L"KWG40.set")), settingsFile);
  EXPECT_EQ(Typed(), L"");

  SendMessageW(Child(dlg, L"Button", L"Cancel"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
  EXPECT_TRUE(WaitFor([&] { return Typed() == L"04A1B2\r\n"; }, 10000)) << "typed: " << Narrow(Typed());
  const int later = Commands("20");
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > later + 10; }));
  Stop();
  EXPECT_EQ(Typed(), L"04A1B2\r\n");
  EXPECT_NE(ReadFile(File(L"KWG40.set")).find("USE_CRLF=1"), std::string::npos);
}

// Windows ends the session: the program saves, closes the reader and ends at
// once; a card message still queued behind the end types nothing.
TEST_F(Kwg40, EndOfTheSessionEndsTheProgram) {
  Start(OneReader());
  HWND main = Main();
  DWORD_PTR ok = 0;
  ASSERT_TRUE(SendMessageTimeoutW(main, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 5000, &ok));
  EXPECT_TRUE(ok);
  const DWORD t0 = GetTickCount();
  PostMessageW(main, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  PostMessageW(main, kWmCardCode, 3, 7);
  // Hang guards: the times it takes are measured, not tested (the process's
  // own teardown under Wine takes the larger part, as after Exit).
  EXPECT_TRUE(WaitFor([&] { return Count("close") > 0; }, 10000));
  const DWORD closed = GetTickCount() - t0;
  const bool ended = WaitFor([&] { return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0; }, 10000);
  ASSERT_TRUE(ended) << "still running";
  std::printf("session end: reader closed after %lu ms, program ended after %lu ms\n", closed,
              GetTickCount() - t0);
  EXPECT_EQ(TrayIcons(), 0);
  Drain();
  EXPECT_EQ(Typed(), L"");
  EXPECT_FALSE(ReadFile(File(L"KWG40.set")).empty());
  const std::string log = Log();
  EXPECT_EQ(log.substr(log.rfind('\n', log.size() - 2) + 1), "close\n");
}

// Another program on the desktop posts session notifications (lock, then
// unlock) that Windows never sent: the typer reads the session's state from
// Windows instead, so the reader stays open and the next card is typed.
TEST_F(Kwg40, ForgedSessionNotificationsChangeNothing) {
  constexpr UINT kWmWtsSessionChange = 0x02B1;
  Start(OneReader());
  const int opens = Count("open"), closes = Count("close");
  PostMessageW(Main(), kWmWtsSessionChange, 7 /* WTS_SESSION_LOCK */, 1);
  Settle();
  const int cycles = Commands("20");
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > cycles + 10; })) << "the reader was let go";
  EXPECT_EQ(Count("close"), closes);
  CardArrivesWhereTheUserWas();
  PostMessageW(Main(), kWmWtsSessionChange, 8 /* WTS_SESSION_UNLOCK */, 1);
  PostMessageW(Main(), kWmWtsSessionChange, 2 /* WTS_CONSOLE_DISCONNECT */, 1);
  Settle();
  EXPECT_EQ(Count("open"), opens);
  EXPECT_EQ(Count("close"), closes);
  TakeCardOffAndLetTheReaderSeeIt();
  SetWindowTextW(edit_, L"");
  CardArrivesWhereTheUserWas();
  Stop();
}

// A restarted taskbar (Explorer) forgets the typer's icon: it comes back, with
// its tip, when the taskbar says it is there again.
TEST_F(Kwg40, RestartedTaskbarGetsTheIconBackWithItsTip) {
  Start(OneReader());
  ASSERT_TRUE(WaitFor([] { return TrayIcons() == 1; }));
  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = Main();
  nid.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));  // what a restart does to it
  ASSERT_TRUE(WaitFor([] { return TrayIcons() == 0; }, 10000));
  PostMessageW(Main(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(WaitFor([] { return TrayIcons() == 1; }, 10000));
  EXPECT_TRUE(WaitFor([&] { return TrayTip() == L"Numtyper for ZX-x12/D25"; }, 10000)) << Narrow(TrayTip());
  Stop();
}

// Another program holds the name the typer's copies share, and shows a
// window named as the typer's: the typer starts all the same, after a
// short wait for a real first copy, and never asks that window for anything.
TEST_F(Kwg40, NameHeldByAnotherProgramDoesNotKeepTheTyperFromStarting) {
  HANDLE squat = CreateMutexW(nullptr, TRUE, L"Local\\ZX-KWG40.Numtyper");
  ASSERT_NE(squat, nullptr);
  static int asked = 0;
  asked = 0;
  static const UINT show = RegisterWindowMessageW(L"ZX-KWG40.ShowSettings");
  WNDCLASSW wc{};
  wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == show) ++asked;
    return DefWindowProcW(h, m, w, l);
  };
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"TfrmMain";
  RegisterClassW(&wc);
  HWND fake = CreateWindowExW(0, L"TfrmMain", L"Tappen", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(fake, nullptr);
  Start(OneReader());
  CardArrivesWhereTheUserWas();
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(Windows(L"TfrmSettings").empty());
  Stop();
  DestroyWindow(fake);
  UnregisterClassW(L"TfrmMain", GetModuleHandleW(nullptr));
  CloseHandle(squat);
}

// Started again from the Start menu while it runs (its icon hidden in the
// tray's overflow): the second copy shows no box and ends, and the first one
// brings its settings to the front. Every card is still typed once.
TEST_F(Kwg40, SecondStartShowsTheFirstCopysSettings) {
  Start(OneReader());
  PROCESS_INFORMATION second{};
  STARTUPINFOW si{sizeof si};
  std::wstring exe = File(L"KWG40.exe");
  ASSERT_TRUE(
      CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, dir_.c_str(), &si, &second));
  DWORD code = 99;
  EXPECT_TRUE(WaitFor([&] { return WaitForSingleObject(second.hProcess, 0) == WAIT_OBJECT_0; }, 30000));
  GetExitCodeProcess(second.hProcess, &code);
  CloseHandle(second.hProcess);
  CloseHandle(second.hThread);
  EXPECT_EQ(code, 0u);
  HWND settings = Dialog(L"TfrmSettings");
  ASSERT_NE(settings, nullptr);
  EXPECT_TRUE(Windows(L"#32770").empty());
  Press(VK_ESCAPE);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }, 10000)) << "Escape did not reach it";
  Focus();
  CardArrivesWhereTheUserWas();
  Stop();
  EXPECT_EQ(Count("open-ex"), 1);  // the second copy never opened the reader
}

// The reader unplugged and plugged back in while the program runs: the tip
// says so meanwhile, and the next card is typed without a restart.
TEST_F(Kwg40, ReaderPluggedBackInIsUsedAgain) {
  const std::wstring w = File(L"reader.on");
  Write(L"reader.on", "on");
  Start(OneReader("plugged_while = " + std::string(w.begin(), w.end()) + "\n"));
  EXPECT_TRUE(WaitFor([] { return TrayIcons() == 1; }));
  EXPECT_EQ(TrayTip(), L"Numtyper for ZX-x12/D25");
  LayCard();
  ASSERT_TRUE(WaitFor([&] { return Typed() == L"04A1B2"; })) << Log();

  DeleteFileW(w.c_str());  // unplugged, the card still on it
  EXPECT_TRUE(WaitFor([&] { return TrayTip() == L"Numtyper for ZX-x12/D25: no reader connected"; }, 10000))
      << Narrow(TrayTip());
  EXPECT_GE(Count("close"), 1);
  SetWindowTextW(edit_, L"");
  Focus();
  Write(L"reader.on", "on");
  ASSERT_TRUE(WaitFor([&] { return Typed() == L"04A1B2"; }, 10000)) << Log();
  EXPECT_TRUE(WaitFor([&] { return TrayTip() == L"Numtyper for ZX-x12/D25"; }, 5000));
  // Held on the reader: typed once.
  const int cycles = Commands("20");
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > cycles + 10; }));
  EXPECT_EQ(Typed(), L"04A1B2");
  Stop();
  DeleteFileW(w.c_str());
}

// No reader for a while on a PC with a USB-serial cable and a scale of the
// same bridge: the typer lists the devices seldom, so it seldom opens those
// devices of other programs. Another reader of the same kind plugged in, and
// reported by Windows as it reports every device change to every top-level
// window: the card lying on it is typed once, at once.
TEST_F(Kwg40, LostReaderIsLookedForSeldomAndFoundOnADeviceChange) {
  const std::wstring first = File(L"reader.on"), second = File(L"other.on");
  Write(L"reader.on", "on");
  const std::string card = Narrow(File(L"card.on"));
  Start(
      "[device]\nmanufacturer = FTDI\ndescription = USB Serial Cable\npid = 0x6001\nserial_text = FT1CABLE\n"
      "[device]\nmanufacturer = FTDI\ndescription = Scale\npid = 0x6015\nserial_text = FT2SCALE\n" +
      OneReader("plugged_while = " + Narrow(first) + "\n") +
      "[device]\nmanufacturer = ZX\ndescription = ZX-D25 Reader\npid = 0xE3B5\n"
      "serial = E3 B5 05 0C 41 11 13 47\nplugged_while = " +
      Narrow(second) + "\n[card]\ntype = a\nuid = 04 11 22 33\npresent_while = " + card + "\n");
  DeleteFileW(first.c_str());
  ASSERT_TRUE(WaitFor([&] { return TrayTip() == L"Numtyper for ZX-x12/D25: no reader connected"; }, 20000))
      << Narrow(TrayTip());

  // Opens of the other programs' devices while the typer has no reader.
  auto foreignOpens = [&](size_t from) {
    std::istringstream in(Log().substr(from));
    int n = 0;
    for (std::string line; std::getline(in, line);)
      n += line.rfind("open ", 0) == 0 && line.find("0403:E3B5") == std::string::npos;
    return n;
  };
  const size_t mark = Log().size();
  const DWORD t0 = GetTickCount();
  WaitFor([] { return false; }, 12000);
  const DWORD spent = GetTickCount() - t0;
  const int opens = foreignOpens(mark);
  std::printf("no reader for %lu ms: %d opens of the cable and the scale\n", spent, opens);
  // Once every five seconds at most, each listing opening both.
  EXPECT_LE(opens, 2 * static_cast<int>(spent / 5000 + 1));

  // Just after a listing, so the next one of its own would come seconds later.
  const int listings = Count("list ");
  ASSERT_TRUE(WaitFor([&] { return Count("list ") > listings; }, 20000));
  Write(L"other.on", "on");
  LayCard();
  const DWORD reported = GetTickCount();
  EnumWindows(
      [](HWND h, LPARAM pid) -> BOOL {
        DWORD owner = 0;
        GetWindowThreadProcessId(h, &owner);
        if (owner == static_cast<DWORD>(pid)) PostMessageW(h, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
        return TRUE;
      },
      static_cast<LPARAM>(pi_.dwProcessId));
  ASSERT_TRUE(WaitFor([&] { return Typed() == L"041122"; }, 20000)) << Log();
  const DWORD tookMs = GetTickCount() - reported;
  std::printf("device change reported to card typed: %lu ms\n", tookMs);
  // Without the report the next listing would be about five seconds away.
  EXPECT_LT(tookMs, 3000u);
  EXPECT_TRUE(WaitFor([&] { return TrayTip() == L"Numtyper for ZX-x12/D25"; }, 10000));
  const int cycles = Commands("20");
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > cycles + 10; }));
  Stop();
  EXPECT_EQ(Typed(), L"041122");
  DeleteFileW(second.c_str());
}

// A window that takes no keystrokes (a flyout, a palette) came to the front
// after the user's window: once the dialog opened from the tray closes, the
// activation goes back to the user's window, and the next card arrives there.
TEST_F(Kwg40, ActivationGoesBackOnlyToAWindowThatTakesKeystrokes) {
  Start(OneReader());
  HWND main = Main();
  struct Kind {
    const char* name;
    DWORD exStyle;
  };
  for (const Kind& kind :
       {Kind{"tool window", WS_EX_TOOLWINDOW}, Kind{"never activates", WS_EX_NOACTIVATE}}) {
    SCOPED_TRACE(kind.name);
    SetWindowTextW(edit_, L"");
    Focus();
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == edit_; }));
    HWND flyout = CreateWindowExW(kind.exStyle, L"EDIT", L"", WS_POPUP | WS_BORDER | WS_VISIBLE, 500, 300,
                                  200, 80, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(flyout, nullptr);
    SetForegroundWindow(flyout);
    ASSERT_TRUE(WaitFor([&] { return GetForegroundWindow() == flyout; }, 10000));
    PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
    HWND settings = Dialog(L"TfrmSettings");
    ASSERT_NE(settings, nullptr);
    SendMessageW(Child(settings, L"Button", L"Cancel"), BM_CLICK, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
    Settle();
    CardArrivesWhereTheUserWas();
    DestroyWindow(flyout);
    TakeCardOffAndLetTheReaderSeeIt();
  }
  Stop();
}

// Windows ends the session while the settings file cannot be written (the
// program installed where the user may not write, or the file held open): nothing modal waits for
// an answer no one gives, the program ends, and the file stays as it was.
TEST_F(Kwg40, EndOfTheSessionShowsNothingWhenTheSettingsCannotBeWritten) {
  const std::string settings = "[KWG_SETTINGS]\r\nCARD_BYTES=4\r\n";
  Write(L"KWG40.set", settings);
  Start(OneReader());
  // Another program holds the file: no write can reach it now.
  HANDLE held = CreateFileW(File(L"KWG40.set").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  PostMessageW(Main(), WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF);
  bool box = false;
  const bool ended = WaitFor(
      [&] {
        box = box || !Windows(L"#32770").empty();
        return WaitForSingleObject(pi_.hProcess, 0) == WAIT_OBJECT_0;
      },
      20000);
  EXPECT_FALSE(box) << "a message box during the end of the session";
  EXPECT_TRUE(ended) << "still running";
  CloseHandle(held);
  EXPECT_EQ(ReadFile(File(L"KWG40.set")), settings);
}

// The language engine redirects the loader at start and on every switch: no
// page of the program is writable and executable after any of them.
TEST_F(Kwg40, LanguageSwitchesLeaveNoWritableCode) {
  Write(L"KWG40.set", "[KWG_SETTINGS]\r\nLANGUAGE=1049\r\n");
  Start(OneReader());
  // The settings dialog, made last at start, loads the language when it is
  // made. A message handled after that waits for the load: the main thread
  // may take sent messages earlier (while it talks to the tray).
  ASSERT_TRUE(WaitFor([&] { return !AllWindows(L"TfrmSettings").empty(); }));
  Settle();
  EXPECT_EQ(WritableCode(), "") << "after the language of the settings";
  PostMessageW(Main(), kWmTrayIcon, 1, WM_LBUTTONUP);
  HWND dlg = Dialog(L"TfrmSettings");
  ASSERT_NE(dlg, nullptr);
  HWND combo = FindWindowExW(dlg, nullptr, L"ComboBox", nullptr);
  ASSERT_NE(combo, nullptr);
  const struct {
    int index;
    const wchar_t* caption;
  } picks[] = {{2, L"Programmeinstellungen"}, {0, L"Program Settings"}, {1, L"Настройки программы"}};
  for (const auto& pick : picks) {
    SendMessageW(combo, CB_SETCURSEL, pick.index, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
    EXPECT_EQ(Text(dlg), pick.caption);
    EXPECT_EQ(WritableCode(), "") << "after switching to " << Narrow(pick.caption);
  }
  SendMessageW(Child(dlg, L"Button", L"Отмена"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
  Stop();
}

// The kernel's view, sampled without a pause through many switches while the
// polling thread runs: no page of the program's image is writable and
// executable at any moment, not only between switches.
TEST_F(Kwg40, NoPageOfTheImageIsEverWritableAndExecutable) {
  Write(L"KWG40.set", "[KWG_SETTINGS]\r\nLANGUAGE=1049\r\n");
  Start(OneReader());
  ASSERT_TRUE(WaitFor([&] { return !AllWindows(L"TfrmSettings").empty(); }));
  Settle();
  HMODULE exe = nullptr;
  DWORD needed = 0;
  MODULEINFO image{};
  ASSERT_TRUE(EnumProcessModules(pi_.hProcess, &exe, sizeof exe, &needed) && exe &&
              GetModuleInformation(pi_.hProcess, exe, &image, sizeof image));
  const auto from = reinterpret_cast<uintptr_t>(image.lpBaseOfDll);
  const uintptr_t to = from + image.SizeOfImage;
  const std::wstring maps = LinuxMaps();
  ASSERT_FALSE(maps.empty()) << "the typer's Linux process was not found";
  ASSERT_NE(ReadProc(maps).find("r-x"), std::string::npos) << "its maps are unreadable";

  std::atomic<bool> done{false};
  std::atomic<long> samples{0};
  std::string seen;  // written by the sampler only, read after it ended
  std::thread sampler([&] {
    while (!done.load()) {
      const std::string bad = WritableAndExecutable(ReadProc(maps), from, to);
      if (!bad.empty() && seen.size() < 4096) seen += bad;
      ++samples;
    }
  });

  PostMessageW(Main(), kWmTrayIcon, 1, WM_LBUTTONUP);
  HWND dlg = Dialog(L"TfrmSettings");
  HWND combo = dlg ? FindWindowExW(dlg, nullptr, L"ComboBox", nullptr) : nullptr;
  constexpr int kSwitches = 150;
  for (int i = 0; combo && i < kSwitches; ++i) {
    SendMessageW(combo, CB_SETCURSEL, (i + 2) % 3, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  }
  done = true;
  sampler.join();
  ASSERT_NE(combo, nullptr) << "no settings dialog";
  std::printf("%ld samples of the maps through %d switches\n", samples.load(), kSwitches);
  EXPECT_GT(samples.load(), kSwitches) << "the switches were not watched";
  EXPECT_EQ(seen, "");
  SendMessageW(Child(dlg, L"Button", L"Отмена"), BM_CLICK, 0, 0);  // the last pick: Russian
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
  Stop();
}

// Planted DLLs beside the program stay unloaded through a session that
// uses all of them: start, reader exchanges, a card, the settings dialog.
TEST_F(Kwg40, DllsPlantedBesideTheProgramAreNotLoaded) {
  for (const wchar_t* f : kPlanted) {
    ASSERT_TRUE(CopyFileW((OwnDir() + L"\\planted\\" + f).c_str(), File(f).c_str(), FALSE)) << Narrow(f);
  }
  WindowsDllOrder order(L"KWG40.exe");
  Start(OneReader());

  LayCard();
  EXPECT_TRUE(WaitFor([&] { return Typed() == L"04A1B2"; }, 10000)) << "typed: " << Narrow(Typed());
  PostMessageW(Main(), kWmTrayIcon, 1, WM_LBUTTONUP);
  HWND dlg = Dialog(L"TfrmSettings");
  ASSERT_NE(dlg, nullptr);
  SendMessageW(Child(dlg, L"Button", L"Cancel"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
  Stop();
  for (const wchar_t* f : kPlanted) {
    EXPECT_EQ(GetFileAttributesW((File(f) + L".loaded").c_str()), INVALID_FILE_ATTRIBUTES)
        << Narrow(f) << " from the program's folder was loaded";
  }
}

// The tip "no reader connected" shows in the language picked while no
// reader is connected, not in the one before.
TEST_F(Kwg40, NoReaderTipFollowsTheLanguage) {
  const std::wstring plug = File(L"reader.on");
  Write(L"reader.on", "on");
  Start(OneReader("plugged_while = " + Narrow(plug) + "\n"));
  DeleteFileW(plug.c_str());
  ASSERT_TRUE(WaitFor([&] { return TrayTip() == L"Numtyper for ZX-x12/D25: no reader connected"; }, 20000))
      << Narrow(TrayTip());
  PostMessageW(Main(), kWmTrayIcon, 1, WM_LBUTTONUP);
  HWND dlg = Dialog(L"TfrmSettings");
  ASSERT_NE(dlg, nullptr);
  HWND combo = FindWindowExW(dlg, nullptr, L"ComboBox", nullptr);
  ASSERT_NE(combo, nullptr);
  SendMessageW(combo, CB_SETCURSEL, 1, 0);  // the file's second: Russian
  SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE),
               reinterpret_cast<LPARAM>(combo));
  EXPECT_TRUE(
      WaitFor([&] { return TrayTip() == L"Numtyper для ZX-x12/D25: считыватель не подключён"; }, 10000))
      << Narrow(TrayTip());
  SendMessageW(Child(dlg, L"Button", L"Отмена"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return Windows(L"TfrmSettings").empty(); }));
  Stop();
}

// Another program sends the typer window messages it has no business
// sending: notifications whose header is missing, points nowhere or names a
// window that is not the typer's, and menu commands of the tray menu, which
// only the menu the typer opens itself may give. Nothing crashes, no dialog
// opens, the program neither ends nor turns passive.
TEST_F(Kwg40, MessagesFromAnotherProgramChangeNothing) {
  Start(OneReader());
  HWND main = Main();
  // A header in the typer's memory (Windows hands WM_NOTIFY over as it is,
  // pointer included), naming this test's window as its sender; and memory
  // of the typer's that was given back.
  HANDLE p = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_WRITE, FALSE, pi_.dwProcessId);
  ASSERT_NE(p, nullptr);
  void* header = VirtualAllocEx(p, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  void* gone = VirtualAllocEx(p, nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(header, nullptr);
  ASSERT_NE(gone, nullptr);
  NMHDR foreign{edit_, 1, static_cast<UINT>(TCN_SELCHANGE)};
  ASSERT_TRUE(WriteProcessMemory(p, header, &foreign, sizeof foreign, nullptr));
  ASSERT_TRUE(VirtualFreeEx(p, gone, 0, MEM_RELEASE));
  struct Notification {
    const char* name;
    LPARAM header;
  };
  const Notification notifications[] = {
      {"no header", 0},
      {"a small number", 0x10},
      {"unmapped memory", static_cast<LPARAM>(0x7ff0'0000'0000)},
      {"memory given back", reinterpret_cast<LPARAM>(gone)},
      {"another program's sender", reinterpret_cast<LPARAM>(header)},
  };
  // The three forms, shown or not, and the group boxes of the settings,
  // which hand their controls' notifications on to the form.
  std::vector<HWND> forms;
  for (const wchar_t* cls : {L"TfrmMain", L"TfrmSettings", L"TfrmAbout"}) {
    std::vector<HWND> found;
    ASSERT_TRUE(WaitFor([&] { return (found = AllWindows(cls)).size() == 1; })) << Narrow(cls);
    forms.push_back(found[0]);
  }
  std::vector<HWND> groups;
  ASSERT_TRUE(WaitFor([&] {
    groups.clear();
    EnumChildWindows(
        forms[1],
        [](HWND h, LPARAM lp) -> BOOL {
          if (ClassOf(h) == L"Button" && (GetWindowLongW(h, GWL_STYLE) & BS_TYPEMASK) == BS_GROUPBOX)
            reinterpret_cast<std::vector<HWND>*>(lp)->push_back(h);
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&groups));
    return groups.size() == 2;
  })) << "the settings' two group boxes";
  forms.insert(forms.end(), groups.begin(), groups.end());
  for (const Notification& n : notifications) {
    SCOPED_TRACE(n.name);
    // Sent as well as posted: Windows delivers both; Wine refuses to send a
    // WM_NOTIFY to another process, so there only the posted one arrives.
    for (HWND form : forms) {
      EXPECT_TRUE(PostMessageW(form, WM_NOTIFY, 1, n.header));
      DWORD_PTR r = 0;
      SendMessageTimeoutW(form, WM_NOTIFY, 1, n.header, SMTO_NORMAL, 10000, &r);
    }
    // A sent message is handled before posted ones: time for those first.
    WaitFor([] { return false; }, 300);
    ASSERT_TRUE(Deliver(WM_NULL, 0, 0)) << "no answer: the program crashed";
  }
  VirtualFreeEx(p, header, 0, MEM_RELEASE);
  CloseHandle(p);
  // Each item of the tray menu, as a menu bar would send it.
  for (UINT id : {kCmdSettings, kCmdActive, kCmdAbout, kCmdExit}) {
    SCOPED_TRACE(id);
    PostMessageW(main, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    WaitFor([] { return false; }, 300);
    EXPECT_TRUE(Windows(L"TfrmSettings").empty());
    EXPECT_TRUE(Windows(L"TfrmAbout").empty());
    ASSERT_TRUE(Deliver(WM_NULL, 0, 0)) << "the program ended";
  }
  EXPECT_EQ(TrayIcons(), 1);
  // Still active: the next card is typed.
  Focus();
  CardArrivesWhereTheUserWas();
  Stop();
}

// The session double itself: the console's session, locked while its file exists.
// Loaded under a name of its own: by its real name Wine would load its own.
TEST(SessionDouble, ReportsTheLockOfItsFile) {
  wchar_t tmp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring copy =
      std::wstring(tmp) + L"kwg40-wtsdouble-" + std::to_wstring(GetCurrentProcessId()) + L".dll";
  ASSERT_TRUE(CopyFileW((OwnDir() + L"\\doubles\\wtsapi32.dll").c_str(), copy.c_str(), FALSE));
  HMODULE dll = LoadLibraryW(copy.c_str());
  ASSERT_NE(dll, nullptr);
  using QueryFn = BOOL(WINAPI*)(HANDLE, DWORD, int, LPWSTR*, DWORD*);
  using FreeFn = void(WINAPI*)(PVOID);
  auto query =
      reinterpret_cast<QueryFn>(reinterpret_cast<void*>(GetProcAddress(dll, "WTSQuerySessionInformationW")));
  auto free = reinterpret_cast<FreeFn>(reinterpret_cast<void*>(GetProcAddress(dll, "WTSFreeMemory")));
  ASSERT_TRUE(query && free);
  const std::wstring file = std::wstring(tmp) + L"kwg40-locked-" + std::to_wstring(GetCurrentProcessId());
  // The defect Windows 7 has (and the double with it): the two values swapped.
  OSVERSIONINFOW v{sizeof v};
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")))(&v);
  const bool windows7 = v.dwMajorVersion < 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion < 2);
  const LONG lockValue = windows7 ? 1 : 0, unlockValue = windows7 ? 0 : 1;
  SetEnvironmentVariableW(L"ZXWTS_LOCKED_WHILE", file.c_str());
  auto flags = [&] {
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    LONG f = -2;
    if (!query(nullptr, static_cast<DWORD>(-1), 25 /* WTSSessionInfoEx */, &buffer, &bytes) || !buffer ||
        bytes < 24) {
      ADD_FAILURE() << "no extended information";
      return f;
    }
    std::memcpy(&f, reinterpret_cast<BYTE*>(buffer) + 16, sizeof f);
    EXPECT_EQ(*reinterpret_cast<DWORD*>(buffer), 1u);  // level 1
    free(buffer);
    return f;
  };
  EXPECT_EQ(flags(), unlockValue);
  std::ofstream(std::filesystem::path(file)) << "on";
  EXPECT_EQ(flags(), lockValue);
  DeleteFileW(file.c_str());
  LPWSTR buffer = nullptr;
  DWORD bytes = 0;
  ASSERT_TRUE(query(nullptr, static_cast<DWORD>(-1), 16 /* WTSClientProtocolType */, &buffer, &bytes));
  EXPECT_EQ(*reinterpret_cast<USHORT*>(buffer), 0);  // the console
  free(buffer);
  EXPECT_FALSE(query(nullptr, 5, 25, &buffer, &bytes));  // another session: unknown here
  SetEnvironmentVariableW(L"ZXWTS_LOCKED_WHILE", nullptr);
  FreeLibrary(dll);
  DeleteFileW(copy.c_str());
}

// The PC locked with a card on the reader: the reader is let go. Explorer
// restarts meanwhile: the icon comes back at once, with its tip, though the
// typer is paused. Unlocked with the card still there: the reader is opened
// again, the card is not typed a second time; laid on again, it is.
TEST_F(Kwg40, LockedSessionKeepsItsIconThroughATaskbarRestart) {
  constexpr UINT kWmWtsSessionChange = 0x02B1;
  LockableSession session(File(L"locked.on"));
  Start(OneReader());
  CardArrivesWhereTheUserWas();
  ASSERT_TRUE(WaitFor([] { return TrayIcons() == 1; }));
  const int opens = Count("open"), closes = Count("close");
  Write(L"locked.on", "on");
  PostMessageW(Main(), kWmWtsSessionChange, 7 /* WTS_SESSION_LOCK */, 1);
  ASSERT_TRUE(WaitFor([&] { return Count("close") > closes; })) << Log();
  const int whileLocked = Count("write");

  NOTIFYICONDATAW nid{};
  nid.cbSize = sizeof nid;
  nid.hWnd = Main();
  nid.uID = 1;
  ASSERT_TRUE(Shell_NotifyIconW(NIM_DELETE, &nid));
  ASSERT_TRUE(WaitFor([] { return TrayIcons() == 0; }, 10000));
  PostMessageW(Main(), RegisterWindowMessageW(L"TaskbarCreated"), 0, 0);
  EXPECT_TRUE(WaitFor([] { return TrayIcons() == 1; }, 10000)) << "no icon while locked";
  EXPECT_TRUE(WaitFor([&] { return TrayTip() == L"Numtyper for ZX-x12/D25"; }, 10000)) << Narrow(TrayTip());
  EXPECT_EQ(Count("write"), whileLocked);  // the reader stays let go

  DeleteFileW(File(L"locked.on").c_str());
  PostMessageW(Main(), kWmWtsSessionChange, 8 /* WTS_SESSION_UNLOCK */, 1);
  ASSERT_TRUE(WaitFor([&] { return Count("open") > opens; })) << Log();
  const int cycles = Commands("20");
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > cycles + 10; }));
  EXPECT_EQ(Typed(), L"04A1B2");
  EXPECT_EQ(TrayIcons(), 1);
  EXPECT_EQ(TrayTip(), L"Numtyper for ZX-x12/D25");
  TakeCardOffAndLetTheReaderSeeIt();
  SetWindowTextW(edit_, L"");
  CardArrivesWhereTheUserWas();
  Stop();
}

// Started while the session is locked (the logon start of a session locked
// at once, or one started remotely): no reader is opened and no box says
// there is none; the icon is there. Unlocked, the reader is opened, and a
// card laid on is typed.
TEST_F(Kwg40, StartedWhileLockedOpensTheReaderOnlyOnceUnlocked) {
  constexpr UINT kWmWtsSessionChange = 0x02B1;
  LockableSession session(File(L"locked.on"));
  Write(L"locked.on", "on");
  Start(OneReader(), false);
  EXPECT_TRUE(WaitFor([] { return TrayIcons() == 1; }));
  WaitFor([] { return false; }, 2000);
  EXPECT_EQ(Count("open"), 0) << Log();
  EXPECT_TRUE(Windows(L"#32770").empty());
  DeleteFileW(File(L"locked.on").c_str());
  PostMessageW(Main(), kWmWtsSessionChange, 8 /* WTS_SESSION_UNLOCK */, 1);
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > 3; })) << Log();
  CardArrivesWhereTheUserWas();
  Stop();
}

// A screen saver runs (Windows says so): a card laid on is neither typed nor
// beeped, as the first key would only end the screen saver and the rest of
// the number would be lost. (Wine keeps the first answer a program got for
// this setting, so its end cannot be shown here; that the card is typed then
// is tested natively.)
TEST_F(Kwg40, CardWaitsWhileAScreenSaverRuns) {
  Write(L"KWG40.set", "[KWG_SETTINGS]\nBEEP_ON_CARD=1\n");
  ASSERT_TRUE(SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, TRUE, nullptr, 0));
  struct Ended {
    ~Ended() { SystemParametersInfoW(SPI_SETSCREENSAVERRUNNING, FALSE, nullptr, 0); }
  } ended;
  Start(OneReader());
  LayCard();
  const int cycles = Commands("20");
  ASSERT_TRUE(WaitFor([&] { return Commands("20") > cycles + 40; }));
  EXPECT_EQ(Typed(), L"");
  EXPECT_EQ(Commands("11"), 0);  // no beep
  EXPECT_TRUE(Windows(L"#32770").empty());
  Stop();
}

}  // namespace
