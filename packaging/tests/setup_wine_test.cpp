// The card typer's installer as a site meets it: run silently in a fresh Wine
// prefix, then the files, the Start menu entry, the logon registration and the
// uninstall entry are checked through the same Windows calls Windows uses.
//
// KWG40_SETUP names the installer. KWG40_SETUP_STANDIN=1 says its KWG40.exe is
// the test stand-in (typer_standin.cpp), which runs without a reader.
// KWG40_SETUP_DRIVER names the simulated driver: it is put where the bridge's
// driver installs ftd2xx.dll, so the real typer runs with it.
// KWG40_SETUP_NEWER names an installer of a newer version; KWG40_SETUP_READONLY
// a drive letter (R:) whose folder nobody can write. KWG40_SETUP_FOREIGN names
// a folder another user made, KWG40_SETUP_SHARED one everyone may write, and
// KWG40_SETUP_SHARED_IN_PROFILE one in the profile (setup_test.sh makes them).
//
// Permissions: Wine keeps no access list of its own for a folder; it shows
// one made from the Unix owner and mode (Wine, server/file.c: mode_to_sd),
// and a folder made with a descriptor that names its owner gets the mode made
// from that descriptor (sd_to_mode). So a folder another Unix user owns has a
// foreign owner, a folder everyone may write has an entry for Everyone that
// allows writing, and the descriptor a folder was made with shows in the one
// read back.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>
// After windows.h, which they need.
#include <aclapi.h>
#include <msi.h>
#include <sddl.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "zx_version.h"

namespace fs = std::filesystem;

namespace {

const wchar_t kUninstKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\KWG40";
const wchar_t kRunKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
const DWORD kProcessTimeoutMs = 120000;

// Variables may carry the test host's paths: /x/y is Z:\x\y under Wine.
std::wstring Env(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  std::wstring s = v ? v : L"";
  if (!s.empty() && s[0] == L'/') {
    s = L"Z:" + s;
    for (wchar_t& c : s)
      if (c == L'/') c = L'\\';
  }
  return s;
}

fs::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR p = nullptr;
  fs::path result;
  if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &p))) result = p;
  CoTaskMemFree(p);
  return result;
}

fs::path DefaultDir() { return KnownFolder(FOLDERID_LocalAppData) / L"Programs" / L"KWG40"; }
fs::path Shortcut() { return KnownFolder(FOLDERID_Programs) / L"KWG40 Card Typer.lnk"; }

std::optional<std::wstring> RegString(const wchar_t* key, const wchar_t* value) {
  wchar_t buf[1024];
  DWORD size = sizeof buf;
  if (RegGetValueW(HKEY_CURRENT_USER, key, value, RRF_RT_REG_SZ, nullptr, buf, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(buf);
}

bool KeyExists(const wchar_t* key) {
  HKEY h;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key, 0, KEY_READ, &h) != ERROR_SUCCESS) return false;
  RegCloseKey(h);
  return true;
}

// Where the typer is installed: the uninstall entry's folder, else the default.
fs::path InstallDir() {
  auto location = RegString(kUninstKey, L"InstallLocation");
  return location && !location->empty() ? fs::path(*location) : DefaultDir();
}

fs::path DriverInSystem() {
  wchar_t dir[MAX_PATH];
  GetSystemDirectoryW(dir, MAX_PATH);
  return fs::path(dir) / L"ftd2xx.dll";
}

// Runs a command line to its end; the process's exit code, or -1. *pid: the
// process's id.
int Run(const std::wstring& commandLine, DWORD* pid = nullptr) {
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  std::wstring cmd = commandLine;
  // A -1 says which of three things happened, so a rare one can be told apart.
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "Run: CreateProcessW failed with %lu: %ls\n", GetLastError(), commandLine.c_str());
    return -1;
  }
  if (pid) *pid = pi.dwProcessId;
  DWORD code = static_cast<DWORD>(-1);
  const DWORD waited = WaitForSingleObject(pi.hProcess, kProcessTimeoutMs);
  if (waited == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &code);
  else
    std::fprintf(stderr, "Run: wait ended with %lu (error %lu): %ls\n", waited, GetLastError(),
                 commandLine.c_str());
  if (code == static_cast<DWORD>(-1) && waited == WAIT_OBJECT_0)
    std::fprintf(stderr, "Run: the process itself exited with -1: %ls\n", commandLine.c_str());
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

// Exit codes of the installer (README, "Installing the card typer").
constexpr int kInstalled = 0, kNoDriver = 3, kFailed = 4, kDowngrade = 5, kBadArgs = 6, kNoUser = 8,
              kMsiInstalled = 9;

int Install(const std::wstring& options = L"", const std::wstring& setup = Env(L"KWG40_SETUP")) {
  return Run(L"\"" + setup + L"\" /S" + (options.empty() ? L"" : L" " + options));
}

// The silent uninstall as the README and the uninstall entry give it.
int Uninstall(DWORD* pid = nullptr) {
  auto quiet = RegString(kUninstKey, L"QuietUninstallString");
  return quiet ? Run(*quiet, pid) : -1;
}

// As Windows' list of programs runs it: the uninstaller copies itself to the
// temporary folder and returns at once. A copy run with _?= is what that
// copy does, so its end is the end of the uninstall.
int UninstallFromProgramsList() {
  const fs::path dir = InstallDir();
  fs::path copy = fs::temp_directory_path() / L"kwg40-uninstall-test.exe";
  std::error_code ec;
  fs::copy_file(dir / L"Uninstall.exe", copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return -1;
  int code = Run(L"\"" + copy.wstring() + L"\" /S _?=" + dir.wstring());
  fs::remove(copy, ec);
  return code;
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary);
  out << text;
}

std::wstring ShortcutTarget(const fs::path& lnk) {
  IShellLinkW* link = nullptr;
  std::wstring target;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return target;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t path[MAX_PATH] = L"";
    if (SUCCEEDED(file->Load(lnk.c_str(), STGM_READ)) && SUCCEEDED(link->GetPath(path, MAX_PATH, nullptr, 0)))
      target = path;
    file->Release();
  }
  link->Release();
  return target;
}

bool WaitFor(const std::function<bool()>& done, DWORD timeoutMs) {
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  while (!done()) {
    if (GetTickCount64() >= deadline) return false;
    Sleep(50);
  }
  return true;
}

std::string Listing(const fs::path& dir) {
  std::string names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names += e.path().filename().string() + " ";
  return names;
}

HWND TyperWindow() { return FindWindowW(L"TfrmMain", L"Tappen"); }

// Whether a process of that file name runs (this prefix's processes only).
bool ProcessRuns(const wchar_t* exeName) {
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snap == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W e{sizeof e};
  bool found = false;
  for (BOOL more = Process32FirstW(snap, &e); more && !found; more = Process32NextW(snap, &e))
    found = _wcsicmp(e.szExeFile, exeName) == 0;
  CloseHandle(snap);
  return found;
}

// The processes a process started that still run, to wait for.
class StillRunning {
 public:
  explicit StillRunning(DWORD parent) {
    HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snap == INVALID_HANDLE_VALUE) return;
    PROCESSENTRY32W e{sizeof e};
    for (BOOL more = Process32FirstW(snap, &e); more; more = Process32NextW(snap, &e))
      if (e.th32ParentProcessID == parent)
        if (HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, e.th32ProcessID)) handles_.push_back(h);
    CloseHandle(snap);
  }
  ~StillRunning() {
    for (HANDLE h : handles_) CloseHandle(h);
  }
  StillRunning(const StillRunning&) = delete;
  StillRunning& operator=(const StillRunning&) = delete;
  size_t Count() const { return handles_.size(); }
  bool WaitForAll(DWORD timeoutMs) const {
    return handles_.empty() || WaitForMultipleObjects(static_cast<DWORD>(handles_.size()), handles_.data(),
                                                      TRUE, timeoutMs) < WAIT_OBJECT_0 + handles_.size();
  }

 private:
  std::vector<HANDLE> handles_;
};

// The installer, and the last step of an uninstall run in place, hold this
// mutex from start to end: one at a time.
const wchar_t kSetupMutex[] = L"Local\\KWG40-setup";

