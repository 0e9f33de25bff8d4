// The polling thread against our real reader library (built natively) and the
// simulated reader with cards coming and going on a timeline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "D2xxSpy.h"
#include "ReaderLibrary.h"
#include "Scenario.h"
#include "SimBus.h"
#include "readthread.h"
#include "readthread_fakes.h"

namespace {

// The pause between cycles moves the simulated time.
class ClockSleeper : public Sleeper {
 public:
  explicit ClockSleeper(sim::VirtualClock& clock) : clock_(clock) {}
  void Sleep(uint32_t ms) override { clock_.Sleep(ms); }
  uint64_t NowMs() override { return clock_.NowUs() / 1000; }

 private:
  sim::VirtualClock& clock_;
};

class ReadThreadEndToEnd : public testing::Test {
 protected:
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  ReaderLibrary lib{bus, clock};
  UnusedZxx12 zxx12;
  RecordingPoster poster;
  ClockSleeper sleeper{clock};
  TyperSettings saved = CurrentSettings();

  void TearDown() override {
    SetCurrentSettings(saved);
    ReaderLib = 0;
    InstallReaderLibrary(nullptr);
  }

  // Loads the bus, opens the first reader as the tray program does, and runs
  // the thread's cycles for `ms` of simulated time.
  void Run(const std::string& scenario, uint32_t ms, TyperSettings settings = TyperSettings{}) {
    sim::LoadScenarioText(scenario, bus);
    InstallReaderLibrary(&lib);
    SetCurrentSettings(settings);
    Zxd25Api& zxd25 = SystemZxd25();
    ASSERT_GT(zxd25.Enumerate(), 0);
    uint8_t text[64];
    ASSERT_EQ(zxd25.GetFirstReader(text, sizeof text), 0);
    ASSERT_EQ(zxd25.OpenByNum(0), 0);
    ReaderLib = 2;
    TReadCardThread thread(zxx12, zxd25, poster, sleeper);
    thread.HWND = 0x1234;
    poster.thread = &thread;
    poster.clock = [this] { return static_cast<uint32_t>(clock.NowUs() / 1000); };
    while (clock.NowUs() < uint64_t{ms} * 1000) thread.RunCycle();
    poster.thread = nullptr;
    EXPECT_EQ(zxd25.CloseByNum(0), 0);
    EXPECT_EQ(zxx12.calls, 0);
  }

  // (WPARAM, LPARAM, code) of every notification, in order.
  std::vector<std::tuple<uintptr_t, intptr_t, int64_t>> Reports() const {
    std::vector<std::tuple<uintptr_t, intptr_t, int64_t>> out;
    for (const PostedMessage& p : poster.posts) {
      EXPECT_EQ(p.msg, WM_CARDCODE);
      EXPECT_EQ(p.hwnd, 0x1234u);
      out.emplace_back(p.wParam, p.lParam, p.cardCode);
    }
    return out;
  }
  int Beeps() { return static_cast<int>(bus.Device(0).Reader()->Model().beeps.size()); }
};

constexpr const char* kReader = R"(
[device]
description = ZX-D25 Reader
pid = 0xE3B5
serial = E3 B5 05 0C 41 11 13 46
)";

TEST_F(ReadThreadEndToEnd, EachPresentationIsReportedOnceAndBeepedOnce) {
  TyperSettings beep;
  beep.BEEP_ON_CARD = true;
  Run(std::string(kReader) + R"(
[card]
type = a
uid = 04 A1 B2 C3
present = 100-2000, 2500-3000
[card]
type = a
uid = 04 11 22 33 44 55 66
present = 3000-3500
)",
      4000, beep);
  using R = std::tuple<uintptr_t, intptr_t, int64_t>;
  EXPECT_EQ(Reports(), (std::vector<R>{{4, 7, 0xC3B2A104}, {4, 7, 0xC3B2A104}, {7, 7, 0x66554433221104}}));
  EXPECT_EQ(Beeps(), 3);
}

TEST_F(ReadThreadEndToEnd, NoBeepUnlessAsked) {
  Run(std::string(kReader) + "[card]\ntype = a\nuid = 04 A1 B2 C3\n", 500);
  EXPECT_EQ(poster.posts.size(), 1u);
  EXPECT_EQ(Beeps(), 0);
}

