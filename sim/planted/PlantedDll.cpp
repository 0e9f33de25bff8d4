// A DLL planted beside a program under a system DLL's name, as someone who
// can write to that folder would: it exports the names the program takes
// from the real DLL and, once loaded, leaves a file "<its own path>.loaded".
// Tests only; never beside a program anyone runs.

#include <windows.h>

#include <string>

extern "C" BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(self, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return TRUE;
  const std::wstring mark = std::wstring(path, n) + L".loaded";
  HANDLE f =
      CreateFileW(mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
  return TRUE;
}

// Every export: does nothing.
extern "C" int PlantedExport() { return 0; }