// Whether some other process owns the mutex now (a probe that gets it lets
// it go at once).
bool SetupMutexOwned() {
  HANDLE m = OpenMutexW(SYNCHRONIZE, FALSE, kSetupMutex);
  if (!m) return false;
  const DWORD r = WaitForSingleObject(m, 0);
  if (r == WAIT_OBJECT_0 || r == WAIT_ABANDONED) ReleaseMutex(m);
  CloseHandle(m);
  return r == WAIT_TIMEOUT;
}

HANDLE OpenTyper() {
  DWORD pid = 0;
  HWND w = TyperWindow();
  if (!w || !GetWindowThreadProcessId(w, &pid)) return nullptr;
  return OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
}

// 1 elevated, 0 not, -1 unknown.
int Elevated(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return -1;
  TOKEN_ELEVATION e{};
  DWORD size = 0;
  int result =
      GetTokenInformation(token, TokenElevation, &e, sizeof e, &size) ? (e.TokenIsElevated ? 1 : 0) : -1;
  CloseHandle(token);
  return result;
}

bool SameFile(const std::wstring& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(fs::path(a), b, ec);
}

// The SID of the user running this test, as icacls takes it.
std::wstring UserSid() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
  std::wstring sid;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> user(size);
  wchar_t* text = nullptr;
  if (size && GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
      ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text)) {
    sid = text;
    LocalFree(text);
  }
  CloseHandle(token);
  return sid;
}

// Sets an environment variable for the processes this test starts, and
// takes it away again.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value) : name_(name) {
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnv() { SetEnvironmentVariableW(name_, nullptr); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const wchar_t* name_;
};

// A folder's owner and the SIDs its access list allows anything to, as the
// system gives them: "O:<sid>" first, then "<sid>:<mask hex>" per entry.
std::vector<std::wstring> Permissions(const fs::path& dir) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  PSID owner = nullptr;
  PACL dacl = nullptr;
  std::vector<std::wstring> out;
  if (GetNamedSecurityInfoW(dir.c_str(), SE_FILE_OBJECT,
                            OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner, nullptr, &dacl,
                            nullptr, &sd) != ERROR_SUCCESS)
    return {L"(unreadable)"};
  auto text = [](PSID sid) {
    wchar_t* t = nullptr;
    std::wstring w = ConvertSidToStringSidW(sid, &t) ? t : L"?";
    LocalFree(t);
    return w;
  };
  out.push_back(L"O:" + text(owner));
  for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) continue;
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    wchar_t mask[16];
    swprintf(mask, 16, L"%lx", allowed->Mask);
    out.push_back(text(&allowed->SidStart) + L":" + mask);
  }
  LocalFree(sd);
  return out;
}

std::string Narrow(const std::vector<std::wstring>& v) {
  std::string s;
  for (const auto& w : v) s += fs::path(w).string() + " ";
  return s;
}

// Makes a folder with this descriptor (SDDL); false when it cannot.
bool MakeFolder(const fs::path& dir, const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR sd = nullptr;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &sd, nullptr))
    return false;
  SECURITY_ATTRIBUTES sa{sizeof sa, sd, FALSE};
  const bool made = CreateDirectoryW(dir.c_str(), &sa);
  LocalFree(sd);
  return made;
}

// Entries of the temporary folder that an uninstall's last step makes.
std::vector<std::wstring> UninstallCopies() {
  std::vector<std::wstring> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::wstring name = e.path().filename().wstring();
    if (_wcsnicmp(name.c_str(), L"KWG40-uninstall-", 16) == 0) names.push_back(name);
  }
  return names;
}

const char* const kInstalledFiles[] = {"KWG40.exe", "KWG40.lc3", "ZXD25.dll", "ZXx12.dll", "Uninstall.exe"};

// Folders the tests install to besides the default.
const wchar_t* const kOtherDirs[] = {L"C:\\Q Apps", L"C:\\R Apps", L"C:\\My Apps", L"C:\\Half", L"C:\\Apps"};

class Setup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env(L"KWG40_SETUP").empty()) << "KWG40_SETUP names the installer";
    CoInitialize(nullptr);
    Clean();
    // The bridge's driver is installed, as on a site's PC.
    if (!Env(L"KWG40_SETUP_DRIVER").empty())
      fs::copy_file(Env(L"KWG40_SETUP_DRIVER"), DriverInSystem(), fs::copy_options::overwrite_existing);
  }
  void TearDown() override {
    Clean();
    CoUninitialize();
  }
  // Back to a machine that never saw the typer.
  static void Clean() {
    if (HWND w = TyperWindow()) {
      HANDLE typer = OpenTyper();
      PostMessageW(w, WM_CLOSE, 0, 0);
      if (typer) {
        WaitForSingleObject(typer, 30000);
        CloseHandle(typer);
      }
    }
    // Removed directly: the uninstaller is what the cases test, and a run of
    // it per case costs more than the case itself under Wine.
    std::error_code ec;
    if (fs::exists(InstallDir() / L"Uninstall.exe")) fs::remove_all(InstallDir(), ec);
    fs::remove_all(DefaultDir(), ec);
    for (const wchar_t* d : kOtherDirs) fs::remove_all(d, ec);
    RegDeleteTreeW(HKEY_CURRENT_USER, kUninstKey);
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kRunKey, L"KWG40");
    fs::remove(Shortcut(), ec);
  }
  static bool StandIn() { return Env(L"KWG40_SETUP_STANDIN") == L"1"; }
  static bool Installed(const fs::path& dir) {
    for (const char* f : kInstalledFiles)
      if (!fs::is_regular_file(dir / f)) return false;
    auto location = RegString(kUninstKey, L"InstallLocation");
    return location && SameFile(*location, dir);
  }
  // Nothing of the typer anywhere: no file in dir, no entry, no logon start.
  static void ExpectNothingInstalled(const fs::path& dir) {
    for (const char* f : kInstalledFiles) EXPECT_FALSE(fs::is_regular_file(dir / f)) << (dir / f).string();
    EXPECT_FALSE(fs::exists(DefaultDir())) << "left: " << Listing(DefaultDir());
    EXPECT_FALSE(KeyExists(kUninstKey));
    EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value());
    EXPECT_FALSE(fs::exists(Shortcut()));
  }
};

TEST_F(Setup, SilentInstallPutsTheTyperInTheUsersProgramsWithEntriesAndLogonStart) {
  ASSERT_EQ(Install(), kInstalled);
  const fs::path dir = DefaultDir();
  for (const char* f : kInstalledFiles) EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
  EXPECT_FALSE(fs::exists(dir / "KWG40.set")) << "settings are the typer's to write";

  // The folder is the user's: the typer can write its settings there.
  WriteAll(dir / "KWG40.set", "[COMMON]\r\nLANGUAGE=0\r\n");
  EXPECT_EQ(ReadAll(dir / "KWG40.set"), "[COMMON]\r\nLANGUAGE=0\r\n");

  ASSERT_TRUE(fs::is_regular_file(Shortcut()));
  EXPECT_TRUE(SameFile(ShortcutTarget(Shortcut()), dir / "KWG40.exe")) << ShortcutTarget(Shortcut());

  auto run = RegString(kRunKey, L"KWG40");
  ASSERT_TRUE(run.has_value());
  EXPECT_EQ(*run, L"\"" + (dir / L"KWG40.exe").wstring() + L"\"");

  EXPECT_EQ(RegString(kUninstKey, L"DisplayName"), L"KWG40 Card Typer");
  EXPECT_EQ(RegString(kUninstKey, L"DisplayVersion"), ZX_VERSION_WSTR);
  EXPECT_EQ(RegString(kUninstKey, L"UninstallString"), L"\"" + (dir / L"Uninstall.exe").wstring() + L"\"");
  EXPECT_EQ(RegString(kUninstKey, L"QuietUninstallString"),
            L"\"" + (dir / L"Uninstall.exe").wstring() + L"\" /S _?=" + dir.wstring());
  auto location = RegString(kUninstKey, L"InstallLocation");
  ASSERT_TRUE(location.has_value());
  EXPECT_TRUE(SameFile(*location, dir));
}

