#include <windows.h>

#include "SystemDlls.h"
// after windows.h
#include <delayimp.h>

#include <cstring>

namespace {

HMODULE LoadFromSystem32(const char* name) {
  HMODULE h = LoadLibraryExA(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (h || GetLastError() != ERROR_INVALID_PARAMETER) return h;
  // Windows 7 without KB2533623 knows no search flags: the full path then.
  char path[MAX_PATH];
  const UINT n = GetSystemDirectoryA(path, MAX_PATH);
  if (n == 0 || n + 1 + std::strlen(name) >= MAX_PATH) return nullptr;
  path[n] = '\\';
  std::strcpy(path + n + 1, name);
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Asked by the delay-load helper before it loads a DLL itself (by name, with
// the process's search path, where a host of our library may still put its
// own folder first).
FARPROC WINAPI DelayLoadNotify(unsigned reason, PDelayLoadInfo info) {
  if (reason != dliNotePreLoadLibrary) return nullptr;
  return reinterpret_cast<FARPROC>(LoadFromSystem32(info->szDll));
}

}  // namespace

// Declared with C linkage by delayimp.h; ours replaces the runtime's empty one.
PfnDliHook __pfnDliNotifyHook2 = &DelayLoadNotify;

void SearchDllsInSystem32Only() {
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  // Windows 7 has it only with KB2533623: looked up, not imported.
  auto set = reinterpret_cast<SetDirectories>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (set && set(LOAD_LIBRARY_SEARCH_SYSTEM32)) return;
  SetDllDirectoryW(L"");  // the current folder at least
}
