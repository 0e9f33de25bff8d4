// The card code reaches a focused edit window exactly as rendered under the X
// keyboard layout named by ZX_XKB_LAYOUT, with Caps Lock off and on. Run it through
// tools/runners/wine-xkb-run.sh, which gives it a display with that layout set.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "KeyTyper.h"

namespace {

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
  ULONGLONG deadline = GetTickCount64() + timeoutMs;
  for (;;) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (done()) return true;
    if (GetTickCount64() >= deadline) return false;
    Sleep(10);
  }
}

std::string Layout() {
  const char* name = std::getenv("ZX_XKB_LAYOUT");
  return name ? name : "";
}

class Window {
 public:
  explicit Window(HWND hwnd) : hwnd_(hwnd) {}
  ~Window() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  HWND get() const { return hwnd_; }

 private:
  HWND hwnd_;
};

HWND CreateTopWindow() {
  static const wchar_t kClass[] = L"TyperLayoutTarget";
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  return CreateWindowExW(0, kClass, L"Typer target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 200,
                         nullptr, nullptr, wc.hInstance, nullptr);
}

bool CapsLockOn() { return (GetKeyState(VK_CAPITAL) & 1) != 0; }

void PressCapsLock() {
  keybd_event(VK_CAPITAL, static_cast<BYTE>(MapVirtualKeyW(VK_CAPITAL, MAPVK_VK_TO_VSC)), 0, 0);
  keybd_event(VK_CAPITAL, static_cast<BYTE>(MapVirtualKeyW(VK_CAPITAL, MAPVK_VK_TO_VSC)), KEYEVENTF_KEYUP, 0);
}

class LayoutTyping : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(top_.get(), nullptr);
    ASSERT_NE(edit_.get(), nullptr);
    ShowWindow(top_.get(), SW_SHOW);
    UpdateWindow(top_.get());
    bool focused = PumpUntil(
        [&] {
          if (GetForegroundWindow() != top_.get()) SetForegroundWindow(top_.get());
          if (GetFocus() != edit_.get()) SetFocus(edit_.get());
          return GetForegroundWindow() == top_.get() && GetFocus() == edit_.get();
        },
        10000);
    ASSERT_TRUE(focused) << "the edit window never got the keyboard focus";
  }

  void TearDown() override {
    if (CapsLockOn()) {
      PressCapsLock();
      PumpUntil([] { return !CapsLockOn(); }, 5000);
    }
  }

  std::wstring Text() const {
    wchar_t buffer[256] = {};
    GetWindowTextW(edit_.get(), buffer, 256);
    return buffer;
  }

  // Types from a thread of its own, as the tray program does: the layout and Caps
  // Lock must be those of the window's thread, not the typer's. Like the tray's,
  // the thread is there before the keyboard changes (beforeTyping runs then).
  std::wstring TypeAndReceive(const std::wstring& code, const std::function<void()>& beforeTyping = {}) {
    std::promise<void> ready, go;
    std::atomic<bool> typed{false};
    std::thread typing([&, goSignal = go.get_future()] {
      GetKeyState(VK_CAPITAL);  // gives the thread its input state
      ready.set_value();
      goSignal.wait();
      KeyTyper typer(SystemScanCodes(), SystemKeySink());
      typer.TypeText(code, true, true);
      typed = true;
    });
    ready.get_future().wait();
    if (beforeTyping) beforeTyping();
    go.set_value();
    const std::wstring expected = code + L"\r\n";
    PumpUntil([&] { return typed && Text().size() >= expected.size(); }, 10000);
    typing.join();
    PumpUntil([] { return false; }, 200);  // anything stray would show up by now
    return Text();
  }

  Window top_{CreateTopWindow()};
  Window edit_{CreateWindowExW(0, L"EDIT", L"",
                               WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 5, 5,
                               380, 150, top_.get(), nullptr, GetModuleHandleW(nullptr), nullptr)};
};

// Guards against passing by accident under a US keymap: the layout under test
// really is one where the plain keystrokes of the code type something else.
TEST_F(LayoutTyping, TheDisplayHasTheLayoutUnderTest) {
  HKL layout = GetKeyboardLayout(0);
  if (Layout() == "fr") {
    EXPECT_EQ(VkKeyScanExW(L'1', layout), 0x100 | '1') << "the digit 1 is Shift plus its key";
    EXPECT_EQ(VkKeyScanExW(L'&', layout), '1');
  } else if (Layout() == "ru") {
    EXPECT_EQ(VkKeyScanExW(L'A', layout), -1) << "no key types a Latin A";
    EXPECT_EQ(VkKeyScanExW(L'1', layout), '1');
  } else if (Layout() == "us") {
    EXPECT_EQ(VkKeyScanExW(L'1', layout), '1');
    EXPECT_EQ(VkKeyScanExW(L'A', layout), 0x100 | 'A');
  } else {
    FAIL() << "ZX_XKB_LAYOUT names no layout this test knows: '" << Layout() << "'";
  }
}

TEST_F(LayoutTyping, HexDigitsArriveAsRendered) {
  EXPECT_EQ(TypeAndReceive(L"0123456789ABCDEF"), L"0123456789ABCDEF\r\n");
}

TEST_F(LayoutTyping, HexDigitsArriveAsRenderedUnderCapsLock) {
  std::wstring text = TypeAndReceive(L"0123456789ABCDEF", [] {
    PressCapsLock();
    EXPECT_TRUE(PumpUntil(CapsLockOn, 5000)) << "Caps Lock did not come on";
  });
  EXPECT_TRUE(CapsLockOn());
  EXPECT_EQ(text, L"0123456789ABCDEF\r\n");
}

}  // namespace