// A settings file put into the folder before the first install presets the
// typer; install and upgrade keep it as it is.
TEST_F(Setup, InstallAndUpgradeKeepASettingsFilePutThereFirst) {
  const std::string settings =
      "[COMMON]\r\nLANGUAGE=1049\r\n[KWG_SETTINGS]\r\nCARD_BYTES=7\r\nUSE_LF_CARDS=1\r\n; by hand\r\n";
  fs::create_directories(DefaultDir());
  WriteAll(DefaultDir() / "KWG40.set", settings);

  ASSERT_EQ(Install(), kInstalled);
  EXPECT_EQ(ReadAll(InstallDir() / "KWG40.set"), settings);
  ASSERT_EQ(Install(), kInstalled);
  EXPECT_EQ(ReadAll(InstallDir() / "KWG40.set"), settings);
  EXPECT_TRUE(Installed(DefaultDir()));
  EXPECT_TRUE(RegString(kRunKey, L"KWG40").has_value());
}

// The documented silent uninstall (the uninstall entry's QuietUninstallString)
// has done its work when it returns: a script can install again at once.
TEST_F(Setup, DocumentedSilentUninstallIsDoneWhenItReturns) {
  ASSERT_EQ(Install(), kInstalled);
  const fs::path dir = InstallDir();
  WriteAll(dir / "KWG40.set", "[KWG_SETTINGS]\r\nCARD_BYTES=5\r\n");

  DWORD uninstall = 0;
  ASSERT_EQ(Uninstall(&uninstall), 0);
  // What it finishes after it returned runs on in the processes it started.
  const StillRunning lastStep(uninstall);
  for (const char* f : {"KWG40.exe", "KWG40.lc3", "ZXD25.dll", "ZXx12.dll"})
    EXPECT_FALSE(fs::exists(dir / f)) << f;
  EXPECT_FALSE(fs::exists(Shortcut()));
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value());
  EXPECT_FALSE(KeyExists(kUninstKey));
  // Silent: nobody was asked, so the user's settings stay.
  EXPECT_EQ(ReadAll(dir / "KWG40.set"), "[KWG_SETTINGS]\r\nCARD_BYTES=5\r\n");

  // An install at once is whole: what the uninstall finishes after it
  // returned (its own file) leaves the new install alone; checked once that
  // has ended.
  ASSERT_EQ(Install(), kInstalled);
  EXPECT_TRUE(lastStep.WaitForAll(60000))
      << lastStep.Count() << " process(es) the uninstall started did not end";
  EXPECT_TRUE(Installed(dir)) << "left: " << Listing(dir);

  // Its own file goes a moment after it returned, and with it the folder.
  fs::remove(dir / "KWG40.set");
  ASSERT_EQ(Uninstall(), 0);
  EXPECT_TRUE(WaitFor([&] { return !fs::exists(dir); }, 60000)) << "left: " << Listing(dir);
}

// The last step of an uninstall run in place (a copy of the uninstaller that
// removes its file once it has ended) may come late: an install made
// meanwhile stays whole.
TEST_F(Setup, UninstallsLastStepLeavesAnInstallMadeMeanwhileAlone) {
  ASSERT_EQ(Install(), kInstalled);
  const fs::path dir = InstallDir();
  // The uninstall's process: still running while the install is made.
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring cmd = L"\"" + std::wstring(self) + L"\" --gtest_list_tests";
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION uninstall{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                             &si, &uninstall));
  CloseHandle(uninstall.hThread);

  const fs::path copy = fs::temp_directory_path() / L"kwg40-last-step-test.exe";
  fs::copy_file(dir / L"Uninstall.exe", copy, fs::copy_options::overwrite_existing);
  cmd = L"\"" + copy.wstring() + L"\" /FINISH=" + std::to_wstring(uninstall.dwProcessId) + L" _?=" +
        dir.wstring();
  PROCESS_INFORMATION last{};
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &last));
  CloseHandle(last.hThread);
  // The uninstall ends only once the last step waits for it: past the setup
  // mutex that keeps it and installs apart.
  EXPECT_TRUE(WaitFor([] { return SetupMutexOwned(); }, 60000))
      << "the last step did not take the setup mutex";
  EXPECT_EQ(WaitForSingleObject(last.hProcess, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the last step ended while the uninstall still ran";
  TerminateProcess(uninstall.hProcess, 0);
  CloseHandle(uninstall.hProcess);
  EXPECT_EQ(WaitForSingleObject(last.hProcess, kProcessTimeoutMs), WAIT_OBJECT_0);
  CloseHandle(last.hProcess);
  std::error_code ec;
  fs::remove(copy, ec);
  EXPECT_TRUE(Installed(dir)) << "left: " << Listing(dir);
}

// A file another program holds cannot go: the uninstall says so, and the
// entries stay so it can be run again.
TEST_F(Setup, UninstallThatCannotRemoveAFileSaysSoAndKeepsTheEntries) {
  ASSERT_EQ(Install(), kInstalled);
  const fs::path lc3 = InstallDir() / "KWG40.lc3";
  HANDLE held = CreateFileW(lc3.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Uninstall(), kFailed);
  CloseHandle(held);
  EXPECT_TRUE(KeyExists(kUninstKey));
  EXPECT_TRUE(fs::is_regular_file(lc3));
  EXPECT_EQ(Uninstall(), 0);
  EXPECT_FALSE(fs::exists(lc3));
}

TEST_F(Setup, UninstallFromTheProgramsListRemovesTheFolderToo) {
  ASSERT_EQ(Install(), kInstalled);
  ASSERT_EQ(UninstallFromProgramsList(), 0);
  EXPECT_FALSE(fs::exists(DefaultDir())) << "left: " << Listing(DefaultDir());
  EXPECT_FALSE(KeyExists(kUninstKey));
}

TEST_F(Setup, StartupSwitchesChooseTheLogonStartAndAnUpgradeRemembersIt) {
  ASSERT_EQ(Install(L"/NOSTARTUP"), kInstalled);
  EXPECT_TRUE(fs::is_regular_file(DefaultDir() / "KWG40.exe"));
  EXPECT_TRUE(fs::is_regular_file(Shortcut()));
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value());

  ASSERT_EQ(Install(), kInstalled);
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value()) << "an upgrade keeps the site's choice";

  ASSERT_EQ(Install(L"/STARTUP"), kInstalled);
  EXPECT_EQ(RegString(kRunKey, L"KWG40"), L"\"" + (DefaultDir() / L"KWG40.exe").wstring() + L"\"");
  ASSERT_EQ(Install(), kInstalled);
  EXPECT_TRUE(RegString(kRunKey, L"KWG40").has_value()) << "and keeps it on again";
}

// /D= as deployment tools and PowerShell write it installs where asked; what
// cannot be read as one folder is refused, and nothing is installed anywhere.
struct FolderCase {
  const wchar_t* args;
  const wchar_t* dir;  // nullptr: refused
  bool startup;
};
const FolderCase kFolderCases[] = {
    {L"\"/D=C:\\Q Apps\\KWG40\"", L"C:\\Q Apps\\KWG40", true},
    {L"/D=\"C:\\R Apps\\KWG40\"", L"C:\\R Apps\\KWG40", true},
    {L"/NOSTARTUP /D=C:\\My Apps\\KWG40", L"C:\\My Apps\\KWG40", false},
    {L"\"/D=C:\\Q Apps\\KWG40\" /NOSTARTUP", L"C:\\Q Apps\\KWG40", false},
    {L"/D=C:\\My Apps\\KWG40 /NOSTARTUP", nullptr, false},
    {L"/D=\"C:\\R Apps\\KWG40", nullptr, false},
    {L"/D=Apps\\KWG40", nullptr, false},
    {L"/D=", nullptr, false},
    {L"/STARTUP /NOSTARTUP", nullptr, false},
};

