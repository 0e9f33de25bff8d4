// IdFixer.exe as a technician meets it: the real program under Wine over the
// driver double, driven from here through its window messages. The double
// writes the EEPROMs to a file after every program, so the test sees what the
// wizard wrote.

#include <windows.h>
// after windows.h
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Scenario.h"
#include "SimBus.h"
#include "SimTime.h"

namespace {

constexpr auto kTimeout = std::chrono::seconds(30);

bool WaitFor(const std::function<bool()>& condition) {
  const auto end = std::chrono::steady_clock::now() + kTimeout;
  while (std::chrono::steady_clock::now() < end) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return condition();
}

std::wstring Text(HWND h) {
  wchar_t buf[512] = {};
  GetWindowTextW(h, buf, 512);
  return buf;
}

std::wstring ClassOf(HWND h) {
  wchar_t buf[128] = {};
  GetClassNameW(h, buf, 128);
  return buf;
}

std::wstring Dir(const std::wstring& path) { return path.substr(0, path.find_last_of(L"\\/")); }

std::wstring ExeDir() {
  wchar_t buf[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, buf, MAX_PATH);
  return Dir(buf);
}

std::wstring Widen(const std::string& s) {
  std::wstring w(s.size() + 1, L'\0');
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.c_str(), -1, w.data(), static_cast<int>(w.size()));
  w.resize(n > 0 ? n - 1 : 0);
  return w;
}

// The running program: its windows, and list views read from inside it.
class IdFixer {
 public:
  // dir: the folder the program is run from (with its driver beside it).
  IdFixer(const std::string& scenario, const std::wstring& eepromOut, const std::wstring& dir = ExeDir()) {
    SetEnvironmentVariableW(L"ZXSIM_SCENARIO", Widen(scenario).c_str());
    SetEnvironmentVariableW(L"ZXSIM_EEPROM_OUT", eepromOut.c_str());
    std::wstring cmd = L"\"" + dir + L"\\IdFixer.exe\"";
    STARTUPINFOW si{sizeof si};
    started_ = CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si,
                              &pi_) != FALSE;
  }
  ~IdFixer() {
    if (hook_) UnhookWindowsHookEx(hook_);
    if (!started_) return;
    if (WaitForSingleObject(pi_.hProcess, 0) == WAIT_TIMEOUT) {
      TerminateProcess(pi_.hProcess, 1);
      WaitForSingleObject(pi_.hProcess, 10000);
    }
    CloseHandle(pi_.hThread);
    CloseHandle(pi_.hProcess);
  }
  IdFixer(const IdFixer&) = delete;
  IdFixer& operator=(const IdFixer&) = delete;

  bool Started() const { return started_; }
  bool Exited(DWORD* code) {
    if (WaitForSingleObject(pi_.hProcess, 0) != WAIT_OBJECT_0) return false;
    GetExitCodeProcess(pi_.hProcess, code);
    return true;
  }

  // A visible top-level window of the program with this window class.
  HWND TopLevel(const wchar_t* cls) {
    // A named callback: a lambda has no stdcall form for 32-bit Windows.
    struct Search {
      DWORD pid;
      const wchar_t* cls;
      HWND found;
      static BOOL CALLBACK Visit(HWND h, LPARAM lp) {
        auto* search = reinterpret_cast<Search*>(lp);
        DWORD pid = 0;
        GetWindowThreadProcessId(h, &pid);
        if (pid == search->pid && IsWindowVisible(h) && ClassOf(h) == search->cls) {
          search->found = h;
          return FALSE;
        }
        return TRUE;
      }
    } s{pi_.dwProcessId, cls, nullptr};
    EnumWindows(&Search::Visit, reinterpret_cast<LPARAM>(&s));
    return s.found;
  }

  // Items of a list view: one vector of column texts per row, read by our
  // probe inside the program (see idfixer_probe.cpp). Of the status bar: its
  // panels as one row. Why a read came back empty: ProbeNote().
  std::vector<std::vector<std::wstring>> Rows(HWND lv, int columns) {
    std::vector<std::vector<std::wstring>> rows;
    note_ = "the probe could not be placed";
    if (!Probe(lv)) return rows;
    wchar_t dir[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, dir);
    const std::wstring path =
        std::wstring(dir) + L"zx_probe_" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(path.c_str());
    static const UINT message = RegisterWindowMessageW(L"ZxProbeRows");
    PostMessageW(lv, message, static_cast<WPARAM>(columns), static_cast<LPARAM>(GetCurrentProcessId()));
    note_ = "no answer from the probe";
    if (!WaitFor([&] { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; })) return rows;
    std::wstring text;
    note_ = "the probe's file could not be opened";
    if (FILE* f = _wfopen(path.c_str(), L"rb")) {
      wchar_t buf[1024];
      for (std::size_t n; (n = fread(buf, sizeof(wchar_t), 1024, f)) > 0;) text.append(buf, n);
      fclose(f);
      note_ = "the probe read " + std::to_string(text.size()) + " characters";
    }
    DeleteFileW(path.c_str());
    std::vector<std::wstring> row(1);
    for (wchar_t ch : text) {
      if (ch == L'\t') {
        row.emplace_back();
      } else if (ch == L'\n') {
        rows.push_back(std::move(row));
        row.assign(1, L"");
      } else {
        row.back() += ch;
      }
    }
    return rows;
  }

  const std::string& ProbeNote() const { return note_; }

  // Selects exactly the given rows, as a shift-click would.
  void Select(HWND lv, const std::vector<int>& rows) {
    ASSERT_TRUE(Probe(lv));
    unsigned mask = 0;
    for (int r : rows) mask |= 1u << r;
    static const UINT message = RegisterWindowMessageW(L"ZxProbeSelect");
    PostMessageW(lv, message, mask, 0);
  }

  // From inside: WM_NOTIFY posted to a control and its form with headers
  // another program could hand them (see idfixer_probe.cpp), one naming stranger.
  void PostStrangeNotifications(HWND control, HWND stranger) {
    ASSERT_TRUE(Probe(control));
    static const UINT message = RegisterWindowMessageW(L"ZxProbeNotify");
    PostMessageW(control, message, reinterpret_cast<WPARAM>(stranger), 0);
  }

 private:
  // The probe's hook in the thread that owns the window, placed once.
  bool Probe(HWND window) {
    if (hook_) return true;
    HMODULE probe = LoadLibraryW((ExeDir() + L"\\idfixer_probe.dll").c_str());
    auto* proc =
        probe ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(probe, "ZxProbeHook")))
              : nullptr;
    if (!proc) return false;
    hook_ = SetWindowsHookExW(WH_GETMESSAGE, proc, probe, GetWindowThreadProcessId(window, nullptr));
    return hook_ != nullptr;
  }

  HHOOK hook_ = nullptr;
  std::string note_;
  PROCESS_INFORMATION pi_{};
  bool started_ = false;
};

