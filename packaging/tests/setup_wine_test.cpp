// The card typer's installer as a site meets it: run silently in a fresh Wine
// prefix, then the files, the Start menu entry, the logon registration and the
// uninstall entry are checked through the same Windows calls Windows uses.
//
// KWG40_SETUP names the installer. KWG40_SETUP_STANDIN=1 says its KWG40.exe is
// the test stand-in (typer_standin.cpp), which runs without a reader; for the
// real typer KWG40_SETUP_DRIVER names the simulated driver to run it with.
#include <gtest/gtest.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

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

fs::path InstallDir() { return KnownFolder(FOLDERID_LocalAppData) / L"Programs" / L"KWG40"; }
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

// Runs a command line to its end; the process's exit code, or -1.
int Run(const std::wstring& commandLine) {
  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  std::wstring cmd = commandLine;
  if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, kProcessTimeoutMs) == WAIT_OBJECT_0)
    GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

int Install(const std::wstring& options = L"") {
  return Run(L"\"" + Env(L"KWG40_SETUP") + L"\" /S" + (options.empty() ? L"" : L" " + options));
}

// The uninstaller normally copies itself away and returns at once; a copy run
// with _?= works in place, so its end is the end of the uninstall.
int Uninstall() {
  fs::path copy = fs::temp_directory_path() / L"kwg40-uninstall-test.exe";
  std::error_code ec;
  fs::copy_file(InstallDir() / L"Uninstall.exe", copy, fs::copy_options::overwrite_existing, ec);
  if (ec) return -1;
  int code = Run(L"\"" + copy.wstring() + L"\" /S _?=" + InstallDir().wstring());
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

bool SameFile(const std::wstring& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(fs::path(a), b, ec);
}

const char* const kInstalledFiles[] = {"KWG40.exe", "KWG40.lc3", "ZXD25.dll", "ZXx12.dll", "Uninstall.exe"};

class Setup : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(Env(L"KWG40_SETUP").empty()) << "KWG40_SETUP names the installer";
    CoInitialize(nullptr);
    Clean();
  }
  void TearDown() override {
    Clean();
    CoUninitialize();
  }
  // Back to a machine that never saw the typer.
  static void Clean() {
    if (fs::exists(InstallDir() / L"Uninstall.exe")) Uninstall();
    std::error_code ec;
    fs::remove_all(InstallDir(), ec);
  }
  static bool StandIn() { return Env(L"KWG40_SETUP_STANDIN") == L"1"; }
};

TEST_F(Setup, SilentInstallPutsTheTyperInTheUsersProgramsWithEntriesAndLogonStart) {
  ASSERT_EQ(Install(), 0);
  const fs::path dir = InstallDir();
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
            L"\"" + (dir / L"Uninstall.exe").wstring() + L"\" /S");
  auto location = RegString(kUninstKey, L"InstallLocation");
  ASSERT_TRUE(location.has_value());
  EXPECT_TRUE(SameFile(*location, dir));
}

TEST_F(Setup, UpgradeKeepsTheSettingsFileAndTheProgram) {
  ASSERT_EQ(Install(), 0);
  const std::string settings =
      "[COMMON]\r\nLANGUAGE=1049\r\n[KWG_SETTINGS]\r\nCARD_BYTES=7\r\nUSE_LF_CARDS=1\r\n; by hand\r\n";
  WriteAll(InstallDir() / "KWG40.set", settings);

  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(ReadAll(InstallDir() / "KWG40.set"), settings);
  for (const char* f : kInstalledFiles) EXPECT_TRUE(fs::is_regular_file(InstallDir() / f)) << f;
  EXPECT_TRUE(RegString(kRunKey, L"KWG40").has_value());
}