TEST_F(Setup, FolderArgumentInstallsWhereAskedOrIsRefused) {
  for (const FolderCase& c : kFolderCases) {
    SCOPED_TRACE(fs::path(c.args).string());
    const int code = Install(c.args);
    if (c.dir) {
      EXPECT_EQ(code, kInstalled);
      EXPECT_TRUE(Installed(c.dir)) << "in " << fs::path(c.dir).string() << ": " << Listing(c.dir);
      EXPECT_FALSE(fs::exists(DefaultDir()));
      EXPECT_EQ(RegString(kRunKey, L"KWG40").has_value(), c.startup);
    } else {
      EXPECT_EQ(code, kBadArgs);
      ExpectNothingInstalled(DefaultDir());
      for (const wchar_t* d : kOtherDirs) EXPECT_FALSE(fs::exists(d)) << fs::path(d).string();
    }
    Clean();
  }
}

// A silent install that cannot write leaves nothing behind and says so.
TEST_F(Setup, FailedInstallExitsNonZeroAndTakesEverythingBack) {
  const std::wstring ro = Env(L"KWG40_SETUP_READONLY");
  if (ro.empty()) GTEST_SKIP() << "set KWG40_SETUP_READONLY to a drive nobody can write";
  const fs::path roDir = ro + L"\\KWG40";
  EXPECT_EQ(Install(L"/D=" + roDir.wstring()), kFailed);
  ExpectNothingInstalled(roDir);
  EXPECT_FALSE(fs::exists(roDir));

  // Halfway: the program is written, then a file cannot be (a folder stands
  // in its place). The program goes again; the folder was there before.
  const fs::path half = L"C:\\Half\\KWG40";
  fs::create_directories(half / "KWG40.lc3");
  EXPECT_EQ(Install(L"/D=" + half.wstring()), kFailed);
  ExpectNothingInstalled(half);
  EXPECT_TRUE(fs::is_directory(half / "KWG40.lc3"));

  // Over an installed typer (an earlier build of it): that install stays whole.
  ASSERT_EQ(Install(L"/NOSTARTUP"), kInstalled);
  const std::string program = ReadAll(DefaultDir() / "KWG40.exe") + "an earlier build";
  WriteAll(DefaultDir() / "KWG40.exe", program);
  fs::remove(DefaultDir() / "ZXD25.dll");
  fs::create_directories(DefaultDir() / "ZXD25.dll");
  EXPECT_EQ(Install(L"/STARTUP"), kFailed);
  EXPECT_TRUE(ReadAll(DefaultDir() / "KWG40.exe") == program) << "the earlier program was not put back";
  EXPECT_TRUE(fs::is_regular_file(DefaultDir() / "Uninstall.exe"));
  EXPECT_EQ(RegString(kUninstKey, L"DisplayVersion"), ZX_VERSION_WSTR);
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value()) << "the logon start as it was";
  fs::remove(DefaultDir() / "ZXD25.dll");
}

TEST_F(Setup, MissingDriverHasItsOwnExitCodeAfterACompleteInstall) {
  std::error_code ec;
  fs::remove(DriverInSystem(), ec);
  EXPECT_EQ(Install(), kNoDriver);
  EXPECT_TRUE(Installed(DefaultDir()));
  EXPECT_TRUE(RegString(kRunKey, L"KWG40").has_value());
  EXPECT_TRUE(fs::is_regular_file(Shortcut()));
}

TEST_F(Setup, DowngradeIsRefusedUnlessAllowed) {
  const std::wstring newer = Env(L"KWG40_SETUP_NEWER");
  if (newer.empty()) GTEST_SKIP() << "set KWG40_SETUP_NEWER to a newer installer";
  ASSERT_EQ(Install(L"", newer), kInstalled);
  const auto version = RegString(kUninstKey, L"DisplayVersion");
  ASSERT_TRUE(version && *version != ZX_VERSION_WSTR);
  const std::string program = ReadAll(DefaultDir() / "KWG40.exe");

  EXPECT_EQ(Install(), kDowngrade);
  EXPECT_EQ(RegString(kUninstKey, L"DisplayVersion"), version);
  EXPECT_TRUE(ReadAll(DefaultDir() / "KWG40.exe") == program) << "the newer program was replaced";

  EXPECT_EQ(Install(L"/ALLOWDOWNGRADE"), kInstalled);
  EXPECT_EQ(RegString(kUninstKey, L"DisplayVersion"), ZX_VERSION_WSTR);
  EXPECT_EQ(Install(), kInstalled) << "the same version again is no downgrade";
}

// The README tells sites with ZX-x12 readers to put the maker's ZXx12.dll in
// place of our stand-in: upgrades and uninstalls leave that file alone.
TEST_F(Setup, TheSitesOwnZxx12SurvivesUpgradeAndUninstall) {
  const std::string notAPe = "the maker's ZXx12.dll, as a site put it here";
  // A real library with a version resource of another product.
  const std::string otherDll = ReadAll(Env(L"KWG40_SETUP_DRIVER"));
  ASSERT_FALSE(otherDll.empty());
  for (const std::string& site : {notAPe, otherDll}) {
    ASSERT_EQ(Install(), kInstalled);
    const fs::path dll = DefaultDir() / "ZXx12.dll";
    WriteAll(dll, site);
    EXPECT_EQ(Install(), kInstalled);
    EXPECT_TRUE(ReadAll(dll) == site) << "the upgrade overwrote the site's ZXx12.dll";
    EXPECT_EQ(Uninstall(), 0);
    EXPECT_TRUE(ReadAll(dll) == site) << "the uninstall removed the site's ZXx12.dll";
    EXPECT_FALSE(fs::exists(DefaultDir() / "KWG40.exe"));
    Clean();
  }

  // Ours is brought up to date (and removed by the uninstall, above tests).
  ASSERT_EQ(Install(), kInstalled);
  const fs::path dll = DefaultDir() / "ZXx12.dll";
  const std::string ours = ReadAll(dll);
  WriteAll(dll, ours + "an older build of ours");
  EXPECT_EQ(Install(), kInstalled);
  EXPECT_TRUE(ReadAll(dll) == ours) << "our stand-in was not replaced";
}

// The typer holds its program file open and writes its settings on the way
// out: both installer and uninstaller end it through its window first. An
// upgrade starts it again, as the user who ran the installer.
TEST_F(Setup, UpgradeEndsARunningTyperInOrderAndStartsItAgain) {
  const std::string saved = StandIn() ? "CLOSED_IN_ORDER=1" : "[KWG_SETTINGS]";
  ASSERT_EQ(Install(), kInstalled);
  const fs::path settings = InstallDir() / "KWG40.set";

  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  std::wstring cmd = L"\"" + (InstallDir() / L"KWG40.exe").wstring() + L"\"";
  ASSERT_TRUE(CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  CloseHandle(pi.hThread);
  HANDLE typer = pi.hProcess;
  if (!WaitFor([] { return TyperWindow() != nullptr; }, 30000)) {
    TerminateProcess(typer, 1);
    CloseHandle(typer);
    FAIL() << "the typer did not start";
  }

  ASSERT_EQ(Install(), kInstalled);
  EXPECT_EQ(WaitForSingleObject(typer, 0), WAIT_OBJECT_0) << "the installer returned before the typer ended";
  CloseHandle(typer);
  EXPECT_NE(ReadAll(settings).find(saved), std::string::npos) << "the typer saved its settings";

  ASSERT_TRUE(WaitFor([] { return TyperWindow() != nullptr; }, 60000)) << "no typer runs after the upgrade";
  HANDLE again = OpenTyper();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Elevated(again), Elevated(GetCurrentProcess()))
      << "the typer runs with the installer's user's rights";

  fs::remove(settings);
  ASSERT_EQ(Uninstall(), 0);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0)
      << "the uninstaller returned before the typer ended";
  CloseHandle(again);
  EXPECT_FALSE(fs::exists(InstallDir() / "KWG40.exe"));
  EXPECT_NE(ReadAll(DefaultDir() / "KWG40.set").find(saved), std::string::npos) << "saved, and kept by /S";

  // No typer ran before: an upgrade starts none. One it started would run by
  // now, or (started through the shell) within a moment: nothing to wait on
  // for "not at all", so a fixed while, cut short by a typer.
  ASSERT_EQ(Install(), kInstalled);
  ASSERT_EQ(Install(), kInstalled);
  EXPECT_FALSE(WaitFor([] { return TyperWindow() != nullptr || ProcessRuns(L"KWG40.exe"); }, 2000))
      << "the upgrade started a typer";
}