std::vector<HWND> Children(HWND parent, const wchar_t* cls) {
  struct Search {
    const wchar_t* cls;
    std::vector<HWND> found;
    static BOOL CALLBACK Visit(HWND h, LPARAM lp) {
      auto* search = reinterpret_cast<Search*>(lp);
      if (ClassOf(h) == search->cls) search->found.push_back(h);
      return TRUE;
    }
  } s{cls, {}};
  EnumChildWindows(parent, &Search::Visit, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND Button(HWND parent, const std::wstring& caption, bool visibleOnly = true) {
  for (HWND h : Children(parent, L"Button"))
    if (Text(h) == caption && (!visibleOnly || IsWindowVisible(h))) return h;
  return nullptr;
}

int Columns(HWND lv) {
  return static_cast<int>(
      SendMessageW(reinterpret_cast<HWND>(SendMessageW(lv, LVM_GETHEADER, 0, 0)), HDM_GETITEMCOUNT, 0, 0));
}

// The list view beside the button with this caption (the page's own list),
// or the four-column list of the start page.
HWND ListOnPageOf(HWND main, const std::wstring& buttonCaption) {
  HWND button = Button(main, buttonCaption, false);
  if (!button) return nullptr;
  for (HWND lv : Children(GetParent(button), WC_LISTVIEWW)) return lv;
  return nullptr;
}
HWND AllDevicesList(HWND main) {
  for (HWND lv : Children(main, WC_LISTVIEWW))
    if (Columns(lv) == 4) return lv;
  return nullptr;
}

// The menu command with this caption, anywhere in the main menu.
UINT MenuCommand(HMENU menu, const std::wstring& caption) {
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, i, text, 128, MF_BYPOSITION);
    if (HMENU sub = GetSubMenu(menu, i)) {
      if (UINT id = MenuCommand(sub, caption)) return id;
    } else if (caption == text) {
      return GetMenuItemID(menu, i);
    }
  }
  return 0;
}

// With ZX_SCREENSHOT_DIR set, the screen goes to <dir>/<name>.bmp at each
// step worth looking at (the demo and the developer look; the test does not).
void Screenshot(const wchar_t* name) {
  wchar_t dir[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"ZX_SCREENSHOT_DIR", dir, MAX_PATH)) return;
  Sleep(300);  // let the window finish painting: a picture, not a check
  const int w = GetSystemMetrics(SM_CXSCREEN), h = GetSystemMetrics(SM_CYSCREEN);
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  SelectObject(mem, old);
  const DWORD stride = ((w * 3 + 3) & ~3), size = stride * h;
  const DWORD headers = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER);
  BITMAPFILEHEADER fh{0x4D42, headers + size, 0, 0, headers};
  if (FILE* f = _wfopen((std::wstring(dir) + L"\\" + name + L".bmp").c_str(), L"wb")) {
    fwrite(&fh, sizeof fh, 1, f);
    fwrite(&bi.bmiHeader, sizeof bi.bmiHeader, 1, f);
    fwrite(bits, 1, size, f);
    fclose(f);
  }
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
}

struct Identity {
  std::string description;
  uint16_t pid, spid;
  friend bool operator==(const Identity&, const Identity&) = default;
};
std::ostream& operator<<(std::ostream& o, const Identity& i) {
  return o << i.description << " " << std::hex << i.pid << "/" << i.spid;
}

std::vector<Identity> Eeproms(const std::wstring& path) {
  std::string text;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    fclose(f);
  }
  sim::SteadyTime time;
  sim::SimBus bus(time);
  sim::LoadScenarioText(text, bus);
  std::vector<Identity> ids;
  for (std::size_t i = 0; i < bus.Size(); ++i) {
    const sim::DeviceConfig& c = bus.Device(i).Config();
    const auto b = [&](std::size_t k) {
      return k < c.serial.size() ? static_cast<uint16_t>(static_cast<unsigned char>(c.serial[k]))
                                 : uint16_t{0};
    };
    ids.push_back({c.description, c.productId, static_cast<uint16_t>(b(0) << 8 | b(1))});
  }
  return ids;
}

