// Custom actions of the card typer's Windows Installer package.
//
// EndTyper: ends every running typer of this session through its main
// window, as the NSIS setup does: the typer saves its settings on the way
// out, and its files can then be replaced or removed. TYPERENDED=1 tells the
// package to start it again once an upgrade is in place.
#include <windows.h>
// After windows.h, which they need.
#include <msi.h>
#include <msiquery.h>

#include <string>

namespace {

// The typer's hidden main window; WM_CLOSE ends it in order.
const wchar_t kTyperClass[] = L"TfrmMain";
const wchar_t kTyperCaption[] = L"Tappen";
const DWORD kEndTimeoutMs = 20000;

void Log(MSIHANDLE install, const std::wstring& text) {
  MSIHANDLE record = MsiCreateRecord(1);
  MsiRecordSetStringW(record, 0, (L"KWG40: " + text).c_str());
  MsiProcessMessage(install, INSTALLMESSAGE_INFO, record);
  MsiCloseHandle(record);
}

}  // namespace

extern "C" __declspec(dllexport) UINT __stdcall EndTyper(MSIHANDLE install) {
  // A guard against a window that never goes: at most a few typers.
  for (int i = 0; i < 8; ++i) {
    HWND window = FindWindowW(kTyperClass, kTyperCaption);
    if (!window) return ERROR_SUCCESS;
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    Log(install, L"closing the running card typer");
    DWORD_PTR result = 0;
    SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
    bool ended = false;
    if (process) {
      ended = WaitForSingleObject(process, kEndTimeoutMs) == WAIT_OBJECT_0;
      CloseHandle(process);
    } else {
      for (DWORD waited = 0; waited < kEndTimeoutMs && IsWindow(window); waited += 100) Sleep(100);
      ended = !IsWindow(window);
    }
    if (!ended) {
      Log(install, L"the running card typer could not be ended: nothing changed");
      return ERROR_INSTALL_FAILURE;
    }
    MsiSetPropertyW(install, L"TYPERENDED", L"1");
  }
  return ERROR_SUCCESS;
}

namespace {

std::wstring Property(MSIHANDLE install, const wchar_t* name) {
  wchar_t empty[1] = L"";
  DWORD size = 0;
  if (MsiGetPropertyW(install, name, empty, &size) != ERROR_MORE_DATA) return L"";
  std::wstring value(size + 1, L'\0');
  size = static_cast<DWORD>(value.size());
  if (MsiGetPropertyW(install, name, value.data(), &size) != ERROR_SUCCESS) return L"";
  value.resize(size);
  return value;
}

bool IsFile(const std::wstring& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring WithoutBackslash(std::wstring folder) {
  while (!folder.empty() && folder.back() == L'\\') folder.pop_back();
  return folder;
}

}  // namespace

// CheckSettings: SETTINGS=<file> must name a file, before anything changes.
extern "C" __declspec(dllexport) UINT __stdcall CheckSettings(MSIHANDLE install) {
  const std::wstring settings = Property(install, L"SETTINGS");
  if (settings.empty() || IsFile(settings)) return ERROR_SUCCESS;
  Log(install, L"SETTINGS=" + settings + L": no such file. Nothing was installed.");
  return ERROR_INSTALL_FAILURE;
}

// CopySettings, once the files are in place (never by an uninstall): the
// settings file of an NSIS install in another folder comes along when this
// folder has none; SETTINGS=<file> is copied in as KWG40.set into a new
// install, or over the user's with REPLACESETTINGS=1. HAVESET and NSISDIR
// are what the package found before it changed anything.
extern "C" __declspec(dllexport) UINT __stdcall CopySettings(MSIHANDLE install) {
  const std::wstring folder = WithoutBackslash(Property(install, L"InstallDir"));
  const std::wstring target = folder + L"\\KWG40.set";
  const std::wstring settings = Property(install, L"SETTINGS");
  const bool replace = Property(install, L"REPLACESETTINGS") == L"1";
  const bool hadSettings = !Property(install, L"HAVESET").empty();
  const std::wstring nsis = WithoutBackslash(Property(install, L"NSISDIR"));
  if (!nsis.empty() && _wcsicmp(nsis.c_str(), folder.c_str()) != 0 && !IsFile(target) &&
      !(!settings.empty() && replace) && IsFile(nsis + L"\\KWG40.set")) {
    if (!CopyFileW((nsis + L"\\KWG40.set").c_str(), target.c_str(), TRUE)) {
      Log(install, L"could not copy the settings of " + nsis);
      return ERROR_INSTALL_FAILURE;
    }
    Log(install, L"settings taken from " + nsis);
  }
  if (!settings.empty() && (replace || !(hadSettings || !nsis.empty()))) {
    if (!CopyFileW(settings.c_str(), target.c_str(), FALSE)) {
      Log(install, L"could not copy " + settings + L" to " + target);
      return ERROR_INSTALL_FAILURE;
    }
    Log(install, L"settings copied from " + settings);
  }
  return ERROR_SUCCESS;
}
