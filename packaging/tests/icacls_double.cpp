// Stands in for Windows' icacls.exe in the installer tests (Wine's does
// nothing): each run appends its command line to the file named by
// KWG40_ICACLS_LOG, one line in UTF-8, and ends with the exit code in
// KWG40_ICACLS_EXIT (0 when unset).
#include <windows.h>

#include <cstdlib>
#include <string>

int wmain() {
  if (const wchar_t* log = _wgetenv(L"KWG40_ICACLS_LOG"); log && *log) {
    const std::wstring line = std::wstring(GetCommandLineW()) + L"\n";
    const int n = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), nullptr, 0,
                                      nullptr, nullptr);
    std::string utf8(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), utf8.data(), n, nullptr,
                        nullptr);
    HANDLE f = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(f, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
      CloseHandle(f);
    }
  }
  const wchar_t* code = _wgetenv(L"KWG40_ICACLS_EXIT");
  return code ? _wtoi(code) : 0;
}