// The EEPROM file: ZXSIM_EEPROM_OUT when the caller names one (the demo
// reads it afterwards), else a temporary file.
std::wstring EepromFile(const wchar_t* name) {
  wchar_t given[MAX_PATH] = {};
  if (GetEnvironmentVariableW(L"ZXSIM_EEPROM_OUT", given, MAX_PATH)) return given;
  wchar_t dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  std::wstring path = std::wstring(dir) + name + std::to_wstring(GetCurrentProcessId()) + L".scn";
  DeleteFileW(path.c_str());
  return path;
}

TEST(IdFixerWin, ConvertsOldDevicesThroughTheWizard) {
  const std::wstring eeproms = EepromFile(L"idfixer_eeproms_");
  IdFixer app(ZX_CORRECTOR_SCENARIO, eeproms);
  ASSERT_TRUE(app.Started());
  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (main = app.TopLevel(L"TfrmMain")) != nullptr; }));
  EXPECT_EQ(Text(main), L"Коррекция USB устройств Ardune");

  // Start page: every FTDI device with PID and SPID.
  HWND all = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] { return (all = AllDevicesList(main)) && SendMessageW(all, LVM_GETITEMCOUNT, 0, 0) == 6; }));
  const auto rows = app.Rows(all, 4);
  ASSERT_EQ(rows.size(), 6u) << app.ProbeNote();
  EXPECT_EQ(rows[0], (std::vector<std::wstring>{L"ZX-K12 Reader", L"835-12-000235", L"0xE37E", L"0xE37E"}));
  EXPECT_EQ(rows[2], (std::vector<std::wstring>{L"ZX-KL12 Reader", L"002-03-103254", L"0xE3B4", L"0xE3B4"}));
  EXPECT_EQ(rows[5][0], L"USB Serial Cable");
  EXPECT_EQ(rows[5][2], L"0x6001");
  Screenshot(L"start");

  // "Далее" beside the old devices: their page, the first row selected.
  std::vector<HWND> next;
  for (HWND b : Children(main, L"Button"))
    if (Text(b) == L"Далее") next.push_back(b);
  ASSERT_EQ(next.size(), 2u);
  PostMessageW(next[0], BM_CLICK, 0, 0);
  HWND old = ListOnPageOf(main, L"Обновить");
  ASSERT_NE(old, nullptr);
  ASSERT_TRUE(
      WaitFor([&] { return IsWindowVisible(old) && SendMessageW(old, LVM_GETITEMCOUNT, 0, 0) == 3; }));
  EXPECT_FALSE(IsWindowVisible(all));
  EXPECT_EQ(SendMessageW(old, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED), 0);
  Screenshot(L"old-to-new");
  const auto oldRows = app.Rows(old, 2);
  ASSERT_EQ(oldRows.size(), 3u) << app.ProbeNote();
  EXPECT_EQ(oldRows[0][0], L"ZX-K12 Reader");
  EXPECT_EQ(oldRows[1][0], L"ZX-L12 Reader");
  EXPECT_EQ(oldRows[2][0], L"ZX-D12 Interface");

  // "Обновить" on the K12 and the D12: both converted, the L12 left alone.
  app.Select(old, {0, 2});
  PostMessageW(Button(main, L"Обновить"), BM_CLICK, 0, 0);
  HWND followUp = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (followUp = app.TopLevel(L"TSelectGoDialog")) != nullptr; }));
  EXPECT_EQ(Text(followUp), L"Дальнешие действия");
  Screenshot(L"follow-up");
  const std::vector<Identity> after = Eeproms(eeproms);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[0], (Identity{"ZX-K12 Reader", 0xE3B4, 0xE37E}));
  EXPECT_EQ(after[1], (Identity{"ZX-L12 Reader", 0xE37F, 0xE37F}));
  EXPECT_EQ(after[2], (Identity{"ZX-KL12 Reader", 0xE3B4, 0xE3B4}));
  EXPECT_EQ(after[3], (Identity{"ZX-D12 Interface", 0xE3B4, 0xE379}));
  EXPECT_EQ(after[4], (Identity{"ZX-D25 Reader", 0xE3B5, 0xE3B5}));

  // "На стартовую": back on the start page with a fresh scan.
  PostMessageW(Button(followUp, L"На стартовую"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] {
    if (app.TopLevel(L"TSelectGoDialog") || !IsWindowVisible(all)) return false;
    const auto now = app.Rows(all, 4);
    return now.size() == 6 && now[0][2] == L"0xE3B4";
  }));
  const auto refreshed = app.Rows(all, 4);
  ASSERT_EQ(refreshed.size(), 6u) << app.ProbeNote();
  EXPECT_EQ(refreshed[0],
            (std::vector<std::wstring>{L"ZX-K12 Reader", L"005-12-000235", L"0xE3B4", L"0xE37E"}));
  EXPECT_EQ(refreshed[3][3], L"0xE379");

  // "Обновить" in the menu refreshes too; then the remaining L12 goes over,
  // and Escape in the follow-up dialog ends the program.
  // Another process cannot read the menu under Wine; the form layer numbers
  // items from 100 in menu order: Файл, Выход, Устройства, Обновить.
  UINT refresh = MenuCommand(GetMenu(main), L"Обновить");
  if (refresh == 0) refresh = 103;
  PostMessageW(main, WM_COMMAND, refresh, 0);
  PostMessageW(next[0], BM_CLICK, 0, 0);
  ASSERT_TRUE(
      WaitFor([&] { return IsWindowVisible(old) && SendMessageW(old, LVM_GETITEMCOUNT, 0, 0) == 1; }));
  PostMessageW(Button(main, L"Обновить"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return (followUp = app.TopLevel(L"TSelectGoDialog")) != nullptr; }));
  EXPECT_EQ(Eeproms(eeproms)[1], (Identity{"ZX-L12 Reader", 0xE3B4, 0xE37F}));
  PostMessageW(followUp, WM_KEYDOWN, VK_ESCAPE, 0);
  DWORD code = 99;
  ASSERT_TRUE(WaitFor([&] { return app.Exited(&code); }));
  EXPECT_EQ(code, 0u);
}

