#include <windows.h>

#include "KeyTyper.h"

static_assert(kKeyEventExtendedKey == KEYEVENTF_EXTENDEDKEY);
static_assert(kKeyEventKeyUp == KEYEVENTF_KEYUP);
static_assert(kKeyEventUnicode == KEYEVENTF_UNICODE);

namespace {

class ForegroundLayout final : public KeyboardLayout {
 public:
  // The card goes to the focused window, whose thread may use another layout
  // than ours. In a console or an app frame that is not the foreground
  // window's thread: the foreground thread's focus window tells which.
  void Capture() override {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    HWND target = GetGUIThreadInfo(0, &info) && info.hwndFocus ? info.hwndFocus : GetForegroundWindow();
    hkl_ = GetKeyboardLayout(target ? GetWindowThreadProcessId(target, nullptr) : 0);
  }

  uint8_t VkToScan(uint8_t vk) override {
    return static_cast<uint8_t>(MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, Layout()));
  }

  std::optional<KeyStroke> KeyFor(wchar_t c) override {
    SHORT key = VkKeyScanExW(c, Layout());
    if (LOBYTE(key) == 0xFF && HIBYTE(key) == 0xFF) return std::nullopt;
    return KeyStroke{LOBYTE(key), HIBYTE(key)};
  }

  wchar_t CharWithCapsLock(uint8_t vk, bool shift) override {
    BYTE state[256] = {};
    state[VK_CAPITAL] = 0x01;
    if (shift) state[VK_SHIFT] = 0x80;
    wchar_t chars[4] = {};
    // 0x4: leave the keyboard's dead-key state alone (older systems ignore it).
    int count =
        ToUnicodeEx(vk, MapVirtualKeyExW(vk, MAPVK_VK_TO_VSC, Layout()), state, chars, 4, 0x4, Layout());
    return count == 1 ? chars[0] : 0;
  }

  // The system keeps a thread's toggle states in step with the keyboard also while
  // another thread has the focus (Wine only from the thread's first input call on).
  bool CapsLockOn() override { return (GetKeyState(VK_CAPITAL) & 0x0001) != 0; }

 private:
  HKL Layout() const { return hkl_ ? hkl_ : GetKeyboardLayout(0); }

  HKL hkl_ = nullptr;
};

class SendInputSink final : public KeySink {
 public:
  // Windows keeps one call's events together: nothing the user types
  // meanwhile lands between them.
  size_t Send(const std::vector<KeyEvent>& events) override {
    std::vector<INPUT> inputs(events.size());
    for (size_t i = 0; i < events.size(); ++i) {
      inputs[i].type = INPUT_KEYBOARD;
      inputs[i].ki.wVk = events[i].vk;
      inputs[i].ki.wScan = events[i].scan;
      inputs[i].ki.dwFlags = events[i].flags;
    }
    if (inputs.empty()) return 0;
    return SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  }
};

}  // namespace

KeyboardLayout& SystemScanCodes() {
  static ForegroundLayout layout;
  return layout;
}

KeySink& SystemKeySink() {
  static SendInputSink sink;
  return sink;
}