// Every folder level an install makes is the user's from the start: made with
// a descriptor that gives the user, SYSTEM and Administrators alone anything,
// in the profile and outside it. A folder that was there keeps its own.
TEST_F(Setup, FoldersTheInstallMakesAreOnlyTheUsersFromTheStart) {
  const std::wstring sid = UserSid();
  ASSERT_FALSE(sid.empty());
  const fs::path inProfile = KnownFolder(FOLDERID_Profile) / L"Apps" / L"KWG40";
  struct Case {
    const char* name;
    std::wstring args;
    const wchar_t* before;  // made (plainly) before the install, or nullptr
    fs::path dir;
    std::vector<fs::path> made;  // the folders the install makes
  };
  const Case cases[] = {
      {"both folders new",
       L"/D=C:\\My Apps\\KWG40",
       nullptr,
       L"C:\\My Apps\\KWG40",
       {L"C:\\My Apps", L"C:\\My Apps\\KWG40"}},
      {"the folder above there",
       L"/D=C:\\Q Apps\\KWG40",
       L"C:\\Q Apps",
       L"C:\\Q Apps\\KWG40",
       {L"C:\\Q Apps\\KWG40"}},
      {"the default", L"", nullptr, DefaultDir(), {DefaultDir()}},
      {"another folder in the profile",
       L"\"/D=" + inProfile.wstring() + L"\"",
       nullptr,
       inProfile,
       {inProfile.parent_path(), inProfile}},
  };
  const std::set<std::wstring> ours{sid, L"S-1-5-18", L"S-1-5-32-544"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) fs::create_directories(c.before);
    const std::vector<std::wstring> plain = c.before ? Permissions(c.before) : std::vector<std::wstring>{};
    ASSERT_EQ(Install(c.args), kInstalled);
    EXPECT_TRUE(Installed(c.dir)) << Listing(c.dir);
    for (const fs::path& d : c.made) {
      const auto got = Permissions(d);
      ASSERT_FALSE(got.empty());
      EXPECT_EQ(got[0], L"O:" + sid) << d.string();
      for (size_t i = 1; i < got.size(); ++i)
        EXPECT_TRUE(ours.count(got[i].substr(0, got[i].find(L':')))) << d.string() << ": " << Narrow(got);
    }
    if (c.before) {
      EXPECT_EQ(Permissions(c.before), plain) << "the folder that was there was changed";
    }
    Clean();
    std::error_code ec;
    fs::remove_all(inProfile.parent_path(), ec);
  }
}

// A folder that is there before the install, outside the profile, is used only
// when it is the user's alone; else the install changes nothing, exits with 4
// and says why. In the profile the profile's permissions hold. The folders
// of other users, and those everyone may write, setup_test.sh makes.
TEST_F(Setup, FolderThatWasThereIsUsedOnlyWhenItIsTheUsersAlone) {
  const std::wstring sid = UserSid();
  ASSERT_FALSE(sid.empty());
  const std::wstring onlyMine = L"O:" + sid + L"D:P(A;OICI;FA;;;" + sid + L")(A;OICI;FA;;;SY)";
  struct Case {
    const char* name;
    std::wstring dir;   // made by setup_test.sh, or "" for none
    std::wstring make;  // made here with this descriptor; "-" a plain folder
    int code;
  };
  const Case cases[] = {
      {"everyone may write it", Env(L"KWG40_SETUP_SHARED"), L"", kFailed},
      {"another user's", Env(L"KWG40_SETUP_FOREIGN"), L"", kFailed},
      {"everyone may write it, in the profile", Env(L"KWG40_SETUP_SHARED_IN_PROFILE"), L"", kInstalled},
      {"the user's alone", L"C:\\R Apps", onlyMine, kInstalled},
      {"made plainly by the user, others may read", L"C:\\Q Apps", L"-", kInstalled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dir.empty()) {
      ADD_FAILURE() << "setup_test.sh makes this folder";
      continue;
    }
    if (c.make == L"-") {
      ASSERT_TRUE(fs::create_directory(c.dir));
    } else if (!c.make.empty()) {
      ASSERT_TRUE(MakeFolder(c.dir, c.make));
    }
    const auto before = Permissions(c.dir);
    if (c.code == kFailed) {
      // What makes it another's: a foreign owner, or Everyone allowed to write.
      const bool foreignOwner = before.at(0) != L"O:" + sid;
      bool everyoneWrites = false;
      for (const auto& e : before)
        everyoneWrites |=
            e.rfind(L"S-1-1-0:", 0) == 0 && (std::stoul(e.substr(8), nullptr, 16) & FILE_ADD_FILE);
      ASSERT_TRUE(foreignOwner || everyoneWrites) << Narrow(before);
    }
    EXPECT_EQ(Install(L"\"/D=" + c.dir + L"\""), c.code);
    if (c.code == kInstalled) {
      EXPECT_TRUE(Installed(c.dir)) << Listing(c.dir);
    } else {
      ExpectNothingInstalled(c.dir);
      EXPECT_TRUE(fs::is_empty(c.dir)) << Listing(c.dir);
      EXPECT_EQ(Permissions(c.dir), before) << "the folder was changed";
    }
    Clean();
    if (c.code == kInstalled && c.make.empty()) {
      // Only the files: the folder is setup_test.sh's.
      std::error_code ec;
      for (const auto& e : fs::directory_iterator(c.dir, ec)) fs::remove_all(e.path(), ec);
    }
  }
}

// A path with ".." names another folder than its text seems to (the profile's
// path first, a folder outside it in the end): refused, nothing written. The
// installer works on the canonical path: "." parts and doubled backslashes go.
TEST_F(Setup, FolderPathIsCanonicalAndDotDotIsRefused) {
  const std::wstring profile = KnownFolder(FOLDERID_Profile).wstring();
  for (const std::wstring& args :
       {L"\"/D=" + profile + L"\\..\\..\\Apps\\KWG40\"", std::wstring(L"\"/D=C:\\My Apps\\..\\Apps\\KWG40\""),
        std::wstring(L"\"/D=C:\\My Apps\\KWG40\\..\"")}) {
    SCOPED_TRACE(fs::path(args).string());
    EXPECT_EQ(Install(args), kBadArgs);
    ExpectNothingInstalled(DefaultDir());
    for (const wchar_t* d : kOtherDirs) EXPECT_FALSE(fs::exists(d)) << fs::path(d).string();
    Clean();
  }
  EXPECT_EQ(Install(L"\"/D=C:\\My Apps\\.\\KWG40\""), kInstalled);
  EXPECT_TRUE(Installed(L"C:\\My Apps\\KWG40"));
  EXPECT_EQ(RegString(kUninstKey, L"InstallLocation"), std::optional<std::wstring>(L"C:\\My Apps\\KWG40"));
}

// An uninstall run in place leaves its last step to a copy of itself in the
// temporary folder: in a new folder of its own, under a name nobody knows
// beforehand (not the process id), so no file put there first runs in its
// place. The copy and its folder go when it is done.
TEST_F(Setup, UninstallsCopyHasAFolderOfItsOwnAndGoesWhenDone) {
  std::vector<std::wstring> names;
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(Install(), kInstalled);
    const fs::path dir = InstallDir();
    const std::vector<std::wstring> before = UninstallCopies();
    // The last step waits for the setup mutex: while this test holds it, the
    // copy stays to be looked at.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, kSetupMutex);
    ASSERT_NE(mutex, nullptr);
    DWORD uninstall = 0;
    const int code = Uninstall(&uninstall);
    std::vector<std::wstring> made;
    for (const std::wstring& n : UninstallCopies())
      if (std::find(before.begin(), before.end(), n) == before.end()) made.push_back(n);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(made.size(), 1u);
    const fs::path copy = fs::temp_directory_path() / made[0];
    EXPECT_TRUE(fs::is_regular_file(copy / L"Uninstall.exe")) << fs::path(made[0]).string();
    EXPECT_EQ(made[0].find(std::to_wstring(uninstall)), std::wstring::npos) << fs::path(made[0]).string();
    names.push_back(made[0]);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(dir); }, 60000)) << "left: " << Listing(dir);
    EXPECT_TRUE(WaitFor([&] { return !fs::exists(copy); }, 120000)) << "left: " << Listing(copy);
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
}