// A message box of the program (the system dialog class).
HWND MessageBoxOf(IdFixer& app) { return app.TopLevel(L"#32770"); }

// The version resource's FileVersion of a file, as the About box shows it.
std::wstring FileVersionOf(const std::wstring& file) {
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
  std::vector<char> block(size);
  if (!size || !GetFileVersionInfoW(file.c_str(), 0, size, block.data())) return {};
  struct Lang {
    WORD language, codePage;
  }* langs = nullptr;
  UINT len = 0;
  if (!VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&langs), &len) ||
      len < sizeof(Lang))
    return {};
  wchar_t key[64];
  swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", langs->language, langs->codePage);
  wchar_t* value = nullptr;
  return VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &len) && value ? value : L"";
}

// Run from a folder named in letters outside the system's code page (a
// technician's Cyrillic Downloads folder on an English Windows): the About
// box still shows the program's version.
TEST(IdFixerWin, AboutBoxShowsTheVersionFromAFolderNamedOutsideTheCodePage) {
  wchar_t tmp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring dir = std::wstring(tmp) + L"\x0417\x0430\x0433\x0440\x0443\x0437\x043A\x0438-" +
                           std::to_wstring(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
  for (const wchar_t* f : {L"IdFixer.exe", L"ftd2xx.dll"})
    ASSERT_TRUE(CopyFileW((ExeDir() + L"\\" + f).c_str(), (dir + L"\\" + f).c_str(), FALSE)) << f;
  const std::wstring version = FileVersionOf(dir + L"\\IdFixer.exe");
  ASSERT_FALSE(version.empty());
  {
    IdFixer app(ZX_CORRECTOR_SCENARIO, EepromFile(L"idfixer_eeproms_about_"), dir);
    ASSERT_TRUE(app.Started());
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = app.TopLevel(L"TfrmMain")) != nullptr; }));
    PostMessageW(main, WM_COMMAND, 105, 0);
    HWND about = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (about = app.TopLevel(L"TfrmAbout")) != nullptr; }));
    std::vector<std::wstring> texts;
    for (HWND c = GetWindow(about, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
      texts.push_back(Text(c));
      for (HWND g = GetWindow(c, GW_CHILD); g; g = GetWindow(g, GW_HWNDNEXT)) texts.push_back(Text(g));
    }
    EXPECT_NE(std::find(texts.begin(), texts.end(), version), texts.end()) << "no label shows the version";
    PostMessageW(about, WM_KEYDOWN, VK_RETURN, 0);
    ASSERT_TRUE(WaitFor([&] { return !app.TopLevel(L"TfrmAbout"); }));
    PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD code = 0;
    EXPECT_TRUE(WaitFor([&] { return app.Exited(&code); }));
  }
  for (const wchar_t* f : {L"IdFixer.exe", L"ftd2xx.dll"}) DeleteFileW((dir + L"\\" + f).c_str());
  RemoveDirectoryW(dir.c_str());
}

