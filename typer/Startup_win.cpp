#include <windows.h>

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

class SystemTyperProcess final : public TyperProcess {
 public:
  bool FirstCopy() override {
    // Kept open for the whole run; Windows closes it at the end.
    HANDLE mutex = CreateMutexW(nullptr, FALSE, kCopyName);
    return mutex && GetLastError() != ERROR_ALREADY_EXISTS;
  }

  void WakeFirstCopy() override {
    const UINT show = ShowSettingsMessage();
    for (HWND h = nullptr; (h = FindWindowExW(nullptr, h, kMainWindowClass, nullptr)) != nullptr;) {
      DWORD pid = 0;
      GetWindowThreadProcessId(h, &pid);
      if (!pid || pid == GetCurrentProcessId()) continue;
      // Only the process in front may hand the foreground on.
      AllowSetForegroundWindow(pid);
      PostMessageW(h, show, 0, 0);
    }
  }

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
