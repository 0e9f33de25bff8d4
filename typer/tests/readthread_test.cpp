#include "readthread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "SimZxx12.h"
#include "readthread_fakes.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;

constexpr uintptr_t kMainWindow = 0x1234;

// Sets the library choice and the settings for one test and puts them back after.
class PollingFixture : public testing::Test {
 protected:
  void SetUp() override { saved_ = CurrentSettings(); }
  void TearDown() override {
    SetCurrentSettings(saved_);
    ReaderLib = 0;
  }
  void Use(uint8_t lib, const TyperSettings& settings) {
    ReaderLib = lib;
    SetCurrentSettings(settings);
  }

  TyperSettings saved_;
};

// ---- ZX-x12 reader, on the simulated timeline ----

class Zxx12Polling : public PollingFixture {
 protected:
  void SetUp() override {
    PollingFixture::SetUp();
    ASSERT_EQ(sim_.OpenReader(0), 0);
    thread_.HWND = kMainWindow;
    poster_.thread = &thread_;
    poster_.clock = [this] { return sim_.Now(); };
    sleeper_.onSleep = [this](uint32_t ms) { sim_.Advance(ms); };
  }
  void RunUntil(uint32_t ms) {
    while (sim_.Now() < ms) thread_.RunCycle();
  }
  static SimZxx12Card Card(std::vector<uint8_t> id, uint16_t type = 7) {
    SimZxx12Card c;
    c.id = std::move(id);
    c.type = type;
    return c;
  }
  static SimZxx12Card Bank(uint16_t bankType, std::vector<uint8_t> id) {
    SimZxx12Card c;
    c.bankType = bankType;
    c.bankId = std::move(id);
    return c;
  }

  SimZxx12 sim_;
  FakeZxd25 zxd25_;
  RecordingPoster poster_;
  ScriptedSleeper sleeper_;
  TReadCardThread thread_{sim_, zxd25_, poster_, sleeper_};
};

TEST_F(Zxx12Polling, EachPresentationIsReportedOnceAndBeepsOnce) {
  TyperSettings s;
  s.BEEP_ON_CARD = true;
  Use(1, s);
  const SimZxx12Card a = Card({0x04, 0xA1, 0xB2, 0xC3}, 7);
  const SimZxx12Card b = Card({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77}, 9);
  sim_.Present(100, 3100, a);   // held for three seconds
  sim_.Present(3500, 4000, a);  // taken off and laid on again
  sim_.Present(4000, 4500, b);  // swapped for another card without a gap
  RunUntil(5000);

  ASSERT_EQ(poster_.posts.size(), 3u);
  EXPECT_EQ(poster_.posts[0].hwnd, kMainWindow);
  EXPECT_EQ(poster_.posts[0].msg, 0x040Du);
  EXPECT_EQ(poster_.posts[0].wParam, 4u);
  EXPECT_EQ(poster_.posts[0].lParam, 7);
  EXPECT_EQ(poster_.posts[0].cardCode, 0xC3B2A104);
  EXPECT_EQ(poster_.posts[1].cardCode, 0xC3B2A104);
  EXPECT_EQ(poster_.posts[2].wParam, 7u);
  EXPECT_EQ(poster_.posts[2].lParam, 9);  // passed on as the library reported it
  EXPECT_EQ(poster_.posts[2].cardCode, 0x0077665544332211);
  EXPECT_THAT(sim_.Beeps(), ElementsAre(100, 3500, 4000));
  EXPECT_EQ(poster_.posts[2].atMs, 4000u);
}

TEST_F(Zxx12Polling, NoBeepUnlessAsked) {
  Use(1, TyperSettings{});
  sim_.Present(0, 500, Card({1, 2, 3, 4}));
  RunUntil(1000);
  EXPECT_EQ(poster_.posts.size(), 1u);
  EXPECT_THAT(sim_.Beeps(), IsEmpty());
}

