// The polling thread on its own thread with the platform's poster and sleeper, and
// the ZX-x12 stand-in linked at load time.
#include <gtest/gtest.h>
#include <windows.h>

#include "ReaderLibs.h"
#include "SimZxx12.h"
#include "readthread.h"
#include "readthread_fakes.h"

namespace {

// OpenReader gives 0 when it succeeds, as the next test relies on, so non-zero here means the call
// was refused.
TEST(Zxx12StandIn, ServesNoReader) {
  Zxx12Api& z = SystemZxx12();
  uint8_t buffer[64] = {};
  uint16_t type = 0;
  int16_t length = 0;
  EXPECT_EQ(z.Enumerate(), 0);
  EXPECT_NE(z.GetFirstReader(buffer, sizeof buffer), 0);
  EXPECT_NE(z.OpenReader(0), 0);
  EXPECT_NE(z.ReadCardNumberRaw(0, &type, buffer, &length), 0);
  EXPECT_NE(z.ReadMifareSecur(0, &type, buffer, &length), 0);
  EXPECT_NE(z.ReadBankCardEx(0, &type, buffer, &length), 0);
  EXPECT_NE(z.BeepBlink(0), 0);
  EXPECT_NE(z.CloseReader(0), 0);
}

// Owns a message-only window (HWND_MESSAGE). Messages posted to it wait in the queue of the thread
// that created it, so that same thread must do the peeking.
class MessageWindow {
 public:
  MessageWindow()
      : hwnd_(CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr)) {}
  ~MessageWindow() {
    if (hwnd_) DestroyWindow(hwnd_);
  }
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;
  ::HWND get() const { return hwnd_; }

 private:
  ::HWND hwnd_;
};

TEST(PollingThreadOnWindows, PostsTheCardToTheWindowAndStopsWhenAsked) {
  MessageWindow window;
  ASSERT_NE(window.get(), nullptr);
  SimZxx12 sim;
  ASSERT_EQ(sim.OpenReader(0), 0);
  SimZxx12Card card;
  card.type = 7;
  card.id = {0x04, 0xA1, 0xB2, 0xC3};
  sim.Present(0, UINT32_MAX, card);  // the simulated clock stands still: the card stays
  FakeZxd25 unused;
  // ReaderLib outlives this test, so it is set before the thread starts and put back to 0 only
  // after WaitFor.
  ReaderLib = 1;
  SetCurrentSettings(TyperSettings{});
  TReadCardThread thread(sim, unused, WindowPoster(), SystemSleeper());
  thread.HWND = reinterpret_cast<uintptr_t>(window.get());
  thread.Resume();

  MSG msg{};
  bool got = false;
  ULONGLONG deadline = GetTickCount64() + 10000;
  while (!got && GetTickCount64() < deadline) {
    // PM_REMOVE matters: the last peek would otherwise find this message again and take it for a
    // second notification.
    got = PeekMessageW(&msg, window.get(), WM_CARDCODE, WM_CARDCODE, PM_REMOVE);
    if (!got) Sleep(5);
  }
  // Stopping and joining come before the checks, because a failed ASSERT_TRUE leaves the test at
  // once.
  thread.Terminate();
  thread.WaitFor();
  ReaderLib = 0;

  ASSERT_TRUE(got);
  EXPECT_EQ(msg.wParam, 4u);
  EXPECT_EQ(msg.lParam, 7);
  // The id bytes are packed lowest first: 04 A1 B2 C3 becomes 0xC3B2A104.
  EXPECT_EQ(thread.CardCode.load(), 0xC3B2A104);
  // The card stayed on the reader: no second notification.
  EXPECT_FALSE(PeekMessageW(&msg, window.get(), WM_CARDCODE, WM_CARDCODE, PM_REMOVE));
}

}  // namespace
