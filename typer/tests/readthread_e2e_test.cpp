// The polling thread against our real reader library (built natively) and the
// simulated reader with cards coming and going on a timeline.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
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

// A USB-serial cable and a scale of the same bridge beside the reader: the
// devices every listing opens although they belong to other programs.
constexpr const char* kForeignDevices = R"(
[device]
manufacturer = FTDI
description = USB Serial Cable
pid = 0x6001
serial_text = FT1CABLE
[device]
manufacturer = FTDI
description = Scale
pid = 0x6015
serial_text = FT2SCALE
)";

// The thread with a reader that is unplugged and plugged back in, on the
// virtual clock, with Windows' device-change reports sent by the test.
class ReplugRig {
 public:
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  sim::D2xxSpy spy{bus, clock};
  ReaderLibrary lib{spy, clock};
  UnusedZxx12 zxx12;
  RecordingPoster poster;
  ClockSleeper sleeper{clock};
  TyperSettings saved = CurrentSettings();
  std::unique_ptr<TReadCardThread> thread;

  ReplugRig() { SetCurrentSettings(TyperSettings{}); }
  ~ReplugRig() {
    if (thread) {
      poster.thread = nullptr;
      const bool open = thread->ReaderConnected();
      thread.reset();
      const uint16_t closed = SystemZxd25().CloseByNum(0);
      if (open) {
        EXPECT_EQ(closed, 0);
      }
    }
    EXPECT_EQ(bus.OpenHandles(), 0);
    SetCurrentSettings(saved);
    ReaderLib = 0;
    InstallReaderLibrary(nullptr);
  }

  // The reader (with its card) is attached in the given spans.
  void Start(const std::string& plugged, const std::string& card = "[card]\ntype = a\nuid = 04 A1 B2 C3\n") {
    sim::LoadScenarioText(std::string(kForeignDevices) + kReader + "plugged = " + plugged + "\n" + card, bus);
    InstallReaderLibrary(&lib);
    Zxd25Api& zxd25 = SystemZxd25();
    uint8_t text[64];
    ASSERT_EQ(zxd25.Enumerate(), 1);
    ASSERT_EQ(zxd25.GetFirstReader(text, sizeof text), 0);
    ASSERT_EQ(zxd25.OpenByNum(0), 0);
    ReaderLib = 2;
    thread = std::make_unique<TReadCardThread>(zxx12, zxd25, poster, sleeper);
    poster.thread = thread.get();
    poster.clock = [&] { return static_cast<uint32_t>(clock.NowUs() / 1000); };
    spy.Clear();
  }
  uint64_t NowMs() const { return clock.NowUs() / 1000; }
  // Cycles until ms; Windows reports a device change at each of reportsMs
  // (seen by the first cycle at or after it).
  void RunUntil(uint64_t ms, std::vector<uint64_t> reportsMs = {}) {
    size_t next = 0;
    while (NowMs() < ms) {
      for (; next < reportsMs.size() && reportsMs[next] <= NowMs(); ++next) thread->DeviceChanged();
      thread->RunCycle();
    }
  }
  // Times of the posts of one message.
  std::vector<uint32_t> Posts(uint32_t msg) const {
    std::vector<uint32_t> at;
    for (const PostedMessage& p : poster.posts)
      if (p.msg == msg) at.push_back(p.atMs);
    return at;
  }
  int Calls(const char* op, uint64_t fromMs, uint64_t toMs) const {
    int n = 0;
    for (const sim::DriverCall& c : spy.Calls())
      n += c.op == op && c.atUs >= fromMs * 1000 && c.atUs < toMs * 1000;
    return n;
  }
};