TEST_F(Zxx12Polling, AllZeroCodeAfterAnEmptyCycleIsNotReported) {
  Use(1, TyperSettings{});
  sim_.Present(0, 200, Card({0x01, 0x02, 0x03, 0x04}));
  sim_.Present(200, 600, Card({0, 0, 0, 0}));  // straight after: differs from the last code
  sim_.Present(700, 900, Card({0, 0, 0, 0}));  // after an empty cycle: equals the cleared code
  RunUntil(1000);
  ASSERT_EQ(poster_.posts.size(), 2u);
  EXPECT_EQ(poster_.posts[1].cardCode, 0);
  EXPECT_EQ(poster_.posts[1].atMs, 200u);
}

TEST_F(Zxx12Polling, LengthsAreCutToEightBytes) {
  Use(1, TyperSettings{});
  std::vector<uint8_t> id(12);
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(0x10 + i);
  sim_.Present(0, 100, Card(id));
  RunUntil(200);
  ASSERT_EQ(poster_.posts.size(), 1u);
  EXPECT_EQ(poster_.posts[0].wParam, 8u);
  EXPECT_EQ(poster_.posts[0].cardCode, 0x1716151413121110);
}

TEST_F(Zxx12Polling, SecurityModeReportsFourBytesOfTheBlock) {
  TyperSettings s;
  s.MIFARE_SECUR = true;
  Use(1, s);
  SimZxx12Card c = Card({0x04, 0xA1, 0xB2, 0xC3}, 7);
  c.secure = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C};
  sim_.Present(0, 300, c);
  RunUntil(400);
  ASSERT_EQ(poster_.posts.size(), 1u);
  EXPECT_EQ(poster_.posts[0].wParam, 4u);
  EXPECT_EQ(poster_.posts[0].lParam, 7);
  EXPECT_EQ(poster_.posts[0].cardCode, 0xEFBEADDE);
  for (const std::string& call : sim_.Calls()) EXPECT_NE(call, "ReadCardNumberRaw");
}

struct BankCase {
  uint8_t mchipMode;
  uint16_t bankType;
  bool reported;
};

void PrintTo(const BankCase& c, std::ostream* os) {
  *os << "MCHIP_MODE " << int{c.mchipMode} << ", bank card type " << c.bankType
      << (c.reported ? ": reported" : ": not reported");
}

class Zxx12BankCards : public Zxx12Polling, public testing::WithParamInterface<BankCase> {};

TEST_P(Zxx12BankCards, TypesAcceptedPerMode) {
  const BankCase& c = GetParam();
  TyperSettings s;
  s.MCHIP_MODE = c.mchipMode;
  s.MIFARE_SECUR = true;  // has no say in the bank-card modes
  Use(1, s);
  sim_.Present(0, 300, Bank(c.bankType, {0x45, 0x67, 0x89, 0x01, 0x23}));
  RunUntil(400);
  if (c.reported) {
    ASSERT_EQ(poster_.posts.size(), 1u);
    EXPECT_EQ(poster_.posts[0].wParam, 5u);
    EXPECT_EQ(poster_.posts[0].lParam, c.bankType);
  } else {
    EXPECT_THAT(poster_.posts, IsEmpty());
  }
  for (const std::string& call : sim_.Calls()) {
    EXPECT_NE(call, "ReadCardNumberRaw");
    EXPECT_NE(call, "ReadMifareSecur");
  }
}

INSTANTIATE_TEST_SUITE_P(Table, Zxx12BankCards,
                         testing::Values(BankCase{3, 243, true}, BankCase{3, 246, true},
                                         BankCase{3, 7, false}, BankCase{3, 242, false},
                                         BankCase{3, 247, false}, BankCase{7, 7, true},
                                         BankCase{7, 244, true}, BankCase{7, 8, false}));

TEST_F(Zxx12Polling, RejectedBankReadCountsAsAnEmptyCycle) {
  TyperSettings s;
  s.MCHIP_MODE = 3;
  Use(1, s);
  sim_.Present(0, 200, Bank(244, {1, 2, 3, 4}));
  sim_.Present(200, 400, Bank(7, {1, 2, 3, 4}));  // read, but not a type this mode takes
  sim_.Present(400, 600, Bank(244, {1, 2, 3, 4}));
  RunUntil(700);
  EXPECT_EQ(poster_.posts.size(), 2u);
}