TEST(IdFixerWin, NewToOldWithTheRoleDialogAndTheAboutBox) {
  const std::wstring eeproms = EepromFile(L"idfixer_eeproms_role_");
  IdFixer app(ZX_CORRECTOR_SCENARIO, eeproms);
  ASSERT_TRUE(app.Started());
  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (main = app.TopLevel(L"TfrmMain")) != nullptr; }));
  HWND all = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] { return (all = AllDevicesList(main)) && SendMessageW(all, LVM_GETITEMCOUNT, 0, 0) == 6; }));

  // "О программе" (the last menu command): the About box, closed with Enter.
  PostMessageW(main, WM_COMMAND, 105, 0);
  HWND about = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (about = app.TopLevel(L"TfrmAbout")) != nullptr; }));
  EXPECT_EQ(Text(about), L"About");
  Screenshot(L"about");
  PostMessageW(about, WM_KEYDOWN, VK_RETURN, 0);
  ASSERT_TRUE(WaitFor([&] { return !app.TopLevel(L"TfrmAbout"); }));

  // The new devices' page: the native KL12, the D12 (in both scans).
  std::vector<HWND> next;
  for (HWND b : Children(main, L"Button"))
    if (Text(b) == L"Далее") next.push_back(b);
  ASSERT_EQ(next.size(), 2u);
  PostMessageW(next[1], BM_CLICK, 0, 0);
  HWND lv = ListOnPageOf(main, L"Перешить");
  ASSERT_NE(lv, nullptr);
  ASSERT_TRUE(WaitFor([&] { return IsWindowVisible(lv) && SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0) == 2; }));
  const auto newRows = app.Rows(lv, 2);
  ASSERT_EQ(newRows.size(), 2u) << app.ProbeNote();
  EXPECT_EQ(newRows[0][0], L"ZX-KL12 Reader");
  EXPECT_EQ(newRows[1][0], L"ZX-D12 Interface");
  Screenshot(L"new-to-old");

  // Both rows: the KL12 asks for its role; Escape cancels it with a message,
  // and the D12 after it is still converted.
  app.Select(lv, {0, 1});
  PostMessageW(Button(main, L"Перешить"), BM_CLICK, 0, 0);
  HWND role = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (role = app.TopLevel(L"TSelectTypeDialog")) != nullptr; }));
  EXPECT_EQ(Text(role), L"Выбор типа");
  Screenshot(L"role");
  PostMessageW(role, WM_KEYDOWN, VK_ESCAPE, 0);
  HWND box = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (box = MessageBoxOf(app)) != nullptr; }));
  Screenshot(L"role-cancelled");
  PostMessageW(box, WM_COMMAND, IDOK, 0);
  HWND followUp = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (followUp = app.TopLevel(L"TSelectGoDialog")) != nullptr; }));
  const std::vector<Identity> after = Eeproms(eeproms);
  ASSERT_EQ(after.size(), 6u);
  EXPECT_EQ(after[2], (Identity{"ZX-KL12 Reader", 0xE3B4, 0xE3B4})) << "cancelled: unchanged";
  EXPECT_EQ(after[3], (Identity{"ZX-D12 Interface", 0xE37D, 0xE37D}));

  // Closing the follow-up dialog by its caption button ends the program.
  PostMessageW(followUp, WM_CLOSE, 0, 0);
  DWORD code = 99;
  ASSERT_TRUE(WaitFor([&] { return app.Exited(&code); }));
  EXPECT_EQ(code, 0u);
}

// Two readers whose EEPROMs read alike: the start page says so, and "Далее"
// opens no page to convert them on, so neither can be written.
TEST(IdFixerWin, IdenticalDevicesAreNamedAndNotOffered) {
  const std::wstring eeproms = EepromFile(L"idfixer_eeproms_twins_");
  IdFixer app(ZX_CORRECTOR_TWINS_SCENARIO, eeproms);
  ASSERT_TRUE(app.Started());
  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (main = app.TopLevel(L"TfrmMain")) != nullptr; }));
  HWND all = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] { return (all = AllDevicesList(main)) && SendMessageW(all, LVM_GETITEMCOUNT, 0, 0) == 3; }));
  const std::vector<HWND> bars = Children(main, STATUSCLASSNAMEW);
  ASSERT_EQ(bars.size(), 1u);
  const std::wstring twins = L"Одинаковые устройства - оставьте одно";
  const auto panels = [&] {
    const auto rows = app.Rows(bars[0], 0);
    return rows.empty() ? std::vector<std::wstring>{} : rows[0];
  };
  EXPECT_EQ(panels(), (std::vector<std::wstring>{L"Всего устройств: 3", twins})) << app.ProbeNote();
  Screenshot(L"twins");

  // "Далее" beside the old devices: the scan runs (its count leaves the
  // status bar), the start page stays.
  std::vector<HWND> next;
  for (HWND b : Children(main, L"Button"))
    if (Text(b) == L"Далее") next.push_back(b);
  ASSERT_EQ(next.size(), 2u);
  PostMessageW(next[0], BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return panels() == std::vector<std::wstring>{L"", twins}; }));
  EXPECT_TRUE(IsWindowVisible(all));
  HWND old = ListOnPageOf(main, L"Обновить");
  ASSERT_NE(old, nullptr);
  EXPECT_FALSE(IsWindowVisible(old));

  PostMessageW(main, WM_CLOSE, 0, 0);
  DWORD code = 99;
  ASSERT_TRUE(WaitFor([&] { return app.Exited(&code); }));
  EXPECT_EQ(code, 0u);
  const std::vector<Identity> after = Eeproms(eeproms);
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[1], (Identity{"ZX-K12 Reader", 0xE37E, 0xE37E}));
  EXPECT_EQ(after[2], (Identity{"ZX-K12 Reader", 0xE37E, 0xE37E}));
}

