#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

#include "D2xxSpy.h"
#include "ReaderList.h"
#include "SimBus.h"

namespace {

const std::string kSerA = "\xE3\xB5\x05\x0C\x41\x11\x13\x46";
const std::string kSerB = "\xE3\xB6\x01\x8C\x41\x12\x34\x56";

TPortData Request(uint8_t cmd, std::vector<uint8_t> data = {}) {
  TPortData r;
  std::memset(&r, 0x5C, sizeof r);  // sentinel beyond the request
  r.Addr = 1;
  r.CmdRes = cmd;
  r.DLen = static_cast<uint16_t>(data.size());
  std::memcpy(r.Data, data.data(), data.size());
  return r;
}

class SendTest : public testing::Test {
 protected:
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  sim::D2xxSpy spy{bus, clock};
  TInterfList list{spy, clock};
  sim::SimReader* reader = nullptr;

  void SetUp() override {
    bus.Add({0x0403, 0xE3B5, "ZX", "", "ZX-D25", kSerA, false, false, false, true});
    bus.Add({0x0403, 0xE3B6, "ZX", "", "ZX-D25", kSerB, false, false, false, true});
    ASSERT_EQ(list.Enumerate(), 2);
    ASSERT_EQ(list.OpenByNum(0), 0);
    reader = bus.Device(0).Reader();
    spy.Clear();
    clock.ClearSleeps();
  }

  uint32_t SleptMs() const { return std::accumulate(clock.Sleeps().begin(), clock.Sleeps().end(), 0u); }
  int Count(const char* op) const {
    int n = 0;
    for (const auto& c : spy.Calls()) n += c.op == op;
    return n;
  }
};

TEST_F(SendTest, SoftResetFollowsTheExactCallAndWaitPattern) {
  TPortData r = Request(0x0F);
  ASSERT_EQ(list.Send(&r), 0);
  EXPECT_EQ(r.CmdRes, 0);
  EXPECT_EQ(r.DLen, 0);
  // Purge both sides, write the 7-byte frame, pace 7/5+10 = 11 ms, one poll
  // that finds the reply, then a status check and a one-byte read per byte.
  std::string expect = "Purge(3) Write(7) GetQueueStatus";
  for (int i = 0; i < 7; ++i) expect += " GetQueueStatus Read(1)";
  EXPECT_EQ(spy.Trace(), expect);
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{11, 2}));
  EXPECT_EQ(reader->Model().softResets, 1);
}

TEST_F(SendTest, PacingGrowsWithTheFrame) {
  TPortData r = Request(0x11, {1, 1, 10});  // 10-byte frame: 12 ms
  ASSERT_EQ(list.Send(&r), 0);
  EXPECT_EQ(clock.Sleeps().front(), 12u);
}

TEST_F(SendTest, NoCurrentOrNoOpenReader) {
  TPortData r = Request(0x0F);
  struct Step {
    const char* what;
    std::function<void()> setup;
    int32_t expect;
  };
  uint8_t buf[64];
  const Step steps[] = {
      {"after close", [&] { list.CloseByNum(0); }, 167},
      {"current but not open", [&] { list.RGetFirst(buf, 64); }, 166},
      {"walked past the end", [&] { list.RGetNext(buf, 64), list.RGetNext(buf, 64); }, 167},
      {"after a failed open", [&] { bus.Device(1).Config().held = true, list.OpenByNum(1); }, 167},
      {"after Enumerate closed it", [&] { list.OpenByNum(0), list.Enumerate(); }, 166},
  };
  for (const Step& s : steps) {
    s.setup();
    spy.Clear();
    const TPortData before = r;
    EXPECT_EQ(list.Send(&r), s.expect) << s.what;
    EXPECT_EQ(0, std::memcmp(&r, &before, sizeof r)) << s.what;
    EXPECT_EQ(Count("Write"), 0) << s.what;
  }
}

TEST_F(SendTest, StatusByteIsNotTheExchangesBusiness) {
  reader->Model().On(0x0F, [](const TPortData&, uint64_t) { return sim::Reply{0x05, {0xAB}}; });
  TPortData r = Request(0x0F);
  ASSERT_EQ(list.Send(&r), 0);
  EXPECT_EQ(r.CmdRes, 0x05);
  EXPECT_EQ(r.DLen, 1);
  EXPECT_EQ(r.Data[0], 0xAB);
  EXPECT_EQ(r.Data[1], 0x5C) << "bytes past the reply keep their contents";
}