TEST_F(Zxx12Polling, SettingsAreReadAfreshEveryCycle) {
  TyperSettings s;
  Use(1, s);
  thread_.RunCycle();
  s.MIFARE_SECUR = true;
  s.BEEP_ON_CARD = true;
  SetCurrentSettings(s);
  sim_.Present(sim_.Now(), sim_.Now() + 50, [] {
    SimZxx12Card c;
    c.secure = {9, 9, 9, 9};
    return c;
  }());
  thread_.RunCycle();
  EXPECT_THAT(sim_.Calls(), ElementsAre("OpenReader", "ReadCardNumberRaw", "ReadMifareSecur", "BeepBlink"));
  EXPECT_EQ(poster_.posts.size(), 1u);
}

// ---- ZX-D25 reader ----

class Zxd25Polling : public PollingFixture {
 protected:
  void SetUp() override {
    PollingFixture::SetUp();
    thread_.HWND = kMainWindow;
    poster_.thread = &thread_;
    poster_.clock = [this] { return cycles_; };
  }
  void Cycles(int n) {
    for (int i = 0; i < n; ++i, ++cycles_) thread_.RunCycle();
  }
  std::vector<std::string> OneCycleCalls() {
    zxd25_.calls.clear();
    Cycles(1);
    return zxd25_.calls;
  }

  UnusedZxx12 zxx12_;
  FakeZxd25 zxd25_;
  RecordingPoster poster_;
  ScriptedSleeper sleeper_;
  TReadCardThread thread_{zxx12_, zxd25_, poster_, sleeper_};
  uint32_t cycles_ = 0;
};

TEST_F(Zxd25Polling, EmptyFieldTriesTypeAThenICodeAndPauses) {
  Use(2, TyperSettings{});
  EXPECT_THAT(OneCycleCalls(),
              ElementsAre("RfFieldControl(2)", "ActivateCardA3(0)", "RfFieldControl(2)", "ReadCardICode"));
  EXPECT_THAT(sleeper_.sleeps, ElementsAre(50));
  EXPECT_EQ(zxx12_.calls, 0);
}

TEST_F(Zxd25Polling, LowFrequencyCardsOnlyWhenEnabled) {
  TyperSettings s;
  s.USE_LF_CARDS = true;
  Use(2, s);
  EXPECT_THAT(OneCycleCalls(),
              ElementsAre("RfFieldControl(2)", "ActivateCardA3(0)", "RfFieldControl(2)", "ReadCardICode",
                          "RfFieldControl(0)", "ReadCardEM", "RfFieldControl(0)", "ReadCardHid"));
  zxd25_.field.em = {0x01, 0x02, 0x03, 0x04, 0x05};
  EXPECT_THAT(OneCycleCalls(), ElementsAre("RfFieldControl(2)", "ActivateCardA3(0)", "RfFieldControl(2)",
                                           "ReadCardICode", "RfFieldControl(0)", "ReadCardEM"));
}

TEST_F(Zxd25Polling, TypeACardStopsTheCycle) {
  Use(2, TyperSettings{});
  zxd25_.field.uidA = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  EXPECT_THAT(OneCycleCalls(), ElementsAre("RfFieldControl(2)", "ActivateCardA3(0)"));
  ASSERT_EQ(poster_.posts.size(), 1u);
  EXPECT_EQ(poster_.posts[0].wParam, 7u);
  EXPECT_EQ(poster_.posts[0].lParam, 7);
  EXPECT_EQ(poster_.posts[0].cardCode, 0x0066554433221104);
}

struct HeldCardCase {
  const char* name;
  std::vector<uint8_t> Zxd25Field::*slot;
  std::vector<uint8_t> id;
  intptr_t type;
};

void PrintTo(const HeldCardCase& c, std::ostream* os) {
  *os << c.name << ": id " << testing::PrintToString(c.id) << ", type " << c.type;
}

class Zxd25HeldCard : public Zxd25Polling, public testing::WithParamInterface<HeldCardCase> {};

