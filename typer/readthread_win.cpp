#include <windows.h>

#include "readthread.h"

namespace {

class PostMessagePoster final : public MessagePoster {
 public:
  void Post(uintptr_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    PostMessageW(reinterpret_cast<::HWND>(hwnd), msg, wParam, lParam);
  }
};

class PlatformSleeper final : public Sleeper {
 public:
  void Sleep(uint32_t ms) override { ::Sleep(ms); }
};

}  // namespace

MessagePoster& WindowPoster() {
  static PostMessagePoster poster;
  return poster;
}

Sleeper& SystemSleeper() {
  static PlatformSleeper sleeper;
  return sleeper;
}