TEST_F(SendTest, EveryLineFaultMapsToItsCodeAndLeavesTheRecord) {
  struct Case {
    sim::Fault fault;
    uint32_t gapUs;
    int32_t expect;
  };
  const Case cases[] = {
      {sim::Fault::NoReply, 0, 160},     {sim::Fault::ShortReply, 0, 160}, {sim::Fault::BadCheck, 0, 168},
      {sim::Fault::NoEndByte, 0, 168},   {sim::Fault::Garbage, 0, 168},    {sim::Fault::Flood, 0, 168},
      {sim::Fault::Trickle, 40000, 160}, {sim::Fault::ShortWrite, 0, 165}, {sim::Fault::WriteError, 0, 165},
  };
  for (const Case& c : cases) {
    clock.AdvanceUs(5'000'000);  // let anything late from the case before arrive
    reader->Inject(c.fault, 1, c.gapUs);
    spy.Clear();
    TPortData r = Request(0x12, {0x01});
    const TPortData before = r;
    EXPECT_EQ(list.Send(&r), c.expect) << sim::FaultName(c.fault);
    EXPECT_EQ(0, std::memcmp(&r, &before, sizeof r)) << sim::FaultName(c.fault);
    const bool writeFault = c.fault == sim::Fault::ShortWrite || c.fault == sim::Fault::WriteError;
    EXPECT_EQ(spy.Calls().back().op == "Purge" && spy.Calls().back().args[0] == 2, writeFault)
        << sim::FaultName(c.fault) << ": a failed write purges the transmit side";
  }
  clock.AdvanceUs(5'000'000);
  TPortData r = Request(0x12, {0x01});
  EXPECT_EQ(list.Send(&r), 0) << "the line recovers";
}

TEST_F(SendTest, ReplyWaitPollsReadTimeoutDiv4Times) {
  for (int32_t timeout : {50, 500, 1000}) {
    list.SetReadTimeout(timeout);
    reader->Inject(sim::Fault::NoReply);
    spy.Clear();
    clock.ClearSleeps();
    TPortData r = Request(0x0F);
    EXPECT_EQ(list.Send(&r), 160);
    // The reply wait, then the drain: quiet for another reply wait.
    EXPECT_EQ(Count("GetQueueStatus"), 2 * (timeout / 4)) << timeout;
    EXPECT_EQ(SleptMs(), 11u + 2u * 2u * static_cast<uint32_t>(timeout / 4)) << timeout;
  }
}

TEST_F(SendTest, SlowBytesWithinThirtyMillisecondsStillMakeAReply) {
  reader->Inject(sim::Fault::Trickle, 1, 20000);
  TPortData r = Request(0x0F);
  EXPECT_EQ(list.Send(&r), 0);
}

TEST_F(SendTest, MissingEndByteWaitsThirtyTriesThenFailsTheCheck) {
  reader->Inject(sim::Fault::NoEndByte);
  TPortData r = Request(0x0F);
  EXPECT_EQ(list.Send(&r), 168);
  // Thirty tries of 1 ms end the collection; the drain's 2 ms polls follow.
  const auto& s = clock.Sleeps();
  const auto drain = std::find(s.begin(), s.end(), 1u);
  ASSERT_GE(s.end() - drain, 30);
  EXPECT_TRUE(std::all_of(drain, drain + 30, [](uint32_t ms) { return ms == 1; }));
  EXPECT_TRUE(std::all_of(drain + 30, s.end(), [](uint32_t ms) { return ms == 2; }));
}

TEST_F(SendTest, FloodStopsAtTheSerialBuffer) {
  reader->Inject(sim::Fault::Flood);
  TPortData r = Request(0x0F);
  EXPECT_EQ(list.Send(&r), 168);
  EXPECT_EQ(Count("Read"), 512) << "the collection stops at the buffer; the drain purges the rest";
}