// Run from a folder anyone can write to (Downloads, a USB stick), beside DLLs
// planted there under system DLLs' names: none of them is loaded. Each
// planted DLL (bin/planted/) leaves "<name>.loaded" once loaded.
TEST(IdFixerWin, DllsPlantedBesideTheProgramAreNotLoaded) {
  const wchar_t* const planted[] = {L"comctl32.dll", L"dwmapi.dll", L"uxtheme.dll", L"winmm.dll"};
  wchar_t tmp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tmp);
  const std::wstring dir = std::wstring(tmp) + L"idfixer-planted-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  std::vector<std::wstring> files = {L"IdFixer.exe", L"ftd2xx.dll"};
  for (const std::wstring& f : files)
    ASSERT_TRUE(CopyFileW((ExeDir() + L"\\" + f).c_str(), (dir + L"\\" + f).c_str(), FALSE));
  for (const wchar_t* f : planted) {
    ASSERT_TRUE(CopyFileW((ExeDir() + L"\\planted\\" + f).c_str(), (dir + L"\\" + f).c_str(), FALSE));
    files.push_back(f);
    files.push_back(std::wstring(f) + L".loaded");
  }

  // Windows takes the first DLL of a name its search finds, the program's
  // folder first; Wine prefers its own copy of most system DLLs. For this
  // program and these names, Wine is told to do as Windows does (its
  // per-program overrides; the environment's WINEDLLOVERRIDES does not reach
  // a program started from here).
  const std::wstring key = L"Software\\Wine\\AppDefaults\\IdFixer.exe";
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (key + L"\\DllOverrides").c_str(), 0, nullptr, 0,
                            KEY_SET_VALUE, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  static const wchar_t order[] = L"native,builtin";
  for (const wchar_t* f : planted) {
    const std::wstring name(f, wcslen(f) - 4);  // without ".dll"
    RegSetValueExW(k, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(order), sizeof order);
  }
  RegCloseKey(k);

  {
    const std::wstring eeproms = EepromFile(L"idfixer_eeproms_planted_");
    IdFixer app(ZX_CORRECTOR_SCENARIO, eeproms, dir);
    EXPECT_TRUE(app.Started());
    HWND main = nullptr;
    EXPECT_TRUE(WaitFor([&] { return (main = app.TopLevel(L"TfrmMain")) != nullptr; }));
    HWND all = nullptr;
    EXPECT_TRUE(WaitFor(
        [&] { return (all = AllDevicesList(main)) && SendMessageW(all, LVM_GETITEMCOUNT, 0, 0) == 6; }));
    PostMessageW(main, WM_CLOSE, 0, 0);
    DWORD code = 99;
    EXPECT_TRUE(WaitFor([&] { return app.Exited(&code); }));
    EXPECT_EQ(code, 0u);
    DeleteFileW(eeproms.c_str());
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());

  for (const wchar_t* f : planted) {
    EXPECT_EQ(GetFileAttributesW((dir + L"\\" + f + L".loaded").c_str()), INVALID_FILE_ATTRIBUTES)
        << std::string(f, f + wcslen(f)) << " from the program's folder was loaded";
  }
  for (const std::wstring& f : files) DeleteFileW((dir + L"\\" + f).c_str());
  RemoveDirectoryW(dir.c_str());
}

// Another program hands the wizard notifications that are not its controls':
// no header, one pointing where nothing is, or (from inside, as no pointer
// reaches across 32-bit emulation) memory given back, a header running into
// memory that may not be read, a sender that is not the wizard's. Nothing
// crashes, the page stays, and the program ends the usual way.
TEST(IdFixerWin, NotificationsNotFromItsOwnControlsChangeNothing) {
  const std::wstring eeproms = EepromFile(L"idfixer_eeproms_notify_");
  IdFixer app(ZX_CORRECTOR_SCENARIO, eeproms);
  ASSERT_TRUE(app.Started());
  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (main = app.TopLevel(L"TfrmMain")) != nullptr; }));
  HWND all = nullptr;
  ASSERT_TRUE(WaitFor(
      [&] { return (all = AllDevicesList(main)) && SendMessageW(all, LVM_GETITEMCOUNT, 0, 0) == 6; }));
  const std::vector<HWND> tabs = Children(main, WC_TABCONTROLW);
  ASSERT_EQ(tabs.size(), 1u);
  // The form and the windows that hand their children's notifications on:
  // the pages' tab control and the sheets and panels on it.
  std::vector<HWND> targets{main, tabs[0]};
  for (HWND h : Children(main, L"Static"))
    if (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) targets.push_back(h);
  ASSERT_GT(targets.size(), 2u);

  for (LPARAM header : {LPARAM{0}, LPARAM{0x10}, LPARAM{0xFFF0}}) {
    for (HWND to : targets) {
      PostMessageW(to, WM_NOTIFY, 0, header);
      DWORD_PTR r = 0;
      SendMessageTimeoutW(to, WM_NOTIFY, 0, header, SMTO_NORMAL, 5000, &r);
    }
  }
  HWND stranger = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
  app.PostStrangeNotifications(tabs[0], stranger);
  // The probe posts them while it handles the request, behind the next
  // request already waiting: the answer to the one after comes after them.
  app.Rows(all, 4);
  EXPECT_EQ(app.Rows(all, 4).size(), 6u) << app.ProbeNote();
  DestroyWindow(stranger);
  DWORD code = 99;
  ASSERT_FALSE(app.Exited(&code)) << "ended with " << std::hex << code;
  EXPECT_TRUE(IsWindowVisible(all));
  EXPECT_FALSE(IsWindowVisible(ListOnPageOf(main, L"Обновить")));

  PostMessageW(main, WM_CLOSE, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return app.Exited(&code); }));
  EXPECT_EQ(code, 0u);
}

// The status bar's panels, read by the probe from inside the program.
std::vector<std::wstring> Panels(IdFixer& app, HWND main) {
  const std::vector<HWND> bars = Children(main, STATUSCLASSNAMEW);
  if (bars.size() != 1) return {};
  const auto rows = app.Rows(bars[0], 0);
  return rows.empty() ? std::vector<std::wstring>{} : rows[0];
}