// Held for three seconds, taken off, laid on again, then swapped for another card of
// the same kind without a gap.
TEST_P(Zxd25HeldCard, OneNotificationAndOneBeepPerPresentation) {
  const HeldCardCase& c = GetParam();
  TyperSettings s;
  s.USE_LF_CARDS = true;
  s.BEEP_ON_CARD = true;
  Use(2, s);
  zxd25_.field.*c.slot = c.id;
  Cycles(60);
  zxd25_.field.*c.slot = {};
  Cycles(1);
  zxd25_.field.*c.slot = c.id;
  Cycles(10);
  std::vector<uint8_t> other = c.id;
  other.back() ^= 0xFF;
  zxd25_.field.*c.slot = other;
  Cycles(10);

  ASSERT_EQ(poster_.posts.size(), 3u);
  EXPECT_EQ(poster_.posts[0].atMs, 0u);
  EXPECT_EQ(poster_.posts[1].atMs, 61u);
  EXPECT_EQ(poster_.posts[2].atMs, 71u);
  for (const PostedMessage& m : poster_.posts) {
    EXPECT_EQ(m.msg, WM_CARDCODE);
    EXPECT_EQ(m.wParam, c.id.size());
    EXPECT_EQ(m.lParam, c.type);
  }
  EXPECT_EQ(poster_.posts[0].cardCode, poster_.posts[1].cardCode);
  EXPECT_NE(poster_.posts[1].cardCode, poster_.posts[2].cardCode);
  EXPECT_EQ(zxd25_.beeps, 3);
  EXPECT_EQ(std::count(zxd25_.calls.begin(), zxd25_.calls.end(), "BeepBlink(1,1,10)"), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, Zxd25HeldCard,
    testing::Values(HeldCardCase{"TypeA", &Zxd25Field::uidA, {0x04, 0xA1, 0xB2, 0xC3}, 7},
                    HeldCardCase{
                        "ICode", &Zxd25Field::icode, {0xE0, 0x04, 0x01, 0x00, 0x12, 0x34, 0x56, 0x78}, 8},
                    HeldCardCase{"EM", &Zxd25Field::em, {0x01, 0x02, 0x03, 0x04, 0x05}, 1},
                    HeldCardCase{"HID", &Zxd25Field::hid, {0x20, 0x30, 0x40}, 2}),
    [](const testing::TestParamInfo<HeldCardCase>& p) { return p.param.name; });

TEST_F(Zxd25Polling, SecurityModeReportsTheBlocksFirstFourBytes) {
  TyperSettings s;
  s.MIFARE_SECUR = true;
  Use(2, s);
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  zxd25_.field.sector = 2;
  zxd25_.field.block = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_THAT(OneCycleCalls(), ElementsAre("RfFieldControl(2)", "GetReaderSeproData", "ActivateCardA3(0)",
                                           "MfcAuthentKeyNo(8,10,04A1B2C3,0,0)", "MfcReadBlock(8)"));
  ASSERT_EQ(poster_.posts.size(), 1u);
  EXPECT_EQ(poster_.posts[0].wParam, 4u);
  EXPECT_EQ(poster_.posts[0].lParam, 7);
  EXPECT_EQ(poster_.posts[0].cardCode, 0x40302010);
}

TEST_F(Zxd25Polling, SecurityModeAuthenticatesADoubleUidWithItsLastFourBytes) {
  TyperSettings s;
  s.MIFARE_SECUR = true;
  Use(2, s);
  zxd25_.field.uidA = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  zxd25_.field.sector = 63;
  std::vector<std::string> calls = OneCycleCalls();
  ASSERT_GE(calls.size(), 4u);
  EXPECT_EQ(calls[3], "MfcAuthentKeyNo(252,10,33445566,0,0)");
}

struct SecurityMissCase {
  const char* name;
  bool seproOk;
  bool uidPresent;
  bool authOk;
  bool readOk;
  std::vector<std::string> calls;
};

void PrintTo(const SecurityMissCase& c, std::ostream* os) {
  *os << c.name << ": sepro " << (c.seproOk ? "ok" : "fails") << ", UID "
      << (c.uidPresent ? "present" : "absent") << ", auth " << (c.authOk ? "ok" : "fails") << ", read "
      << (c.readOk ? "ok" : "fails") << ", calls " << testing::PrintToString(c.calls);
}

class Zxd25SecurityMiss : public Zxd25Polling, public testing::WithParamInterface<SecurityMissCase> {};

TEST_P(Zxd25SecurityMiss, FallsThroughToICode) {
  const SecurityMissCase& c = GetParam();
  TyperSettings s;
  s.MIFARE_SECUR = true;
  Use(2, s);
  zxd25_.field.seproOk = c.seproOk;
  zxd25_.field.authOk = c.authOk;
  zxd25_.field.readOk = c.readOk;
  if (c.uidPresent) zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  zxd25_.field.icode = {0xE0, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06};
  std::vector<std::string> expected = c.calls;
  expected.insert(expected.begin(), "RfFieldControl(2)");
  expected.push_back("RfFieldControl(2)");
  expected.push_back("ReadCardICode");
  EXPECT_EQ(OneCycleCalls(), expected);
  ASSERT_EQ(poster_.posts.size(), 1u);
  EXPECT_EQ(poster_.posts[0].wParam, 8u);
  EXPECT_EQ(poster_.posts[0].lParam, 8);
  EXPECT_EQ(poster_.posts[0].cardCode, 0x060504030201'07E0);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Zxd25SecurityMiss,
    testing::Values(
        SecurityMissCase{"NoSepro", false, true, true, true, {"GetReaderSeproData"}},
        SecurityMissCase{"NoCardA", true, false, true, true, {"GetReaderSeproData", "ActivateCardA3(0)"}},
        SecurityMissCase{"AuthFails",
                         true,
                         true,
                         false,
                         true,
                         {"GetReaderSeproData", "ActivateCardA3(0)", "MfcAuthentKeyNo(4,10,04A1B2C3,0,0)"}},
        SecurityMissCase{"ReadFails",
                         true,
                         true,
                         true,
                         false,
                         {"GetReaderSeproData", "ActivateCardA3(0)", "MfcAuthentKeyNo(4,10,04A1B2C3,0,0)",
                          "MfcReadBlock(4)"}}),
    [](const testing::TestParamInfo<SecurityMissCase>& p) { return p.param.name; });

TEST_F(Zxd25Polling, NoLibraryMeansAnIdleCycle) {
  Use(0, TyperSettings{});
  EXPECT_THAT(OneCycleCalls(), IsEmpty());
  EXPECT_THAT(sleeper_.sleeps, ElementsAre(50));
  EXPECT_EQ(zxx12_.calls, 0);
}

// ---- The loop ----

TEST_F(Zxd25Polling, TerminateFlagIsLookedAtBeforeEachCycle) {
  Use(2, TyperSettings{});
  sleeper_.onSleep = [this](uint32_t) {
    if (sleeper_.sleeps.size() == 3) thread_.Terminate();
  };
  thread_.Execute();
  EXPECT_EQ(sleeper_.sleeps.size(), 3u);  // the cycle under way when the flag was set still ran out

  TReadCardThread stopped(zxx12_, zxd25_, poster_, sleeper_);
  stopped.Terminate();
  stopped.Execute();
  EXPECT_EQ(sleeper_.sleeps.size(), 3u);
}

TEST_F(Zxd25Polling, RunsOnItsOwnThreadUntilStopped) {
  Use(2, TyperSettings{});
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  std::atomic<int> cycles{0};
  class CountingSleeper : public Sleeper {
   public:
    explicit CountingSleeper(std::atomic<int>& n) : n_(n) {}
    void Sleep(uint32_t) override {
      ++n_;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

   private:
    std::atomic<int>& n_;
  } sleeper(cycles);
  RecordingPoster poster;
  TReadCardThread t(zxx12_, zxd25_, poster, sleeper);
  t.HWND = kMainWindow;
  t.Resume();
  for (int i = 0; i < 5000 && cycles.load() < 3; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.Terminate();
  t.WaitFor();
  EXPECT_GE(cycles.load(), 3);
  ASSERT_EQ(poster.posts.size(), 1u);
  EXPECT_EQ(t.CardCode.load(), 0xC3B2A104);
}

}  // namespace

namespace {

// A reader that answers "card" with no identifier bytes has read nothing: no
// message (it would type zeros), and the presentation before it has ended.
TEST_F(Zxd25Polling, CardWithoutIdentifierBytesIsAMiss) {
  Use(2, TyperSettings{});
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  Cycles(3);
  zxd25_.field.uidLengthZero = true;
  Cycles(3);
  zxd25_.field.uidLengthZero = false;
  Cycles(3);
  ASSERT_EQ(poster_.posts.size(), 2u);
  for (const PostedMessage& m : poster_.posts) EXPECT_EQ(m.wParam, 4u);
}

// Each message has its own card waiting in the mailbox, in order, with its
// length, however many cards were read before the window got to them.
TEST_F(Zxd25Polling, EveryMessageHasItsCardWithItsLength) {
  Use(2, TyperSettings{});
  zxd25_.field.uidA = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  Cycles(1);
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  Cycles(1);
  ASSERT_EQ(poster_.posts.size(), 2u);
  TCardMailbox::Card card{};
  ASSERT_TRUE(thread_.Cards.Take(card));
  EXPECT_EQ(card.length, 7);
  EXPECT_EQ(card.code, 0x0066554433221104);
  ASSERT_TRUE(thread_.Cards.Take(card));
  EXPECT_EQ(card.length, 4);
  EXPECT_EQ(card.code, 0xC3B2A104);
  EXPECT_FALSE(thread_.Cards.Take(card));
}

}  // namespace

namespace {

class FakeForeground : public ForegroundProbe {
 public:
  KeysVerdict Verdict() override { return ours ? KeysVerdict::Hold : verdict; }
  bool ours = false;
  KeysVerdict verdict = KeysVerdict::Type;
};

constexpr uint32_t kMedium = 0x2000, kHigh = 0x3000, kLow = 0x1000;

ForegroundFacts Front(bool ours, bool known, uint32_t level, bool ourDesktop = true, bool window = true) {
  ForegroundFacts f;
  f.window = window;
  f.ours = ours;
  f.inputDesktopOurs = ourDesktop;
  f.integrityKnown = known;
  f.integrity = level;
  f.ownIntegrity = kMedium;
  return f;
}

// A running screen saver is an ordinary window in front: its first key would
// end it and the rest of the number would be lost.
ForegroundFacts Saver(ForegroundFacts f) {
  f.screenSaver = true;
  return f;
}

// Windows drops injected keys silently for a window of a higher integrity
// level and on another desktop (the lock screen, UAC's prompt).
TEST(ForegroundVerdict, WhereKeysWouldGo) {
  const struct {
    const char* name;
    ForegroundFacts facts;
    KeysVerdict verdict;
  } cases[] = {
      {"a user's window", Front(false, true, kMedium), KeysVerdict::Type},
      {"a lower level (a browser tab)", Front(false, true, kLow), KeysVerdict::Type},
      {"our own window", Front(true, true, kMedium), KeysVerdict::Hold},
      {"an elevated window", Front(false, true, kHigh), KeysVerdict::Refuse},
      {"a token we cannot read", Front(false, false, 0), KeysVerdict::Refuse},
      {"no foreground window, an activation changing hands", Front(false, false, 0, true, false),
       KeysVerdict::Hold},
      {"another input desktop", Front(false, true, kMedium, false), KeysVerdict::Refuse},
      {"ours, on another desktop", Front(true, true, kMedium, false), KeysVerdict::Refuse},
      {"a screen saver over a user's window", Saver(Front(false, true, kMedium)), KeysVerdict::Hold},
      {"a screen saver on its own desktop", Saver(Front(false, true, kMedium, false)), KeysVerdict::Hold},
  };
  for (const auto& c : cases) EXPECT_EQ(JudgeForeground(c.facts), c.verdict) << c.name;
}

// What each verdict does with a new card: typed cards are posted and beeped;
// a held one waits on the reader, silent; a refused one is seen (never typed
// later), gets the dropped-card signal instead of the beep, and the window
// is told so it can say so.
TEST_F(Zxd25Polling, EachVerdictPostsBeepsAndRemembers) {
  const struct {
    KeysVerdict verdict;
    std::vector<uint32_t> messages;
    std::vector<std::string> beeps;
    bool mailbox;
    std::vector<uint32_t> afterwardsInAUsersWindow;
  } cases[] = {
      {KeysVerdict::Type, {WM_CARDCODE}, {"BeepBlink(1,1,10)"}, true, {}},
      {KeysVerdict::Hold, {}, {}, false, {WM_CARDCODE}},
      {KeysVerdict::Refuse, {WM_CARDREFUSED}, {"BeepBlink(3,1,10)"}, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verdict));
    UnusedZxx12 zxx12;
    FakeZxd25 zxd25;
    RecordingPoster poster;
    ScriptedSleeper sleeper;
    TReadCardThread thread(zxx12, zxd25, poster, sleeper);
    ReaderLib = 2;
    TyperSettings s;
    s.BEEP_ON_CARD = true;
    SetCurrentSettings(s);
    FakeForeground front;
    front.verdict = c.verdict;
    thread.JudgeCardsBy(&front);
    zxd25.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
    for (int i = 0; i < 5; ++i) thread.RunCycle();
    std::vector<uint32_t> messages;
    for (const PostedMessage& m : poster.posts) messages.push_back(m.msg);
    EXPECT_EQ(messages, c.messages);
    std::vector<std::string> beeps;
    for (const std::string& call : zxd25.calls)
      if (call.rfind("BeepBlink", 0) == 0) beeps.push_back(call);
    EXPECT_EQ(beeps, c.beeps);
    TCardMailbox::Card card{};
    EXPECT_EQ(thread.Cards.Take(card), c.mailbox);
    // The user moves to a window that takes keys, the card still lying there.
    poster.posts.clear();
    front.verdict = KeysVerdict::Type;
    for (int i = 0; i < 5; ++i) thread.RunCycle();
    messages.clear();
    for (const PostedMessage& m : poster.posts) messages.push_back(m.msg);
    EXPECT_EQ(messages, c.afterwardsInAUsersWindow);
  }
}

// After the PC was locked the thread starts again with the card still lying
// there: it is not typed; laid on again, it is.
TEST_F(Zxd25Polling, CardOnTheReaderAtStartCountsAsSeen) {
  Use(2, TyperSettings{});
  thread_.TakeFirstCardsAsSeen();
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  Cycles(5);
  EXPECT_TRUE(poster_.posts.empty());
  zxd25_.field.uidA.clear();
  Cycles(1);
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  Cycles(1);
  EXPECT_EQ(poster_.posts.size(), 1u);
}

// A card laid on while a window of the typer is in front is neither reported
// nor beeped; once the user is back in another window and the card still
// lies there, it is reported once.
TEST_F(Zxd25Polling, CardWaitsWhileATyperWindowIsInFront) {
  TyperSettings s;
  s.BEEP_ON_CARD = true;
  Use(2, s);
  FakeForeground front;
  thread_.JudgeCardsBy(&front);
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  front.ours = true;
  Cycles(20);
  EXPECT_TRUE(poster_.posts.empty());
  EXPECT_EQ(zxd25_.beeps, 0);
  TCardMailbox::Card card{};
  EXPECT_FALSE(thread_.Cards.Take(card));
  front.ours = false;
  Cycles(20);
  ASSERT_EQ(poster_.posts.size(), 1u);
  EXPECT_EQ(poster_.posts[0].atMs, 20u);
  EXPECT_EQ(zxd25_.beeps, 1);
  // Held on the reader while a dialog comes and goes: still once.
  front.ours = true;
  Cycles(5);
  front.ours = false;
  Cycles(5);
  EXPECT_EQ(poster_.posts.size(), 1u);
}

// A card the window could not type (a window of ours came to the front in
// between) is given back and reported again once it may be typed.
TEST_F(Zxd25Polling, UnreportedCardIsReportedAgain) {
  Use(2, TyperSettings{});
  FakeForeground front;
  thread_.JudgeCardsBy(&front);
  zxd25_.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  Cycles(3);
  ASSERT_EQ(poster_.posts.size(), 1u);
  TCardMailbox::Card card{};
  ASSERT_TRUE(thread_.Cards.Take(card));
  front.ours = true;
  thread_.Unreport(card.code);
  Cycles(5);
  EXPECT_EQ(poster_.posts.size(), 1u);
  front.ours = false;
  Cycles(5);
  ASSERT_EQ(poster_.posts.size(), 2u);
  EXPECT_EQ(poster_.posts[1].cardCode, 0xC3B2A104);
  // Another card reported since: an old give-back changes nothing.
  thread_.Unreport(0x1234);
  Cycles(5);
  EXPECT_EQ(poster_.posts.size(), 2u);
}

}  // namespace

namespace {

// A ZX-x12 library whose ordinary "no card" answer shares its number with one
// of our link codes.
class Zxx12SayingNoCardAs : public UnusedZxx12 {
 public:
  explicit Zxx12SayingNoCardAs(uint16_t code) : code_(code) {}
  int16_t Enumerate() override { return Log("Enumerate", 1); }
  uint16_t OpenReader(int16_t) override { return Log("OpenReader", 0); }
  uint16_t CloseReader(int16_t) override { return Log("CloseReader", 0); }
  uint16_t ReadCardNumberRaw(int16_t, uint16_t*, uint8_t*, int16_t*) override { return code_; }
  std::vector<std::string> calls;

 private:
  uint16_t Log(const char* call, uint16_t result) {
    calls.push_back(call);
    return result;
  }
  uint16_t code_;
};

// The maker's library's results are its own: a ZX-x12 reader that keeps
// answering with any of those numbers is never closed and opened again.
TEST_F(PollingFixture, Zxx12ResultsAreNeverTakenForALostReader) {
  for (uint16_t code : {160, 165, 166}) {
    SCOPED_TRACE(code);
    Use(1, TyperSettings{});
    Zxx12SayingNoCardAs zxx12(code);
    FakeZxd25 zxd25;
    RecordingPoster poster;
    ScriptedSleeper sleeper;
    TReadCardThread thread(zxx12, zxd25, poster, sleeper);
    while (sleeper.nowMs < 20000) {
      thread.DeviceChanged();
      thread.RunCycle();
    }
    EXPECT_TRUE(zxx12.calls.empty());
    EXPECT_TRUE(poster.posts.empty());
    EXPECT_TRUE(thread.ReaderConnected());
  }
}

// A card the main window could not type after all: the reader gives the
// dropped-card signal once, at the next cycle, when beeps are on. A ZX-x12
// reader has one signal only: it gives it twice, in two cycles in a row.
TEST_F(Zxd25Polling, DroppedCardSignalOnceAtTheNextCycle) {
  for (bool beepOn : {true, false}) {
    SCOPED_TRACE(beepOn);
    TyperSettings s;
    s.BEEP_ON_CARD = beepOn;
    Use(2, s);
    zxd25_.calls.clear();
    thread_.SignalDropped();
    Cycles(3);
    std::vector<std::string> beeps;
    for (const std::string& call : zxd25_.calls)
      if (call.rfind("BeepBlink", 0) == 0) beeps.push_back(call);
    EXPECT_EQ(beeps, beepOn ? std::vector<std::string>{"BeepBlink(3,1,10)"} : std::vector<std::string>{});
  }
}

TEST_F(Zxx12Polling, DroppedCardSignalIsTheBeepTwice) {
  TyperSettings s;
  s.BEEP_ON_CARD = true;
  Use(1, s);
  RunUntil(200);
  EXPECT_THAT(sim_.Beeps(), IsEmpty());
  thread_.SignalDropped();
  RunUntil(600);
  ASSERT_EQ(sim_.Beeps().size(), 2u);
  EXPECT_LE(sim_.Beeps()[1] - sim_.Beeps()[0], 60u);  // one cycle apart
}

// Started with no reader open (the session was away at start): the first
// reader of either library is looked for, and once open, used.
TEST_F(PollingFixture, ThreadStartedWithNoneOpenFindsTheFirstReader) {
  class NoZxx12 : public UnusedZxx12 {
   public:
    int16_t Enumerate() override { return 0; }
  } zxx12;
  FakeZxd25 zxd25;
  RecordingPoster poster;
  ScriptedSleeper sleeper;
  sleeper.nowMs = 100000;  // a clock that has run for a while, as the system's has
  TReadCardThread thread(zxx12, zxd25, poster, sleeper);
  Use(0, TyperSettings{});
  thread.StartWithoutReader();
  zxd25.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
  for (int i = 0; i < 3; ++i) thread.RunCycle();
  EXPECT_EQ(ReaderLib, 2);
  EXPECT_TRUE(thread.ReaderConnected());
  std::vector<uint32_t> messages;
  for (const PostedMessage& m : poster.posts) messages.push_back(m.msg);
  EXPECT_EQ(messages, (std::vector<uint32_t>{WM_READERSTATE, WM_CARDCODE}));
}

}  // namespace