TEST_F(SendTest, LargestRequestsFitAndOversizedOnesAreRefusedUnsent) {
  reader->Model().On(0x10, [](const TPortData&, uint64_t) { return sim::Reply{}; });
  TPortData r = Request(0x10, std::vector<uint8_t>(250, 0xFF));
  ASSERT_EQ(list.Send(&r), 0);
  ASSERT_EQ(reader->Received().size(), 1u);
  EXPECT_EQ(reader->Received()[0].record.DLen, 250);
  EXPECT_EQ(reader->Received()[0].record.Data[249], 0xFF);

  for (uint16_t dlen : {506, 513, 65535}) {
    spy.Clear();
    TPortData big = Request(0x10, std::vector<uint8_t>(505, 0x00));
    big.DLen = dlen;
    const TPortData before = big;
    EXPECT_EQ(list.Send(&big), 168) << dlen;
    EXPECT_TRUE(spy.Calls().empty()) << dlen << ": nothing touches the line";
    EXPECT_EQ(0, std::memcmp(&big, &before, sizeof big));
  }
}

}  // namespace

namespace {

TEST_F(SendTest, NoRequestBytesStayInTheListAfterTheCall) {
  // A key-like pattern that no reply contains.
  const std::vector<uint8_t> secret = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  for (bool fails : {false, true}) {
    if (fails) reader->Inject(sim::Fault::NoReply);
    TPortData r = Request(0x10, secret);
    list.Send(&r);
    const auto* raw = reinterpret_cast<const uint8_t*>(&list);
    const std::size_t size = sizeof list;
    const auto found = std::search(raw, raw + size, secret.begin(), secret.end());
    EXPECT_EQ(found, raw + size) << (fails ? "after a failed exchange" : "after a good one");
  }
}

}  // namespace

// A stock Windows timer tick is about 15.6 ms: the exchange raises the timer
// resolution around itself so its 1 and 2 ms sleeps last what they say, and
// hands it back on every way out.
TEST_F(SendTest, EveryPathSleepsPreciselyAndReleasesTheTimerOnce) {
  struct Case {
    const char* what;
    std::function<void()> setup;
    uint8_t dlen;
    int32_t expect;
  };
  uint8_t buf[64];
  const Case cases[] = {
      {"reply", [] {}, 1, 0},
      {"no reply", [&] { reader->Inject(sim::Fault::NoReply); }, 1, 160},
      {"bad check", [&] { reader->Inject(sim::Fault::BadCheck); }, 1, 168},
      {"no end byte", [&] { reader->Inject(sim::Fault::NoEndByte); }, 1, 168},
      {"failed write", [&] { reader->Inject(sim::Fault::WriteError); }, 1, 165},
      {"oversized request", [] {}, 255, 168},
      {"current but not open", [&] { list.CloseByNum(0), list.RGetFirst(buf, 64); }, 1, 166},
      {"after close", [&] { list.CloseByNum(0); }, 1, 167},
  };
  for (const Case& c : cases) {
    clock.AdvanceUs(5'000'000);
    c.setup();
    clock.ClearSleeps();
    TPortData r = Request(0x12, std::vector<uint8_t>(c.dlen, 0xFF));
    if (c.dlen == 255) r.DLen = 506;  // one past what the 512-byte buffer takes
    EXPECT_EQ(list.Send(&r), c.expect) << c.what;
    EXPECT_EQ(clock.PreciseBegins(), 1) << c.what;
    EXPECT_EQ(clock.PreciseEnds(), 1) << c.what;
    EXPECT_EQ(clock.PreciseDepth(), 0) << c.what;
    EXPECT_EQ(clock.CoarseSleeps(), 0) << c.what;
  }
}

TEST_F(SendTest, NoReplyWaitLastsWhatItSaysOnACoarseTimer) {
  clock.SetTimerTickUs(15625);
  reader->Inject(sim::Fault::NoReply);
  const uint64_t start = clock.NowUs();
  TPortData r = Request(0x0F);
  EXPECT_EQ(list.Send(&r), 160);
  EXPECT_EQ(clock.NowUs() - start, (11u + 125u * 2u + 125u * 2u) * 1000u)
      << "pacing plus 125 polls of 2 ms and as many quiet ones, not of a tick";
}