TEST_F(ReadThreadEndToEnd, LowFrequencyCardsOnlyWhenEnabledAndICodeAlways) {
  const std::string cards = std::string(kReader) + R"(
[card]
type = em
id = 01 23 45 67 89
present = 0-1000
[card]
type = icode
id = E0 04 01 02 03 04 05 06
present = 1500-2500
)";
  TyperSettings lf;
  lf.USE_LF_CARDS = true;
  Run(cards, 3000, lf);
  using R = std::tuple<uintptr_t, intptr_t, int64_t>;
  EXPECT_EQ(Reports(), (std::vector<R>{{5, 1, 0x8967452301}, {8, 8, 0x060504030201'04E0}}));
}

TEST_F(ReadThreadEndToEnd, LowFrequencyCardsIgnoredWhenDisabled) {
  TyperSettings off;
  off.USE_LF_CARDS = false;
  Run(std::string(kReader) + "[card]\ntype = em\nid = 01 23 45 67 89\n", 1000, off);
  EXPECT_TRUE(poster.posts.empty());
  for (const auto& f : bus.Device(0).Reader()->Received())
    EXPECT_NE(f.record.CmdRes, 0x15) << "never field mode 0";
}

TEST_F(ReadThreadEndToEnd, MifareSecurityModeTypesTheBlocksFirstFourBytes) {
  TyperSettings secur;
  secur.MIFARE_SECUR = true;
  Run(std::string(kReader) + R"(
sepro = 00 02 00 00
mfc_key = 0: A0 A1 A2 A3 A4 A5
[card]
type = a
uid = 04 A1 B2 C3
mifare = 1k
key_a = 2: A0 A1 A2 A3 A4 A5
block = 8: 12 34 56 78 9A BC DE F0 00 00 00 00 00 00 00 00
present = 0-1000
[card]
type = a
uid = 04 99 88 77
mifare = 1k
present = 1500-2500
[card]
type = icode
id = E0 04 01 02
present = 1500-2500
)",
      3000, secur);
  // The second card keeps its transport keys: authentication fails and the
  // cycle falls through to the I-Code card lying beside it.
  using R = std::tuple<uintptr_t, intptr_t, int64_t>;
  EXPECT_EQ(Reports(), (std::vector<R>{{4, 7, 0x78563412}, {4, 8, 0x020104E0}}));
}

// A reader unplugged while a card lies on it, and plugged back a few seconds
// later: the thread notices within a second or two, closes it, looks for it
// about once a second without touching anything else, opens it again and
// types the card that is still there once.
TEST(ReadThreadReplug, ReaderPluggedBackIsUsedAgain) {
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  sim::D2xxSpy spy{bus, clock};
  ReaderLibrary lib{spy, clock};
  TyperSettings saved = CurrentSettings();
  SetCurrentSettings(TyperSettings{});
  sim::LoadScenarioText(
      std::string(kReader) + "plugged = 0-1000, 4000-\n[card]\ntype = a\nuid = 04 A1 B2 C3\n", bus);
  InstallReaderLibrary(&lib);
  Zxd25Api& zxd25 = SystemZxd25();
  uint8_t text[64];
  ASSERT_GT(zxd25.Enumerate(), 0);
  ASSERT_EQ(zxd25.GetFirstReader(text, sizeof text), 0);
  ASSERT_EQ(zxd25.OpenByNum(0), 0);
  ReaderLib = 2;
  UnusedZxx12 zxx12;
  RecordingPoster poster;
  ClockSleeper sleeper{clock};
  {
    TReadCardThread thread(zxx12, zxd25, poster, sleeper);
    poster.thread = &thread;
    poster.clock = [&] { return static_cast<uint32_t>(clock.NowUs() / 1000); };
    std::vector<bool> connected;
    poster.onPost = [&](const PostedMessage&) { connected.push_back(thread.ReaderConnected()); };
    spy.Clear();
    while (clock.NowUs() < 8'000'000) thread.RunCycle();
    poster.thread = nullptr;

    ASSERT_EQ(poster.posts.size(), 4u);
    EXPECT_EQ(poster.posts[0].msg, WM_CARDCODE);
    EXPECT_EQ(poster.posts[1].msg, WM_READERSTATE);
    EXPECT_EQ(poster.posts[2].msg, WM_READERSTATE);
    EXPECT_EQ(poster.posts[3].msg, WM_CARDCODE);
    EXPECT_EQ(connected, (std::vector<bool>{true, false, true, true}));
    // Lost one second after the first failed exchange; back within about a
    // second of being plugged in, with the card typed at once.
    EXPECT_GE(poster.posts[1].atMs, 2000u);
    EXPECT_LE(poster.posts[1].atMs, 2500u);
    EXPECT_GE(poster.posts[2].atMs, 4000u);
    EXPECT_LE(poster.posts[2].atMs, 5100u);
    EXPECT_EQ(poster.posts[3].cardCode, 0xC3B2A104);
    EXPECT_LE(poster.posts[3].atMs, poster.posts[2].atMs + 100);
    EXPECT_TRUE(thread.ReaderConnected());

    // While no reader: listings about once a second (the last one finds it),
    // and no exchange at all.
    const uint64_t lostUs = uint64_t{poster.posts[1].atMs} * 1000,
                   backUs = uint64_t{poster.posts[2].atMs} * 1000;
    int listings = 0, writes = 0;
    for (const sim::DriverCall& c : spy.Calls()) {
      if (c.atUs <= lostUs || c.atUs > backUs) continue;
      listings += c.op == "ListDevices";
      writes += c.op == "Write" && c.atUs < backUs;
    }
    EXPECT_GE(listings, 2);
    EXPECT_LE(listings, 3);
    EXPECT_EQ(writes, 0);
  }
  EXPECT_EQ(zxd25.CloseByNum(0), 0);
  EXPECT_EQ(bus.OpenHandles(), 0);
  SetCurrentSettings(saved);
  ReaderLib = 0;
  InstallReaderLibrary(nullptr);
}

// A reader that answers "no card" for a long time is not lost.
TEST_F(ReadThreadEndToEnd, ReaderWithoutACardStaysConnected) {
  Run(kReader, 5000);
  EXPECT_TRUE(poster.posts.empty());
  EXPECT_EQ(bus.OpenHandles(), 0);  // closed only by the test's own CloseByNum
}

}  // namespace
