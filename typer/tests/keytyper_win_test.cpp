// Keys injected through the platform reach the focused edit window as the
// characters of the code. Needs a display: run under a virtual X server.
#include <gtest/gtest.h>
#include <windows.h>

#include <functional>
#include <string>

#include "KeyTyper.h"

namespace {

// Dispatches messages until the condition holds or the time is up.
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
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);  // back at once when a message comes
  }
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
  static const wchar_t kClass[] = L"TyperInjectTarget";
  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);
  return CreateWindowExW(0, kClass, L"Typer target", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 200,
                         nullptr, nullptr, wc.hInstance, nullptr);
}

class InjectedTyping : public testing::Test {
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

  std::wstring Text() const {
    wchar_t buffer[256] = {};
    GetWindowTextW(edit_.get(), buffer, 256);
    return buffer;
  }

  Window top_{CreateTopWindow()};
  Window edit_{CreateWindowExW(0, L"EDIT", L"",
                               WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL, 5, 5,
                               380, 150, top_.get(), nullptr, GetModuleHandleW(nullptr), nullptr)};
  KeyTyper typer_{SystemScanCodes(), SystemKeySink()};
};

TEST_F(InjectedTyping, HexCodeAndEnterArriveAsTyped) {
  const std::wstring expected = L"04A1B2C3\r\n";
  typer_.TypeText(L"04A1B2C3", true, true);
  PumpUntil([&] { return Text().size() >= expected.size(); }, 10000);
  PumpUntil([] { return false; }, 200);  // anything stray would show up by now
  EXPECT_EQ(Text(), expected);
}

TEST_F(InjectedTyping, PassiveTyperLeavesTheWindowAlone) {
  typer_.TypeText(L"04A1B2C3", false, true);
  PumpUntil([] { return false; }, 300);
  EXPECT_EQ(Text(), L"");
  typer_.TypeText(L"0F", true, false);
  PumpUntil([&] { return Text().size() >= 2; }, 10000);
  EXPECT_EQ(Text(), L"0F");
}

}  // namespace
