// The reader over the program's life: let go while the user is away from the
// session, taken up again on return, and waited for at start while another
// session still holds it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ReaderSession.h"
#include "readthread_fakes.h"

namespace {

constexpr uintptr_t kWindow = 0x1234;

TEST(SessionGate, AwayWhileLockedSwitchedOrRemote) {
  const struct {
    const char* name;
    std::vector<uint32_t> events;
    bool present;
  } cases[] = {
      {"locked", {kWtsSessionLock}, false},
      {"unlocked", {kWtsSessionLock, kWtsSessionUnlock}, true},
      {"switched to another user", {kWtsConsoleDisconnect}, false},
      {"switched back, still locked", {kWtsSessionLock, kWtsConsoleDisconnect, kWtsConsoleConnect}, false},
      {"switched back and unlocked",
       {kWtsSessionLock, kWtsConsoleDisconnect, kWtsConsoleConnect, kWtsSessionUnlock},
       true},
      {"taken over remotely", {kWtsRemoteConnect}, false},
      {"remote user gone, nobody at the console", {kWtsRemoteConnect, kWtsRemoteDisconnect}, false},
      {"back at the console after remote",
       {kWtsRemoteConnect, kWtsRemoteDisconnect, kWtsConsoleConnect},
       true},
      {"other notifications", {5, 6, 9, 10, 11}, true},
  };
  for (const auto& c : cases) {
    TSessionGate gate;
    for (uint32_t e : c.events) gate.Notify(e);
    EXPECT_EQ(gate.Present(), c.present) << c.name;
  }
  TSessionGate gate;
  EXPECT_TRUE(gate.Notify(kWtsSessionLock));
  EXPECT_FALSE(gate.Notify(kWtsConsoleDisconnect));  // away already
  EXPECT_FALSE(gate.Notify(kWtsSessionUnlock));      // still switched away
  EXPECT_TRUE(gate.Notify(kWtsConsoleConnect));
}

// The older readers' library, serving none here.
class NoZxx12 : public UnusedZxx12 {
 public:
  int16_t Enumerate() override { return 0; }
};

class Presence : public DevicePresence {
 public:
  bool AnyDevice() override { return device; }
  bool device = false;
};

// A reader another process holds is not listed until it is let go.
class HeldZxd25 : public FakeZxd25 {
 public:
  uint16_t Enumerate() override {
    FakeZxd25::Enumerate();
    return listings++ < heldFor ? 0 : 1;
  }
  int heldFor = 0;
  int listings = 0;
};

class ReaderSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentSettings();
    SetCurrentSettings(TyperSettings{});
    session_.runThreads = false;
  }
  void TearDown() override {
    session_.Stop();
    SetCurrentSettings(saved_);
    ReaderLib = 0;
  }
  void Cycles(int n) {
    for (int i = 0; i < n; ++i) session_.Thread()->RunCycle();
  }
  size_t CardMessages() const {
    size_t n = 0;
    for (const PostedMessage& m : poster_.posts) n += m.msg == WM_CARDCODE;
    return n;
  }
  std::vector<std::string> OpensAndCloses() const {
    std::vector<std::string> v;
    for (const std::string& c : zxd25_.calls)
      if (c == "OpenByNum" || c == "CloseByNum") v.push_back(c);
    return v;
  }

  TyperSettings saved_;
  NoZxx12 zxx12_;
  HeldZxd25 zxd25_;
  RecordingPoster poster_;
  ScriptedSleeper sleeper_;
  Presence presence_;
  TReaderSession session_{zxx12_, zxd25_, poster_, sleeper_, nullptr, presence_};
};

// Locked with a card on the reader and unlocked with it still there: the
// reader is closed and opened again, and the card is not typed a second time.
TEST_F(ReaderSessionTest, LockAndUnlockWithACardLyingThere) {
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  ASSERT_TRUE(session_.Start(kWindow));
  Cycles(3);
  EXPECT_EQ(CardMessages(), 1u);
  session_.SessionChanged(kWtsSessionLock);
  EXPECT_TRUE(session_.Paused());
  EXPECT_EQ(session_.Thread(), nullptr);
  session_.SessionChanged(kWtsSessionUnlock);
  ASSERT_NE(session_.Thread(), nullptr);
  Cycles(5);
  EXPECT_EQ(CardMessages(), 1u);
  EXPECT_EQ(OpensAndCloses(), (std::vector<std::string>{"OpenByNum", "CloseByNum", "OpenByNum"}));
  // Taken off and laid on again: a new presentation.
  zxd25_.field.uidA.clear();
  Cycles(1);
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  Cycles(1);
  EXPECT_EQ(CardMessages(), 2u);
}

// Back in the session while the other session's typer still holds the reader:
// it is looked for as a lost reader is, and found once it is free.
TEST_F(ReaderSessionTest, ReaderStillHeldOnReturnIsLookedForAgain) {
  ASSERT_TRUE(session_.Start(kWindow));
  session_.SessionChanged(kWtsConsoleDisconnect);
  zxd25_.heldFor = zxd25_.listings + 2;
  session_.SessionChanged(kWtsConsoleConnect);
  ASSERT_NE(session_.Thread(), nullptr);
  EXPECT_FALSE(session_.Thread()->ReaderConnected());
  for (int i = 0; i < 200 && !session_.Thread()->ReaderConnected(); ++i) Cycles(1);
  EXPECT_TRUE(session_.Thread()->ReaderConnected());
  EXPECT_LE(sleeper_.nowMs, 5000u);
}

// At start: a device attached but no reader listed (held elsewhere) is tried
// again for a few seconds; with no device at all the answer comes at once.
TEST_F(ReaderSessionTest, StartWaitsOnlyForAHeldReader) {
  const struct {
    const char* name;
    bool device;
    int heldFor;
    bool opens;
    uint64_t waitedMs;
  } cases[] = {
      {"free at once", true, 0, true, 0},
      {"let go after a second", true, 4, true, 4 * TReaderSession::kHeldRetryEveryMs},
      {"never let go", true, 1000, false, TReaderSession::kHeldWaitMs},
      {"no device at all", false, 1000, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    HeldZxd25 zxd25;
    zxd25.heldFor = c.heldFor;
    ScriptedSleeper sleeper;
    Presence presence;
    presence.device = c.device;
    TReaderSession session(zxx12_, zxd25, poster_, sleeper, nullptr, presence);
    session.runThreads = false;
    EXPECT_EQ(session.Start(kWindow), c.opens);
    EXPECT_EQ(sleeper.nowMs, c.waitedMs);
    session.Stop();
    ReaderLib = 0;
  }
}

}  // namespace
