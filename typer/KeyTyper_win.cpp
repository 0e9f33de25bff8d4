#include <windows.h>

#include "KeyTyper.h"

static_assert(kKeyEventExtendedKey == KEYEVENTF_EXTENDEDKEY);
static_assert(kKeyEventKeyUp == KEYEVENTF_KEYUP);
static_assert(kKeyEventUnicode == KEYEVENTF_UNICODE);

namespace {

// WM_IME_CONTROL's request for the open status (immdev.h; not in every header set).
constexpr WPARAM kImcGetOpenStatus = 0x0005;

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
    imeOpen_ = target && ImeOpenIn(target);
  }

  bool ImeOpen() override { return imeOpen_; }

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

  // Another thread's input context cannot be read directly: its default IME
  // window answers WM_IME_CONTROL (ImmGetDefaultIMEWnd's page). A window that
  // does not answer quickly counts as closed.
  static bool ImeOpenIn(HWND target) {
    using DefaultImeWndFn = HWND(WINAPI*)(HWND);
    static HMODULE imm = LoadLibraryExW(L"imm32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    static auto defaultImeWnd = imm ? reinterpret_cast<DefaultImeWndFn>(
                                          reinterpret_cast<void*>(GetProcAddress(imm, "ImmGetDefaultIMEWnd")))
                                    : nullptr;
    HWND ime = defaultImeWnd ? defaultImeWnd(target) : nullptr;
    if (!ime) return false;
    DWORD_PTR open = 0;
    if (!SendMessageTimeoutW(ime, WM_IME_CONTROL, kImcGetOpenStatus, 0, SMTO_ABORTIFHUNG | SMTO_BLOCK, 200,
                             &open))
      return false;
    return open != 0;
  }

  HKL hkl_ = nullptr;
  bool imeOpen_ = false;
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