// The slow bench's five readers on the old devices' page, all selected.
HWND FiveSelected(IdFixer& app, HWND main) {
  HWND all = nullptr;
  if (!WaitFor(
          [&] { return (all = AllDevicesList(main)) && SendMessageW(all, LVM_GETITEMCOUNT, 0, 0) == 5; }))
    return nullptr;
  std::vector<HWND> next;
  for (HWND b : Children(main, L"Button"))
    if (Text(b) == L"Далее") next.push_back(b);
  if (next.size() != 2) return nullptr;
  PostMessageW(next[0], BM_CLICK, 0, 0);
  HWND old = ListOnPageOf(main, L"Обновить");
  if (!old ||
      !WaitFor([&] { return IsWindowVisible(old) && SendMessageW(old, LVM_GETITEMCOUNT, 0, 0) == 5; }))
    return nullptr;
  app.Select(old, {0, 1, 2, 3, 4});
  return old;
}

// Asks the window for an answer every 50 ms, as Windows does before it calls
// a window not responding, and keeps the slowest answer.
class Pinger {
 public:
  explicit Pinger(HWND window)
      : thread_([this, window] {
          while (!stop_) {
            const DWORD start = GetTickCount();
            DWORD_PTR result = 0;
            if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &result)) ++unanswered_;
            slowest_ = std::max<DWORD>(slowest_, GetTickCount() - start);
            ++pings_;
            Sleep(50);
          }
        }) {}
  ~Pinger() { Stop(); }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int unanswered() const { return unanswered_; }
  DWORD slowest() const { return slowest_; }
  int pings() const { return pings_; }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> unanswered_{0}, pings_{0};
  std::atomic<DWORD> slowest_{0};
  std::thread thread_;
};

// Five devices whose programs take 1.5 s each: the window answers within a
// second all along, counts the devices in its status bar and takes no input.
TEST(IdFixerWin, TheWindowAnswersThroughoutASlowBatch) {
  const std::wstring eeproms = EepromFile(L"idfixer_eeproms_slow_");
  IdFixer app(ZX_CORRECTOR_SLOW_SCENARIO, eeproms);
  ASSERT_TRUE(app.Started());
  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (main = app.TopLevel(L"TfrmMain")) != nullptr; }));
  ASSERT_NE(FiveSelected(app, main), nullptr);
  const std::vector<HWND> tabs = Children(main, WC_TABCONTROLW);
  ASSERT_EQ(tabs.size(), 1u);

  Pinger pinger(main);
  PostMessageW(Button(main, L"Обновить"), BM_CLICK, 0, 0);
  std::vector<std::wstring> seen;
  ASSERT_TRUE(WaitFor([&] {
    const auto panels = Panels(app, main);
    if (!panels.empty() && (seen.empty() || seen.back() != panels[0])) seen.push_back(panels[0]);
    return !panels.empty() && panels[0] == L"Перепрошивка: устройство 3 из 5";
  })) << app.ProbeNote();
  EXPECT_FALSE(IsWindowEnabled(tabs[0])) << "the pages take no input during a batch";
  Screenshot(L"batch-in-progress");
  // Commands that come in anyway (from another program: "Обновить" in the
  // menu, "Далее", the same batch again) change nothing while it runs.
  UINT refresh = MenuCommand(GetMenu(main), L"Обновить");
  if (refresh == 0) refresh = 103;  // the form layer's numbering, as above
  PostMessageW(main, WM_COMMAND, refresh, 0);
  for (HWND b : Children(main, L"Button"))
    if (Text(b) == L"Далее" || Text(b) == L"Обновить") PostMessageW(b, BM_CLICK, 0, 0);
  HWND old = ListOnPageOf(main, L"Обновить");
  HWND followUp = nullptr;
  ASSERT_TRUE(WaitFor([&] {
    EXPECT_EQ(MessageBoxOf(app), nullptr) << "no message during the batch";
    EXPECT_TRUE(IsWindowVisible(old)) << "the page stays";
    return (followUp = app.TopLevel(L"TSelectGoDialog")) != nullptr;
  }));
  pinger.Stop();
  std::printf("slowest answer %lu ms of %d during the batch\n", static_cast<unsigned long>(pinger.slowest()),
              pinger.pings());
  EXPECT_EQ(pinger.unanswered(), 0);
  EXPECT_LT(pinger.slowest(), 1000u);
  EXPECT_GT(pinger.pings(), 20) << "pinged throughout";
  EXPECT_TRUE(IsWindowEnabled(tabs[0]));
  for (const Identity& id : Eeproms(eeproms)) EXPECT_EQ(id.pid, 0xE3B4) << id;

  PostMessageW(followUp, WM_KEYDOWN, VK_ESCAPE, 0);
  DWORD code = 99;
  ASSERT_TRUE(WaitFor([&] { return app.Exited(&code); }));
  EXPECT_EQ(code, 0u);
}

// Closed while the second device is programmed: the program ends once that
// device is done, and the third is never touched.
TEST(IdFixerWin, ACloseDuringTheSecondDeviceWaitsForItAndStopsThere) {
  const std::wstring eeproms = EepromFile(L"idfixer_eeproms_close_");
  IdFixer app(ZX_CORRECTOR_SLOW_SCENARIO, eeproms);
  ASSERT_TRUE(app.Started());
  HWND main = nullptr;
  ASSERT_TRUE(WaitFor([&] { return (main = app.TopLevel(L"TfrmMain")) != nullptr; }));
  ASSERT_NE(FiveSelected(app, main), nullptr);

  PostMessageW(Button(main, L"Обновить"), BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor([&] {
    const auto panels = Panels(app, main);
    return !panels.empty() && panels[0] == L"Перепрошивка: устройство 2 из 5";
  })) << app.ProbeNote();
  PostMessageW(main, WM_CLOSE, 0, 0);
  Sleep(300);
  DWORD code = 99;
  EXPECT_FALSE(app.Exited(&code)) << "ended with the second device in hand";
  EXPECT_EQ(Eeproms(eeproms)[1].pid, 0xE37E) << "its program still under way";
  ASSERT_TRUE(WaitFor([&] { return app.Exited(&code); }));
  EXPECT_EQ(code, 0u);
  const std::vector<Identity> after = Eeproms(eeproms);
  ASSERT_EQ(after.size(), 5u);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(after[i].pid, i < 2 ? 0xE3B4 : 0xE37E) << i;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(after[i].spid, 0xE37E) << i;
}