// The /LOG= file: UTF-16 with a byte order mark, appended to by every run.
std::string ReadLog(const fs::path& p) {
  const std::string raw = ReadAll(p);
  if (raw.size() < 2 || raw.compare(0, 2, "\xFF\xFE") != 0) return raw;
  std::wstring w((raw.size() - 2) / 2, L'\0');
  std::memcpy(w.data(), raw.data() + 2, w.size() * 2);
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.c_str(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
  return s;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every step and the exit code, appended, for silent and interactive runs
// alike; the quoted forms take a path with spaces.
TEST_F(Setup, LogFileGetsEveryStepAndTheExitCodeAppended) {
  const fs::path dir = L"C:\\Q Apps";
  fs::create_directories(dir);
  const fs::path log = dir / L"setup log.txt";
  ASSERT_EQ(Install(L"\"/LOG=" + log.wstring() + L"\""), kInstalled);
  std::string text = ReadLog(log);
  for (const char* f : kInstalledFiles)
    EXPECT_NE(text.find("written: " + (DefaultDir() / f).string()), std::string::npos) << f << "\n" << text;
  EXPECT_NE(text.find("KWG40 Card Typer.lnk"), std::string::npos) << text;
  EXPECT_NE(text.find("(logon start)"), std::string::npos) << text;
  EXPECT_NE(text.find("exit code 0"), std::string::npos) << text;

  ASSERT_EQ(Install(L"/LOG=\"" + log.wstring() + L"\" /NOSTARTUP /BOGUS"), kBadArgs);
  text = ReadLog(log);
  EXPECT_EQ(Count(text, "setup,"), 2u) << "appended:\n" << text;
  EXPECT_NE(text.find("exit code 0"), std::string::npos) << "the first run's lines are kept";
  EXPECT_NE(text.find("/BOGUS"), std::string::npos) << text;
  EXPECT_NE(text.find("exit code 6"), std::string::npos) << text;
}

// An unknown switch (another installer's silent one, a typing error) is
// refused: nothing installed, no wizard and no message waiting for a user
// who is not there, also without /S.
TEST_F(Setup, UnknownSwitchIsRefusedWithoutAWindowAndNamedInTheLog) {
  const fs::path log = fs::temp_directory_path() / L"kwg40-unknown.log";
  for (const wchar_t* sw : {L"/quiet", L"/qn", L"/s", L"--silent", L"/VERYSILENT", L"KWG40"}) {
    SCOPED_TRACE(fs::path(sw).string());
    std::error_code ec;
    fs::remove(log, ec);
    EXPECT_EQ(::Run(L"\"" + Env(L"KWG40_SETUP") + L"\" " + sw + L" \"/LOG=" + log.wstring() + L"\""),
              kBadArgs);
    ExpectNothingInstalled(DefaultDir());
    EXPECT_NE(ReadLog(log).find(fs::path(sw).string()), std::string::npos) << ReadLog(log);
  }
}

// One copy per user: /D= elsewhere while one is installed would orphan it
// and its settings. The same folder is an upgrade.
TEST_F(Setup, SecondInstallIntoAnotherFolderIsRefusedNamingTheInstalledOne) {
  ASSERT_EQ(Install(), kInstalled);
  WriteAll(DefaultDir() / "KWG40.set", "[KWG_SETTINGS]\r\nCARD_BYTES=5\r\n");
  const fs::path log = fs::temp_directory_path() / L"kwg40-second.log";
  std::error_code ec;
  fs::remove(log, ec);
  EXPECT_EQ(Install(L"\"/LOG=" + log.wstring() + L"\" \"/D=C:\\Q Apps\\KWG40\""), kBadArgs);
  EXPECT_FALSE(fs::exists(L"C:\\Q Apps\\KWG40"));
  EXPECT_TRUE(Installed(DefaultDir()));
  EXPECT_NE(ReadLog(log).find(DefaultDir().string()), std::string::npos) << ReadLog(log);

  EXPECT_EQ(Install(L"\"/D=" + DefaultDir().wstring() + L"\\\""), kInstalled);
  EXPECT_TRUE(Installed(DefaultDir()));
  EXPECT_EQ(ReadAll(DefaultDir() / "KWG40.set"), "[KWG_SETTINGS]\r\nCARD_BYTES=5\r\n");
}

TEST_F(Setup, UninstallEntryNamesThePublisherAndItsPages) {
  ASSERT_EQ(Install(), kInstalled);
  EXPECT_EQ(RegString(kUninstKey, L"Publisher"), L"ZX readers");
  for (const wchar_t* v : {L"URLInfoAbout", L"HelpLink"}) {
    auto url = RegString(kUninstKey, v);
    ASSERT_TRUE(url.has_value()) << fs::path(v).string();
    EXPECT_EQ(url->rfind(L"https://", 0), 0u) << fs::path(*url).string();
  }
}

// A site's settings file: copied into a new install; an upgrade keeps the
// user's unless told to replace it. A file that is not there is refused.
TEST_F(Setup, SettingsSwitchPresetsANewInstallAndReplacesOnlyWhenAsked) {
  const fs::path site = L"C:\\Q Apps\\site.set";
  fs::create_directories(site.parent_path());
  const std::string siteText = "[COMMON]\r\nLANGUAGE=1049\r\n[KWG_SETTINGS]\r\nCARD_BYTES=7\r\n";
  WriteAll(site, siteText);
  ASSERT_EQ(Install(L"\"/SETTINGS=" + site.wstring() + L"\""), kInstalled);
  EXPECT_EQ(ReadAll(DefaultDir() / "KWG40.set"), siteText);

  const std::string users = "[KWG_SETTINGS]\r\nCARD_BYTES=2\r\n";
  WriteAll(DefaultDir() / "KWG40.set", users);
  ASSERT_EQ(Install(L"/SETTINGS=\"" + site.wstring() + L"\""), kInstalled);
  EXPECT_EQ(ReadAll(DefaultDir() / "KWG40.set"), users) << "an upgrade replaced the user's file unasked";
  ASSERT_EQ(Install(L"/REPLACESETTINGS \"/SETTINGS=" + site.wstring() + L"\""), kInstalled);
  EXPECT_EQ(ReadAll(DefaultDir() / "KWG40.set"), siteText);

  Clean();
  EXPECT_EQ(Install(L"\"/SETTINGS=C:\\Q Apps\\none.set\""), kBadArgs);
  ExpectNothingInstalled(DefaultDir());
}

// Run as SYSTEM, LocalService or NetworkService (a device-context
// deployment), the installer would install for an account with no desk and
// report success: refused before anything changes. These installers take
// the service account's SID for their own.
TEST_F(Setup, ServiceAccountsAreRefusedBeforeAnythingChanges) {
  const std::wstring list = Env(L"KWG40_SETUP_AS_SERVICE");
  if (list.empty() || !StandIn())
    GTEST_SKIP() << "set KWG40_SETUP_AS_SERVICE to the service-account installers";
  std::wistringstream in(list);
  int n = 0;
  for (std::wstring setup; std::getline(in, setup, L';');) {
    if (setup[0] == L'/') setup = L"Z:" + setup;
    std::replace(setup.begin(), setup.end(), L'/', L'\\');
    SCOPED_TRACE(fs::path(setup).string());
    const fs::path log = fs::temp_directory_path() / L"kwg40-service.log";
    std::error_code ec;
    fs::remove(log, ec);
    EXPECT_EQ(Install(L"\"/LOG=" + log.wstring() + L"\"", setup), kNoUser);
    ExpectNothingInstalled(DefaultDir());
    EXPECT_NE(ReadLog(log).find("exit code 8"), std::string::npos) << ReadLog(log);
    ++n;
  }
  EXPECT_EQ(n, 3);
}

// The Windows Installer package, through Windows' own msiexec; exit codes as
// GetExitCodeProcess gives them (a shell sees only their low 8 bits).
constexpr int kMsiUnknownProduct = 1605, kMsiFailed = 1603;

std::wstring Msi() { return Env(L"KWG40_MSI"); }

// The products installed under the package's fixed upgrade code.
std::vector<std::wstring> MsiProducts() {
  std::vector<std::wstring> codes;
  const std::wstring upgrade = Env(L"KWG40_UPGRADE_CODE");
  wchar_t code[39];
  for (DWORD i = 0; MsiEnumRelatedProductsW(upgrade.c_str(), 0, i, code) == ERROR_SUCCESS; ++i)
    codes.push_back(code);
  return codes;
}

std::wstring MsiProductInfo(const std::wstring& product, const wchar_t* property) {
  wchar_t buf[512];
  DWORD size = 512;
  if (MsiGetProductInfoW(product.c_str(), property, buf, &size) != ERROR_SUCCESS) return L"";
  return buf;
}

int MsiExec(const std::wstring& args) { return ::Run(L"msiexec " + args); }
int MsiInstall(const std::wstring& msi, const std::wstring& args = L"") {
  return MsiExec(L"/i \"" + msi + L"\" /qn" + (args.empty() ? L"" : L" " + args));
}

class MsiPackage : public Setup {
 protected:
  void SetUp() override {
    if (Msi().empty() || !fs::exists(Msi())) GTEST_SKIP() << "set KWG40_MSI to the Windows Installer package";
    Setup::SetUp();
    RemoveProducts();
  }
  void TearDown() override {
    if (Msi().empty() || !fs::exists(Msi())) return;
    RemoveProducts();
    Setup::TearDown();
  }
  static void RemoveProducts() {
    for (const std::wstring& code : MsiProducts()) MsiExec(L"/x " + code + L" /qn");
  }
  static std::wstring Product() {
    auto codes = MsiProducts();
    return codes.size() == 1 ? codes[0] : L"";
  }
};

TEST_F(MsiPackage, SilentInstallPutsTheTyperInTheUsersProgramsPerUserWithAVerboseLog) {
  const fs::path log = fs::temp_directory_path() / L"kwg40 msi.log";
  std::error_code ec;
  fs::remove(log, ec);
  // The folder is fixed: a folder property on the command line changes nothing.
  ASSERT_EQ(MsiInstall(Msi(), L"/L*v \"" + log.wstring() + L"\" \"INSTALLDIR=C:\\Q Apps\\KWG40\"" +
                                  L" \"TARGETDIR=C:\\Q Apps\""),
            0);
  EXPECT_FALSE(fs::exists(L"C:\\Q Apps")) << Listing(L"C:\\Q Apps");
  EXPECT_GT(fs::file_size(log, ec), 1000u);

  const fs::path dir = DefaultDir();
  for (const char* f : {"KWG40.exe", "KWG40.lc3", "ZXD25.dll", "ZXx12.dll"})
    EXPECT_TRUE(fs::is_regular_file(dir / f)) << f;
  EXPECT_FALSE(fs::exists(dir / "KWG40.set")) << "settings are the typer's to write";
  ASSERT_TRUE(fs::is_regular_file(Shortcut()));
  EXPECT_TRUE(SameFile(ShortcutTarget(Shortcut()), dir / "KWG40.exe")) << ShortcutTarget(Shortcut());
  EXPECT_EQ(RegString(kRunKey, L"KWG40"), L"\"" + (dir / L"KWG40.exe").wstring() + L"\"");
  EXPECT_EQ(RegString(L"Software\\ZX readers\\KWG40", L"Installed"), ZX_VERSION_WSTR);
  EXPECT_FALSE(KeyExists(kUninstKey)) << "the NSIS setup's entry is not this package's";

  const std::wstring product = Product();
  ASSERT_FALSE(product.empty());
  EXPECT_EQ(MsiQueryProductStateW(product.c_str()), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(MsiProductInfo(product, INSTALLPROPERTY_VERSIONSTRING), ZX_VERSION_WSTR);
  EXPECT_EQ(MsiProductInfo(product, INSTALLPROPERTY_PUBLISHER), L"ZX readers");
  EXPECT_EQ(MsiProductInfo(product, INSTALLPROPERTY_URLINFOABOUT).rfind(L"https://", 0), 0u);
  EXPECT_EQ(MsiProductInfo(product, INSTALLPROPERTY_HELPLINK).rfind(L"https://", 0), 0u);
  // Per user, unmanaged: nothing of it for the machine.
  wchar_t state[16];
  DWORD size = 16;
  EXPECT_EQ(MsiGetProductInfoExW(product.c_str(), nullptr, MSIINSTALLCONTEXT_USERUNMANAGED,
                                 INSTALLPROPERTY_PRODUCTSTATE, state, &size),
            static_cast<UINT>(ERROR_SUCCESS));
  size = 16;
  EXPECT_NE(MsiGetProductInfoExW(product.c_str(), nullptr, MSIINSTALLCONTEXT_MACHINE,
                                 INSTALLPROPERTY_PRODUCTSTATE, state, &size),
            static_cast<UINT>(ERROR_SUCCESS));

  // Uninstalled by its product code; then there is nothing to uninstall.
  WriteAll(dir / "KWG40.set", "[KWG_SETTINGS]\r\nCARD_BYTES=5\r\n");
  EXPECT_EQ(MsiExec(L"/x " + product + L" /qn"), 0);
  for (const char* f : {"KWG40.exe", "KWG40.lc3", "ZXD25.dll", "ZXx12.dll"})
    EXPECT_FALSE(fs::exists(dir / f)) << f;
  EXPECT_FALSE(fs::exists(Shortcut()));
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value());
  EXPECT_EQ(ReadAll(dir / "KWG40.set"), "[KWG_SETTINGS]\r\nCARD_BYTES=5\r\n") << "the settings stay";
  EXPECT_EQ(MsiExec(L"/x " + product + L" /qn"), kMsiUnknownProduct);
}

// A major upgrade replaces the older product and keeps the user's settings
// and logon-start choice; older over newer is refused.
TEST_F(MsiPackage, UpgradeKeepsTheUsersSettingsAndDowngradeIsRefused) {
  const std::wstring newer = Env(L"KWG40_MSI_NEWER");
  if (newer.empty()) GTEST_SKIP() << "set KWG40_MSI_NEWER to a newer package";
  ASSERT_EQ(MsiInstall(Msi(), L"STARTUP=0"), 0);
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value());
  const std::wstring older = Product();
  const std::string edited = "[COMMON]\r\nLANGUAGE=1049\r\n[KWG_SETTINGS]\r\nCARD_BYTES=7\r\n; by hand\r\n";
  WriteAll(DefaultDir() / "KWG40.set", edited);

  ASSERT_EQ(MsiInstall(newer), 0);
  ASSERT_EQ(MsiProducts().size(), 1u) << "the older version is installed still";
  const std::wstring product = Product();
  EXPECT_NE(product, older);
  EXPECT_NE(MsiQueryProductStateW(older.c_str()), INSTALLSTATE_DEFAULT);
  EXPECT_EQ(ReadAll(DefaultDir() / "KWG40.set"), edited);
  EXPECT_TRUE(fs::is_regular_file(DefaultDir() / "KWG40.exe"));
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value()) << "the upgrade turned the logon start back on";

  EXPECT_EQ(MsiInstall(Msi()), kMsiFailed);
  EXPECT_EQ(Product(), product);
  EXPECT_EQ(MsiProductInfo(product, INSTALLPROPERTY_VERSIONSTRING),
            MsiProductInfo(product, INSTALLPROPERTY_VERSIONSTRING));
  EXPECT_NE(MsiProductInfo(product, INSTALLPROPERTY_VERSIONSTRING), ZX_VERSION_WSTR);
  EXPECT_TRUE(fs::is_regular_file(DefaultDir() / "KWG40.exe"));
  EXPECT_EQ(ReadAll(DefaultDir() / "KWG40.set"), edited);
}

