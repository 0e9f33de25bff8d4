#include <windows.h>

#include "readthread.h"

namespace {

class PostMessagePoster final : public MessagePoster {
 public:
  bool Post(uintptr_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    return PostMessageW(reinterpret_cast<::HWND>(hwnd), msg, wParam, lParam) != 0;
  }
};

class PlatformSleeper final : public Sleeper {
 public:
  void Sleep(uint32_t ms) override { ::Sleep(ms); }
  uint64_t NowMs() override { return GetTickCount64(); }
};

class OwnForeground final : public ForegroundProbe {
 public:
  bool OwnWindowInFront() override {
    ::HWND h = GetForegroundWindow();
    DWORD pid = 0;
    if (h) GetWindowThreadProcessId(h, &pid);
    return h && pid == GetCurrentProcessId();
  }
};

}  // namespace

ForegroundProbe& SystemForeground() {
  static OwnForeground probe;
  return probe;
}

MessagePoster& WindowPoster() {
  static PostMessagePoster poster;
  return poster;
}

Sleeper& SystemSleeper() {
  static PlatformSleeper sleeper;
  return sleeper;
}
