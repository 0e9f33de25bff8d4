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