TEST_F(Setup, SilentUninstallRemovesEverythingButKeepsTheSettingsFile) {
  ASSERT_EQ(Install(), 0);
  WriteAll(InstallDir() / "KWG40.set", "[KWG_SETTINGS]\r\nCARD_BYTES=5\r\n");

  ASSERT_EQ(Uninstall(), 0);
  for (const char* f : kInstalledFiles) EXPECT_FALSE(fs::exists(InstallDir() / f)) << f;
  EXPECT_FALSE(fs::exists(Shortcut()));
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value());
  EXPECT_FALSE(KeyExists(kUninstKey));
  // Silent: nobody was asked, so the user's settings stay.
  EXPECT_EQ(ReadAll(InstallDir() / "KWG40.set"), "[KWG_SETTINGS]\r\nCARD_BYTES=5\r\n");

  // Without settings the folder itself goes too.
  fs::remove(InstallDir() / "KWG40.set");
  ASSERT_EQ(Install(), 0);
  ASSERT_EQ(Uninstall(), 0);
  EXPECT_FALSE(fs::exists(InstallDir())) << "left: " << Listing(InstallDir());
}

TEST_F(Setup, NoStartupLeavesLogonAloneAndAnUpgradeRemembersIt) {
  ASSERT_EQ(Install(L"/NOSTARTUP"), 0);
  EXPECT_TRUE(fs::is_regular_file(InstallDir() / "KWG40.exe"));
  EXPECT_TRUE(fs::is_regular_file(Shortcut()));
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value());

  ASSERT_EQ(Install(), 0);
  EXPECT_FALSE(RegString(kRunKey, L"KWG40").has_value()) << "an upgrade keeps the site's choice";
}

// The typer holds its program file open and writes its settings on the way
// out: both installer and uninstaller end it through its window first.
TEST_F(Setup, UpgradeAndUninstallEndARunningTyperInOrder) {
  // The real typer needs a reader: the simulated driver, put beside it here
  // (it is no part of the package), serves the scenario in ZXSIM_SCENARIO.
  const std::wstring driver = Env(L"KWG40_SETUP_DRIVER");
  if (!StandIn() && driver.empty()) GTEST_SKIP() << "set KWG40_SETUP_DRIVER to run the real typer";
  const std::string saved = StandIn() ? "CLOSED_IN_ORDER=1" : "[KWG_SETTINGS]";
  ASSERT_EQ(Install(), 0);
  const fs::path settings = InstallDir() / "KWG40.set";

  auto start = [&]() -> HANDLE {
    if (!StandIn()) fs::copy_file(driver, InstallDir() / L"ftd2xx.dll", fs::copy_options::overwrite_existing);
    STARTUPINFOW si{sizeof si};
    PROCESS_INFORMATION pi{};
    std::wstring cmd = L"\"" + (InstallDir() / L"KWG40.exe").wstring() + L"\"";
    if (!CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
      return nullptr;
    CloseHandle(pi.hThread);
    if (!WaitFor([] { return TyperWindow() != nullptr; }, 30000)) {
      TerminateProcess(pi.hProcess, 1);
      CloseHandle(pi.hProcess);
      return nullptr;
    }
    return pi.hProcess;
  };

  HANDLE typer = start();
  ASSERT_NE(typer, nullptr);
  ASSERT_EQ(Install(), 0);
  EXPECT_EQ(WaitForSingleObject(typer, 0), WAIT_OBJECT_0) << "the installer returned before the typer ended";
  CloseHandle(typer);
  EXPECT_NE(ReadAll(settings).find(saved), std::string::npos) << "the typer saved its settings";
  EXPECT_TRUE(fs::is_regular_file(InstallDir() / "KWG40.exe"));

  fs::remove(settings);
  typer = start();
  ASSERT_NE(typer, nullptr);
  ASSERT_EQ(Uninstall(), 0);
  EXPECT_EQ(WaitForSingleObject(typer, 0), WAIT_OBJECT_0)
      << "the uninstaller returned before the typer ended";
  CloseHandle(typer);
  EXPECT_FALSE(fs::exists(InstallDir() / "KWG40.exe"));
  EXPECT_NE(ReadAll(settings).find(saved), std::string::npos) << "saved, and kept by /S";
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
}

}  // namespace