// Unplugged while a card lies on it and plugged back in, which Windows
// reports: the thread notices the loss within a second or two, closes the
// reader, opens it again at once after the report, and types the card that
// is still there once.
TEST(ReadThreadReplug, ReaderPluggedBackIsUsedAgain) {
  ReplugRig rig;
  auto& poster = rig.poster;
  rig.Start("0-1000, 4000-");
  auto& thread = rig.thread;
  std::vector<bool> connected;
  poster.onPost = [&](const PostedMessage&) { connected.push_back(thread->ReaderConnected()); };
  rig.RunUntil(8000, {4000});

  ASSERT_EQ(poster.posts.size(), 4u);
  EXPECT_EQ(poster.posts[0].msg, WM_CARDCODE);
  EXPECT_EQ(poster.posts[1].msg, WM_READERSTATE);
  EXPECT_EQ(poster.posts[2].msg, WM_READERSTATE);
  EXPECT_EQ(poster.posts[3].msg, WM_CARDCODE);
  EXPECT_EQ(connected, (std::vector<bool>{true, false, true, true}));
  // Lost one second after the first failed exchange; back in the cycle of the
  // report, with the card typed at once.
  EXPECT_GE(poster.posts[1].atMs, 2000u);
  EXPECT_LE(poster.posts[1].atMs, 2500u);
  EXPECT_GE(poster.posts[2].atMs, 4000u);
  EXPECT_LE(poster.posts[2].atMs, 4050u);
  EXPECT_EQ(poster.posts[3].cardCode, 0xC3B2A104);
  EXPECT_LE(poster.posts[3].atMs, poster.posts[2].atMs + 100);
  EXPECT_TRUE(thread->ReaderConnected());
  // No exchange while no reader was open.
  EXPECT_EQ(rig.Calls("Write", poster.posts[1].atMs + 1, poster.posts[2].atMs), 0);
}

// A minute without a reader: listings (each opens the cable and the scale)
// once every five seconds, and after each device-change report a few more
// for a few seconds; never about once a second all along.
TEST(ReadThreadReplug, ListingsOverAMinuteWithoutAReader) {
  struct Case {
    const char* name;
    std::vector<uint64_t> reportsMs;  // from the start of the minute
    int atMost;
  };
  const Case cases[] = {
      {"no report", {}, 13},
      // Each report: at once, then every second for five seconds.
      {"a report every ten seconds", {5000, 15000, 25000, 35000, 45000, 55000}, 6 * 6 + 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplugRig rig;
    rig.Start("0-1000");
    rig.RunUntil(2500);
    ASSERT_EQ(rig.Posts(WM_READERSTATE).size(), 1u);
    const uint64_t from = rig.NowMs();
    std::vector<uint64_t> reports;
    for (uint64_t ms : c.reportsMs) reports.push_back(from + ms);
    rig.RunUntil(from + 60000, reports);
    const int listings = rig.Calls("ListDevices", from, from + 60000);
    std::printf("%s: %d listings in a minute without a reader\n", c.name, listings);
    EXPECT_GE(listings, 11);
    EXPECT_LE(listings, c.atMost);
    // Each listing opened both devices of the other programs, and only them.
    EXPECT_EQ(rig.Calls("Open", from, from + 60000), 2 * listings);
    EXPECT_EQ(rig.Posts(WM_READERSTATE).size(), 1u);
  }
}

// From a device-change report to the reader open again: in the cycle of the
// report when the driver is ready, within a second when it is ready a moment
// after the report, and within five seconds when no report comes.
TEST(ReadThreadReplug, TimeFromAReportToTheReopenedReader) {
  struct Case {
    const char* name;
    const char* plugged;
    uint64_t reportMs;  // 0: none
    uint64_t backBy;
  };
  const Case cases[] = {
      {"ready at the report", "0-1000, 20000-", 20000, 20050},
      {"ready 700 ms after the report", "0-1000, 20700-", 20000, 21050},
      {"an earlier report for another device, none for the reader", "0-1000, 20000-", 10000, 25050},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReplugRig rig;
    rig.Start(c.plugged);
    rig.RunUntil(30000, c.reportMs ? std::vector<uint64_t>{c.reportMs} : std::vector<uint64_t>{});
    const std::vector<uint32_t> state = rig.Posts(WM_READERSTATE);
    ASSERT_EQ(state.size(), 2u);
    EXPECT_LE(state[1], c.backBy);
    std::printf("%s: reader plugged in at %s ms, open again at %u ms\n", c.name, c.plugged + 8,
                static_cast<unsigned>(state[1]));
    ASSERT_EQ(rig.Posts(WM_CARDCODE).size(), 2u);
    EXPECT_LE(rig.Posts(WM_CARDCODE)[1], state[1] + 100);
  }
}

// A reader that answers "no card" for a long time is not lost.
TEST_F(ReadThreadEndToEnd, ReaderWithoutACardStaysConnected) {
  Run(kReader, 5000);
  EXPECT_TRUE(poster.posts.empty());
  EXPECT_EQ(bus.OpenHandles(), 0);  // closed only by the test's own CloseByNum
}

}  // namespace