TEST_F(MsiPackage, SettingsPropertyPresetsANewInstallAndReplacesOnlyWhenAsked) {
  const std::wstring newer = Env(L"KWG40_MSI_NEWER");
  if (newer.empty()) GTEST_SKIP() << "set KWG40_MSI_NEWER to a newer package";
  const fs::path site = L"C:\\Q Apps\\site.set";
  fs::create_directories(site.parent_path());
  const std::string siteText =
      "[COMMON]\r\nLANGUAGE=1049\r\n[KWG_SETTINGS]\r\nCARD_BYTES=7\r\nUSE_CRLF=1\r\n";
  WriteAll(site, siteText);
  const std::wstring settings = L"\"SETTINGS=" + site.wstring() + L"\"";
  ASSERT_EQ(MsiInstall(Msi(), settings), 0);
  EXPECT_EQ(ReadAll(DefaultDir() / "KWG40.set"), siteText);

  // Upgrades: the user's file stays unless REPLACESETTINGS=1.
  const std::string users = "[KWG_SETTINGS]\r\nCARD_BYTES=2\r\n";
  for (const bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "REPLACESETTINGS=1" : "no REPLACESETTINGS");
    RemoveProducts();
    Clean();  // the site's file too
    fs::create_directories(site.parent_path());
    WriteAll(site, siteText);
    ASSERT_EQ(MsiInstall(Msi()), 0);
    WriteAll(DefaultDir() / "KWG40.set", users);
    ASSERT_EQ(MsiInstall(newer, settings + (replace ? L" REPLACESETTINGS=1" : L"")), 0);
    EXPECT_EQ(ReadAll(DefaultDir() / "KWG40.set"), replace ? siteText : users);
  }

  // A file that is not there: refused before anything changes.
  RemoveProducts();
  Clean();
  EXPECT_EQ(MsiInstall(Msi(), L"\"SETTINGS=C:\\Q Apps\\none.set\""), kMsiFailed);
  EXPECT_TRUE(MsiProducts().empty());
  ExpectNothingInstalled(DefaultDir());
}

