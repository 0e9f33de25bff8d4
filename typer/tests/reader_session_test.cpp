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

// Whether the user is at this session comes from what Windows reports of it.
TEST(SessionState, UserAtTheSessionOnlyAtTheConsoleUnlockedAndNotRemote) {
  auto facts = [](bool atConsole, bool remote, bool locked) {
    return SessionFacts{true, atConsole, remote, locked};
  };
  const struct {
    const char* name;
    SessionFacts facts;
    bool present;
  } cases[] = {
      {"at the console, unlocked", facts(true, false, false), true},
      {"locked", facts(true, false, true), false},
      {"another user's session on the console", facts(false, false, false), false},
      {"connected remotely", facts(false, true, false), false},
      {"remote client, still the console's session", facts(true, true, false), false},
      {"nothing could be read", SessionFacts{}, true},
  };
  for (const auto& c : cases) EXPECT_EQ(UserAtSession(c.facts), c.present) << c.name;
}

// WTSINFOEX_LEVEL1's SessionFlags: 0 locked, 1 unlocked; the other way round
// on Windows 7 and Server 2008 R2.
TEST(SessionState, LockFlagsReadTheWindows7WayOnWindows7) {
  EXPECT_TRUE(LockedFromSessionFlags(0, false));
  EXPECT_FALSE(LockedFromSessionFlags(1, false));
  EXPECT_FALSE(LockedFromSessionFlags(0, true));
  EXPECT_TRUE(LockedFromSessionFlags(1, true));
  for (bool windows7 : {false, true}) EXPECT_FALSE(LockedFromSessionFlags(-1, windows7));  // unknown
}

class FlakyRegistrar : public SessionRegistrar {
 public:
  bool Register() override {
    calls.push_back(failures-- > 0 ? "register failed" : "register");
    return calls.back() == "register";
  }
  void Unregister() override { calls.push_back("unregister"); }
  void WaitForServices() override { calls.push_back("wait"); }
  int failures = 0;
  std::vector<std::string> calls;
};

// At logon the registration may fail until the session services run: it is
// tried again each time they may be ready, until it is taken.
TEST(SessionNotes, RegistrationThatFailsTwiceIsTriedUntilTaken) {
  FlakyRegistrar registrar;
  registrar.failures = 2;
  TSessionNotes notes(registrar);
  notes.Start();
  EXPECT_FALSE(notes.Registered());
  EXPECT_FALSE(notes.OnServicesReady());
  EXPECT_TRUE(notes.OnServicesReady());
  EXPECT_TRUE(notes.Registered());
  EXPECT_FALSE(notes.OnServicesReady());  // taken already: nothing more
  notes.Stop();
  EXPECT_EQ(registrar.calls, (std::vector<std::string>{"register failed", "wait", "register failed", "wait",
                                                       "register", "unregister"}));
  // Never taken: nothing to give back.
  FlakyRegistrar never;
  never.failures = 100;
  TSessionNotes none(never);
  none.Start();
  none.Stop();
  EXPECT_FALSE(none.OnServicesReady());
  EXPECT_EQ(never.calls, (std::vector<std::string>{"register failed", "wait"}));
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

// What Windows would say of the session now.
class FakeSessionProbe : public SessionProbe {
 public:
  SessionFacts Read() override {
    ++reads;
    return facts;
  }
  SessionFacts facts{true, true, false, false};
  int reads = 0;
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
  FakeSessionProbe probe_;
  TReaderSession session_{zxx12_, zxd25_, poster_, sleeper_, nullptr, presence_, probe_};

  // Windows changes the session's state and tells the typer.
  void Becomes(bool atConsole, bool remote, bool locked) {
    probe_.facts = SessionFacts{true, atConsole, remote, locked};
    session_.SessionChanged();
  }
};

// Locked with a card on the reader and unlocked with it still there: the
// reader is closed and opened again, and the card is not typed a second time.
TEST_F(ReaderSessionTest, LockAndUnlockWithACardLyingThere) {
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  ASSERT_TRUE(session_.Start(kWindow));
  Cycles(3);
  EXPECT_EQ(CardMessages(), 1u);
  Becomes(true, false, true);
  EXPECT_TRUE(session_.Paused());
  EXPECT_EQ(session_.Thread(), nullptr);
  Becomes(true, false, false);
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
  Becomes(false, false, false);
  zxd25_.heldFor = zxd25_.listings + 2;
  Becomes(true, false, false);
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
    TReaderSession session(zxx12_, zxd25, poster_, sleeper, nullptr, presence, probe_);
    session.runThreads = false;
    EXPECT_EQ(session.Start(kWindow), c.opens);
    EXPECT_EQ(sleeper.nowMs, c.waitedMs);
    session.Stop();
    ReaderLib = 0;
  }
}

// Started inside a remote session or a locked one (the logon start runs
// there too): the PC's reader is not opened, no card is read, and no box says
// there is no reader. Back at the console, unlocked, the reader is taken up;
// a card lying there then is not typed, one laid on afterwards is.
TEST_F(ReaderSessionTest, StartWhileRemoteOrLockedOpensNothingUntilTheUserIsBack) {
  const struct {
    const char* name;
    SessionFacts facts;
  } cases[] = {
      {"remote", SessionFacts{true, false, true, false}},
      {"locked", SessionFacts{true, true, false, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zxd25_.calls.clear();
    poster_.posts.clear();
    zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
    probe_.facts = c.facts;
    ASSERT_TRUE(session_.Start(kWindow));
    EXPECT_TRUE(session_.Paused());
    EXPECT_EQ(session_.Thread(), nullptr);
    EXPECT_TRUE(zxd25_.calls.empty());
    session_.SessionChanged();  // a notification that changes nothing
    EXPECT_EQ(session_.Thread(), nullptr);
    Becomes(true, false, false);
    ASSERT_NE(session_.Thread(), nullptr);
    EXPECT_TRUE(session_.Thread()->ReaderConnected());
    EXPECT_EQ(OpensAndCloses(), (std::vector<std::string>{"OpenByNum"}));
    Cycles(3);
    EXPECT_EQ(CardMessages(), 0u);
    zxd25_.field.uidA.clear();
    Cycles(1);
    zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
    Cycles(1);
    EXPECT_EQ(CardMessages(), 1u);
    session_.Stop();
    ReaderLib = 0;
  }
}

// Locked, switched away, and back by a reconnect that brings no unlock
// notification: Windows says the session is unlocked, so the reader is taken
// up again. A notification whose state Windows does not confirm (another
// program can post one) changes nothing.
TEST_F(ReaderSessionTest, StateNotTheSequenceOfNotificationsDecides) {
  ASSERT_TRUE(session_.Start(kWindow));
  Becomes(true, false, true);   // locked
  Becomes(false, false, true);  // switched to another user
  Becomes(true, false, false);  // reconnected, unlocked on the way
  ASSERT_NE(session_.Thread(), nullptr);
  EXPECT_FALSE(session_.Paused());
  EXPECT_EQ(OpensAndCloses(), (std::vector<std::string>{"OpenByNum", "CloseByNum", "OpenByNum"}));
  const int reads = probe_.reads;
  for (int i = 0; i < 3; ++i) session_.SessionChanged();  // forged: nothing changed
  EXPECT_EQ(probe_.reads, reads + 3);
  EXPECT_NE(session_.Thread(), nullptr);
  EXPECT_EQ(OpensAndCloses().size(), 3u);
}

}  // namespace
