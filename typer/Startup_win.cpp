#include <windows.h>

#include <string>

#include "Main_win.h"
#include "Startup.h"

namespace {

// Local: one copy per session; another user's session runs its own.
constexpr wchar_t kCopyName[] = L"Local\\ZX-KWG40.Numtyper";

// Declared here: older MinGW headers lack them, and older Windows lacks the call.
struct PowerThrottlingState {
  ULONG Version;
  ULONG ControlMask;
  ULONG StateMask;
};
constexpr int kProcessPowerThrottling = 4;  // PROCESS_INFORMATION_CLASS
constexpr ULONG kPowerThrottlingCurrentVersion = 1;
constexpr ULONG kIgnoreTimerResolution = 0x4;
using SetProcessInformationFn = BOOL(WINAPI*)(HANDLE, int, LPVOID, DWORD);

// The full path of the image a process runs; empty when it cannot be read.
std::wstring ImageOf(HANDLE process) {
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2;
  if (!QueryFullProcessImageNameW(process, 0, path, &size)) return {};
  return std::wstring(path, size);
}

bool SameImage(DWORD pid, const std::wstring& own) {
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return false;
  const std::wstring image = ImageOf(process);
  CloseHandle(process);
  return !image.empty() && CompareStringOrdinal(image.c_str(), static_cast<int>(image.size()), own.c_str(),
                                                static_cast<int>(own.size()), TRUE) == CSTR_EQUAL;
}

class SystemTyperProcess final : public TyperProcess {
 public:
  bool FirstCopy() override {
    // Kept open for the whole run; Windows closes it at the end.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kCopyName);
    return mutex && GetLastError() != ERROR_ALREADY_EXISTS;
  }

  bool WakeFirstCopy() override {
    const std::wstring own = ImageOf(GetCurrentProcess());
    if (own.empty()) return false;
    const UINT show = ShowSettingsMessage();
    for (HWND h = nullptr; (h = FindWindowExW(nullptr, h, kMainWindowClass, nullptr)) != nullptr;) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (!pid || pid == GetCurrentProcessId()) continue;
      // Any program may name a window of its own so: only one whose process
      // runs our image is woken and may take the foreground.
      if (!SameImage(pid, own)) continue;
      if (show) {
        // Only the process in front may hand the foreground on.
        AllowSetForegroundWindow(pid);
        PostMessageW(h, show, 0, 0);
      }
      return true;
    }
    return false;
  }

  void Sleep(unsigned ms) override { ::Sleep(ms); }

  bool KeepTimerResolution() override {
    auto set = reinterpret_cast<SetProcessInformationFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetProcessInformation")));
    if (!set) return false;
    // The bit in ControlMask and not in StateMask: timer requests are honoured.
    PowerThrottlingState state{kPowerThrottlingCurrentVersion, kIgnoreTimerResolution, 0};
    return set(GetCurrentProcess(), kProcessPowerThrottling, &state, sizeof state) != 0;
  }
};

}  // namespace

TyperProcess& SystemTyperProcess() {
  static class SystemTyperProcess process;
  return process;
}