// Over an NSIS install the package takes the old copy's place: the old
// entries go, the settings stay (or come along from another folder).
TEST_F(MsiPackage, TakesTheNsisInstallsPlaceAndKeepsItsSettings) {
  const std::string settings = "[KWG_SETTINGS]\r\nCARD_BYTES=5\r\n";
  struct Case {
    const char* name;
    std::wstring args;
    fs::path dir;
  };
  const Case cases[] = {{"the default folder", L"/NOSTARTUP", DefaultDir()},
                        {"another folder", L"/NOSTARTUP \"/D=C:\\Q Apps\\KWG40\"", L"C:\\Q Apps\\KWG40"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Install(c.args), kInstalled);
    WriteAll(c.dir / "KWG40.set", settings);
    ASSERT_EQ(MsiInstall(Msi()), 0);
    // Its values: Wine's msi empties a key it is told to remove, and leaves it.
    EXPECT_FALSE(RegString(kUninstKey, L"InstallLocation").has_value()) << "the NSIS install's entry stayed";
    EXPECT_FALSE(RegString(kUninstKey, L"UninstallString").has_value());
    EXPECT_FALSE(fs::exists(c.dir / "Uninstall.exe"));
    EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value()) << "the logon-start choice is kept";
    EXPECT_TRUE(fs::is_regular_file(DefaultDir() / "KWG40.exe"));
    EXPECT_EQ(ReadAll(DefaultDir() / "KWG40.set"), settings);
    if (c.dir != DefaultDir()) {
      EXPECT_FALSE(fs::exists(c.dir / "KWG40.exe")) << "left: " << Listing(c.dir);
    }
    EXPECT_TRUE(SameFile(ShortcutTarget(Shortcut()), DefaultDir() / "KWG40.exe"));
    // The other way round is refused: the package owns this install now.
    const fs::path log = fs::temp_directory_path() / L"kwg40-over-msi.log";
    std::error_code ec;
    fs::remove(log, ec);
    EXPECT_EQ(Install(L"\"/LOG=" + log.wstring() + L"\""), kMsiInstalled);
    EXPECT_FALSE(RegString(kUninstKey, L"InstallLocation").has_value());
    EXPECT_FALSE(fs::exists(DefaultDir() / "Uninstall.exe"));
    EXPECT_NE(ReadLog(log).find("exit code 9"), std::string::npos) << ReadLog(log);
    RemoveProducts();
    Clean();
  }
}

// A running typer holds its files and saves its settings on the way out: an
// upgrade ends it in order and starts it again; an uninstall ends it.
TEST_F(MsiPackage, UpgradeAndUninstallEndARunningTyperInOrder) {
  const std::wstring newer = Env(L"KWG40_MSI_NEWER");
  if (newer.empty() || !StandIn())
    GTEST_SKIP() << "set KWG40_MSI_NEWER; the stand-in typer tells how it ended";
  ASSERT_EQ(MsiInstall(Msi()), 0);
  const fs::path settings = DefaultDir() / "KWG40.set";
  auto startTyper = [] {
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + (DefaultDir() / L"KWG40.exe").wstring() + L"\"";
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return static_cast<HANDLE>(nullptr);
    CloseHandle(pi.hThread);
    WaitFor([] { return TyperWindow() != nullptr; }, 30000);
    return pi.hProcess;
  };
  HANDLE typer = startTyper();
  ASSERT_NE(typer, nullptr);
  ASSERT_NE(TyperWindow(), nullptr);

  ASSERT_EQ(MsiInstall(newer), 0);
  EXPECT_EQ(WaitForSingleObject(typer, 0), WAIT_OBJECT_0) << "the upgrade returned before the typer ended";
  CloseHandle(typer);
  EXPECT_NE(ReadAll(settings).find("CLOSED_IN_ORDER=1"), std::string::npos) << "the typer saved its settings";
  EXPECT_TRUE(WaitFor([] { return TyperWindow() != nullptr; }, 60000)) << "no typer runs after the upgrade";

  fs::remove(settings);
  HANDLE again = OpenTyper();
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(MsiExec(L"/x " + Product() + L" /qn"), 0);
  EXPECT_EQ(WaitForSingleObject(again, 0), WAIT_OBJECT_0) << "the uninstall returned before the typer ended";
  CloseHandle(again);
  EXPECT_FALSE(fs::exists(DefaultDir() / "KWG40.exe"));
  EXPECT_NE(ReadAll(settings).find("CLOSED_IN_ORDER=1"), std::string::npos) << "saved, and kept";
  EXPECT_FALSE(WaitFor([] { return TyperWindow() != nullptr; }, 2000)) << "the uninstall started a typer";
}

// Run as SYSTEM (this package takes SYSTEM's SID for the installing
// account's): refused, nothing installed.
TEST_F(MsiPackage, ServiceAccountIsRefused) {
  const std::wstring system = Env(L"KWG40_MSI_AS_SYSTEM");
  if (system.empty()) GTEST_SKIP() << "set KWG40_MSI_AS_SYSTEM";
  EXPECT_EQ(MsiInstall(system), kMsiFailed);
  EXPECT_TRUE(MsiProducts().empty());
  ExpectNothingInstalled(DefaultDir());
}

TEST(SetupFile, IsNamedAndStampedWithTheProductVersion) {
  const fs::path setup = Env(L"KWG40_SETUP");
  EXPECT_EQ(setup.filename().wstring(), std::wstring(L"KWG40-setup-") + ZX_VERSION_WSTR + L".exe");

  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(setup.c_str(), &handle);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(setup.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  EXPECT_EQ(fixed->dwProductVersionMS, static_cast<DWORD>(ZX_VERSION_MAJOR << 16 | ZX_VERSION_MINOR));
  EXPECT_EQ(fixed->dwProductVersionLS, static_cast<DWORD>(ZX_VERSION_PATCH << 16));
  // The company, for inventories, in the block of the resource's language.
  WORD* translation = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                             reinterpret_cast<void**>(&translation), &len));
  ASSERT_GE(len, 4u);
  wchar_t key[64];
  swprintf(key, 64, L"\\StringFileInfo\\%04x%04x\\CompanyName", translation[0], translation[1]);
  wchar_t* company = nullptr;
  ASSERT_TRUE(VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&company), &len))
      << fs::path(key).string();
  EXPECT_STREQ(company, L"ZX readers");
}

}  // namespace