// A bench of FT232R, FT232BM, FT232H and FT-X devices of old identities, on
// a Western system (code page 1252), the FT232R's description in Cyrillic as
// the corrector's code page has it. The FT-X cannot be read and is not
// listed; the FT232H is listed and refused with a message; the others convert.
TEST(IdFixerWin, OnlyTheChipsTheRecordDescribesAreWrittenAndCyrillicReads) {
  ASSERT_EQ(GetACP(), 1252u) << "the test needs a Western system code page";
  wchar_t dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  const std::wstring scenario =
      std::wstring(dir) + L"idfixer_chips_" + std::to_wstring(GetCurrentProcessId()) + L".scn";
  const char* const devices[][4] = {
      {"\xD1\xF7\xE8\xF2\xFB\xE2\xE0\xF2\xE5\xEB\xFC ZX-D12", "0xE37C", "E3 7C", "232R"},
      {"ZX-D12 Interface", "0xE37D", "E3 7D", "BM"},
      {"ZX-K12 Reader", "0xE37E", "E3 7E", "232H"},
      {"ZX-L12 Reader", "0xE37F", "E3 7F", "X"},
  };
  std::string text;
  for (const auto& d : devices)
    text += std::string("[device]\nmanufacturer = Ardune\nmanufacturer_id = AR\ndescription = ") + d[0] +
            "\npid = " + d[1] + "\nserial = " + d[2] + " 05 0C 41 11 13 46\nchip = " + d[3] +
            "\nuser_area = 5A 58 01 02\n\n";
  if (FILE* f = _wfopen(scenario.c_str(), L"wb")) {
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
  }
  char path[MAX_PATH] = {};
  WideCharToMultiByte(CP_UTF8, 0, scenario.c_str(), -1, path, MAX_PATH, nullptr, nullptr);
  const std::wstring eeproms = EepromFile(L"idfixer_eeproms_chips_");
  {
    IdFixer app(path, eeproms);
    ASSERT_TRUE(app.Started());
    HWND main = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (main = app.TopLevel(L"TfrmMain")) != nullptr; }));
    HWND all = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (all = AllDevicesList(main)) && SendMessageW(all, LVM_GETITEMCOUNT, 0, 0) == 3; }));
    const auto rows = app.Rows(all, 4);
    ASSERT_EQ(rows.size(), 3u) << app.ProbeNote();
    EXPECT_EQ(rows[0][0], L"Считыватель ZX-D12");
    EXPECT_EQ(rows[2][0], L"ZX-K12 Reader");

    std::vector<HWND> next;
    for (HWND b : Children(main, L"Button"))
      if (Text(b) == L"Далее") next.push_back(b);
    ASSERT_EQ(next.size(), 2u);
    PostMessageW(next[0], BM_CLICK, 0, 0);
    HWND old = ListOnPageOf(main, L"Обновить");
    ASSERT_NE(old, nullptr);
    ASSERT_TRUE(
        WaitFor([&] { return IsWindowVisible(old) && SendMessageW(old, LVM_GETITEMCOUNT, 0, 0) == 3; }));
    const auto oldRows = app.Rows(old, 2);
    ASSERT_EQ(oldRows.size(), 3u) << app.ProbeNote();
    EXPECT_EQ(oldRows[0][0], L"Считыватель ZX-D12");
    app.Select(old, {0, 1, 2});
    PostMessageW(Button(main, L"Обновить"), BM_CLICK, 0, 0);

    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = MessageBoxOf(app)) != nullptr; }));
    EXPECT_EQ(Text(box), L"Ошибка");
    std::wstring said;
    for (HWND c : Children(box, L"Static")) said += Text(c);
    EXPECT_NE(said.find(L"ZX-K12 Reader"), std::wstring::npos) << "names the device";
    EXPECT_NE(said.find(L"микросхеме FT232H"), std::wstring::npos) << "and its chip";
    Screenshot(L"refused-chip");
    PostMessageW(box, WM_COMMAND, IDOK, 0);
    HWND followUp = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (followUp = app.TopLevel(L"TSelectGoDialog")) != nullptr; }));
    const std::vector<Identity> after = Eeproms(eeproms);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[0].pid, 0xE3B0);
    EXPECT_EQ(after[1].pid, 0xE3B2);
    EXPECT_EQ(after[2].pid, 0xE37E) << "the FT232H untouched";
    EXPECT_EQ(after[3].pid, 0xE37F) << "the FT-X untouched";
    PostMessageW(followUp, WM_KEYDOWN, VK_ESCAPE, 0);
    DWORD code = 99;
    ASSERT_TRUE(WaitFor([&] { return app.Exited(&code); }));
    EXPECT_EQ(code, 0u);
  }
  DeleteFileW(scenario.c_str());
}

}  // namespace
