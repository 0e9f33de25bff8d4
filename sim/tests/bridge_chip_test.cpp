// The simulated bridge, one test per documented rule it models.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "BridgeChip.h"
#include "FrameCodec.h"
#include "Scenario.h"
#include "SimBus.h"

namespace {

// When each of `n` bytes sent at 0 reaches the host, polling every 100 us.
std::vector<uint64_t> ArrivalTimes(sim::BridgeChip& b, std::size_t n, uint64_t untilUs) {
  std::vector<uint64_t> at;
  for (uint64_t t = 0; t <= untilUs && at.size() < n; t += 100) {
    const uint32_t avail = b.Available(t);
    while (at.size() < avail) at.push_back(t);
  }
  return at;
}

sim::BridgeChip Chip(uint8_t latencyMs, bool worstCase = true) {
  sim::BridgeChip b;
  b.SetChip(sim::Chip::FT232R);
  b.SetLatencyMs(latencyMs);
  b.SetWorstCaseTimer(worstCase);
  return b;
}

TEST(BridgeChip, EachByteTakesItsLineTime) {
  EXPECT_EQ(sim::LineUs(1), 86u);
  EXPECT_EQ(sim::LineUs(250), 21701u) << "a 250-byte reply spends about 22 ms on the wire";
  sim::BridgeChip b = Chip(16);
  b.FromReader(std::vector<uint8_t>(62, 0x11), 0, 0);
  // The 62nd byte is in the chip at 62 line times, and with it the packet.
  EXPECT_EQ(b.Available(sim::LineUs(62) - 1), 0u);
  EXPECT_EQ(b.Available(sim::LineUs(62)), 62u);
}

TEST(BridgeChip, AFullPacketOf62BytesGoesAtOnce) {
  sim::BridgeChip b = Chip(255);
  b.FromReader(std::vector<uint8_t>(130, 0x11), 0, 0);
  EXPECT_EQ(b.Available(sim::LineUs(124)), 124u) << "two full packets";
  EXPECT_EQ(b.Available(sim::LineUs(130) + 100000), 124u) << "the 6 left wait for the timer";
  EXPECT_EQ(b.Available(sim::LineUs(125) + 255000), 130u);
}

TEST(BridgeChip, APartialPacketWaitsForTheLatencyTimer) {
  for (uint8_t ms : {1, 16, 32, 255}) {
    sim::BridgeChip b = Chip(ms);
    b.FromReader({0xFC, 0x01, 0x00}, 0, 0);
    const uint64_t first = sim::LineUs(1);
    EXPECT_EQ(b.Available(first + ms * 1000u - 1), 0u) << int{ms};
    EXPECT_EQ(b.Available(first + ms * 1000u), 3u) << int{ms} << ": the worst case, a whole period";
  }
}

TEST(BridgeChip, TheTimerRunsFromTheLastPacketSent) {
  // Without the worst case, the timer runs out every period from the last
  // packet it sent: a byte arriving late in a period waits only the rest.
  sim::BridgeChip b = Chip(16, false);
  b.FromReader({0x01}, 10000, 0);
  EXPECT_EQ(b.Available(15999), 0u);
  EXPECT_EQ(b.Available(16000), 1u) << "the first expiry after the byte";
  b.Read(std::vector<uint8_t>(1).data(), 1, 16000);
  b.FromReader({0x02}, 17000, 0);
  EXPECT_EQ(b.Available(31999), 0u);
  EXPECT_EQ(b.Available(32000), 1u) << "the timer restarted when it sent the last packet";
}

TEST(BridgeChip, TheEventCharacterSendsThePacketWhenItArrives) {
  sim::BridgeChip b = Chip(32);
  b.SetEventChar(frame::kReplyEnd, true);
  b.FromReader({0xFC, 0x01, 0x00, 0x00, 0x00, 0x5A, frame::kReplyEnd}, 0, 0);
  EXPECT_EQ(b.Available(sim::LineUs(7) - 1), 0u);
  EXPECT_EQ(b.Available(sim::LineUs(7)), 7u);
  b.SetEventChar(frame::kReplyEnd, false);
  b.FromReader({0xFC, 0x01, frame::kReplyEnd}, 100000, 0);
  EXPECT_EQ(b.Available(100000 + sim::LineUs(3)), 7u) << "disabled, it is a byte like any other";
}

TEST(BridgeChip, TheEventCharacterAloneInTheBufferWaitsForTheTimer) {
  // A 63-byte reply: 62 go as a full packet, its end byte is then the first
  // byte in the buffer, where the event character does not fire.
  sim::BridgeChip b = Chip(16);
  b.SetEventChar(frame::kReplyEnd, true);
  std::vector<uint8_t> reply(63, 0x11);
  reply.back() = frame::kReplyEnd;
  b.FromReader(reply, 0, 0);
  const std::vector<uint64_t> at = ArrivalTimes(b, 63, 40000);
  ASSERT_EQ(at.size(), 63u);
  EXPECT_LT(at[61], sim::LineUs(62) + 100);
  EXPECT_GE(at[62], sim::LineUs(63) + 16000) << "the end byte waited the timer";
}

TEST(BridgeChip, AHighSpeedChipSends510BytesAPacket) {
  sim::BridgeChip b = Chip(255);
  b.SetChip(sim::Chip::FT232H);
  b.FromReader(std::vector<uint8_t>(510, 0x11), 0, 0);
  EXPECT_EQ(b.Available(sim::LineUs(509)), 0u);
  EXPECT_EQ(b.Available(sim::LineUs(510)), 510u);
}

TEST(BridgeChip, ATricklingReaderSpacesItsBytes) {
  sim::BridgeChip b = Chip(1);
  b.FromReader({0x01, 0x02, 0x03}, 0, 40000);
  EXPECT_EQ(b.Available(sim::LineUs(1) + 1000), 1u);
  EXPECT_EQ(b.Available(40000 + sim::LineUs(1) + 1000), 2u);
  EXPECT_EQ(b.Available(80000 + sim::LineUs(1) + 1000), 3u);
}

TEST(BridgeChip, ReadsTakeBytesInOrder) {
  sim::BridgeChip b = Chip(1);
  b.FromReader({0x01, 0x02, 0x03}, 0, 0);
  uint8_t out[3] = {};
  EXPECT_EQ(b.Read(out, 3, 10000), 3u);
  EXPECT_EQ(out[0], 0x01);
  EXPECT_EQ(out[2], 0x03);
  EXPECT_EQ(b.Available(10000), 0u);
}

TEST(BridgeChip, APurgeDropsTheDriversAndTheChipsBytesNotTheLines) {
  sim::BridgeChip b = Chip(16);
  b.FromReader(std::vector<uint8_t>(70, 0x11), 0, 0);
  const uint64_t t = sim::LineUs(66);  // 62 in the driver, 4 in the chip, 4 on the line
  EXPECT_EQ(b.Available(t), 62u);
  b.PurgeRx(t);
  EXPECT_EQ(b.Available(t), 0u);
  EXPECT_EQ(b.Available(t + 100000), 4u) << "only the bytes still on the line arrive";
}

TEST(BridgeChip, RepliesFollowOneAnotherOnTheLine) {
  sim::BridgeChip b = Chip(255);
  b.FromReader(std::vector<uint8_t>(31, 0x11), 0, 0);
  b.FromReader(std::vector<uint8_t>(31, 0x22), 0, 0);
  // The second reply goes out behind the first: their 62 bytes fill a packet
  // only at 62 line times.
  EXPECT_EQ(b.Available(sim::LineUs(61)), 0u);
  EXPECT_EQ(b.Available(sim::LineUs(62)), 62u);
}

TEST(BridgeChip, AWriteReturnsAsTheChipsTransmitBufferTakesIt) {
  sim::BridgeChip b = Chip(16);
  const sim::BridgeChip::Sent small = b.ToReader(7, 1000);
  EXPECT_EQ(small.startUs, 1000u);
  EXPECT_EQ(small.returnsUs, 1000u) << "7 bytes fit the 128-byte buffer at once";
  const sim::BridgeChip::Sent big = b.ToReader(512, 1000);
  EXPECT_EQ(big.startUs, 1000u + sim::LineUs(7)) << "behind the bytes still going out";
  EXPECT_EQ(big.returnsUs, big.startUs + sim::LineUs(512) - sim::LineUs(128));
}

TEST(BridgeChip, TheIdealBridgeHandsRepliesOverWhole) {
  sim::BridgeChip b;  // our first double, which the old scenarios of tests assume
  b.FromReader(std::vector<uint8_t>(250, 0x11), 2000, 0);
  EXPECT_EQ(b.Available(1999), 0u);
  EXPECT_EQ(b.Available(2000), 250u);
  EXPECT_EQ(b.ToReader(512, 0).returnsUs, 0u);
}

// Through the bus: what the driver calls do to the bridge.
class BridgeBusTest : public testing::Test {
 protected:
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  FT_HANDLE h = nullptr;

  void SetUp() override {
    sim::DeviceConfig c{0x0403, 0xE3B5, "ZX",  "",  "ZX-D25", "\xE3\xB5\x05\x0C\x41\x11\x13\x46",
                        false,  false,  false, true};
    c.bridge = sim::Chip::FT232R;
    c.latencyTimerMs = 40;
    bus.Add(c);
    ASSERT_EQ(bus.Open(0, &h), FT_OK);
  }
};

TEST_F(BridgeBusTest, EachOpenStartsWithTheSitesTimerAndNoEventCharacter) {
  uint8_t ms = 0;
  ASSERT_EQ(bus.GetLatencyTimer(h, &ms), FT_OK);
  EXPECT_EQ(ms, 40);
  ASSERT_EQ(bus.SetLatencyTimer(h, 16), FT_OK);
  ASSERT_EQ(bus.SetChars(h, 0xFE, 1, 0, 0), FT_OK);
  EXPECT_EQ(bus.Device(0).Reader()->Bridge().LatencyMs(), 16);
  ASSERT_EQ(bus.Close(h), FT_OK);
  ASSERT_EQ(bus.Open(0, &h), FT_OK);
  ASSERT_EQ(bus.GetLatencyTimer(h, &ms), FT_OK);
  EXPECT_EQ(ms, 40) << "the site's value again";
  EXPECT_FALSE(bus.Line(0).eventEnabled);
}

TEST_F(BridgeBusTest, TheLatencyTimerTakes2To255) {
  for (uint8_t bad : {0, 1}) EXPECT_EQ(bus.SetLatencyTimer(h, bad), FT_INVALID_PARAMETER) << int{bad};
  for (uint8_t good : {2, 255}) EXPECT_EQ(bus.SetLatencyTimer(h, good), FT_OK) << int{good};
}

TEST_F(BridgeBusTest, AWriteBlocksWhileTheLineTakesItAndTheReaderAnswersAfterTheLastByte) {
  TPortData r{};
  r.Addr = 1;
  r.CmdRes = 0x0F;
  uint8_t frameBytes[frame::kMaxFrame];
  const std::size_t n = frame::BuildRequestFrame(r, frameBytes, sizeof frameBytes);
  uint32_t written = 0;
  ASSERT_EQ(bus.Write(h, frameBytes, static_cast<uint32_t>(n), &written), FT_OK);
  EXPECT_EQ(clock.NowUs(), 0u) << "a short frame fits the transmit buffer";
  const sim::SimReader* reader = bus.Device(0).Reader();
  EXPECT_EQ(reader->Received().back().atUs, sim::LineUs(n)) << "the reader has it after its line time";

  std::vector<uint8_t> big(400, 0x00);
  ASSERT_EQ(bus.Write(h, big.data(), 400, &written), FT_OK);
  EXPECT_EQ(clock.NowUs(), sim::LineUs(n) + sim::LineUs(400) - sim::LineUs(128));
}

TEST(BridgeScenario, KeysForTheChipAndTheSitesTimer) {
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  sim::LoadScenarioText(
      "[device]\npid = 0xE3B5\nserial_text = A\n"
      "[device]\npid = 0xE3B5\nserial_text = B\nchip = ft232bm\nlatency_timer_ms = 255\n"
      "latency_worst_case = yes\n"
      "[device]\npid = 0xE3B5\nserial_text = C\nchip = ideal\n",
      bus);
  EXPECT_EQ(bus.Device(0).Config().bridge, sim::Chip::FT232R) << "a scenario's bridge by default";
  EXPECT_EQ(bus.Device(0).Config().latencyTimerMs, 16);
  EXPECT_EQ(bus.Device(1).Config().bridge, sim::Chip::FT232BM);
  EXPECT_EQ(bus.Device(1).Config().latencyTimerMs, 255);
  EXPECT_TRUE(bus.Device(1).Config().latencyWorstCase);
  EXPECT_TRUE(bus.Device(2).Reader()->Bridge().Ideal());
  for (const char* bad : {"chip = ft9000", "latency_timer_ms = 0", "latency_timer_ms = 256"}) {
    sim::SimBus other{clock};
    EXPECT_THROW(sim::LoadScenarioText(std::string("[device]\npid = 0xE3B5\n") + bad + "\n", other),
                 sim::ScenarioError)
        << bad;
  }
}

TEST(BridgeLinuxDriver, ListsFtdisOwnIdsAndTheLastCustomPair) {
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  bus.linuxDriver = true;
  for (uint16_t pid : {0x6001, 0x6010, 0x6011, 0x6014, 0x6015, 0xE3B5, 0xE3B6, 0x6006})
    bus.Add({0x0403, pid, "", "", "", std::to_string(pid), false, false, false, false});
  uint32_t n = 0;
  ASSERT_EQ(bus.ListDevices(&n), FT_OK);
  EXPECT_EQ(n, 5u);
  ASSERT_EQ(bus.SetVidPid(0x0403, 0xE3B5), FT_OK);
  ASSERT_EQ(bus.ListDevices(&n), FT_OK);
  EXPECT_EQ(n, 6u);
  FT_HANDLE h = nullptr;
  ASSERT_EQ(bus.Open(5, &h), FT_OK) << "the index counts listed devices only";
  EXPECT_EQ(bus.ListedAt(5), 5u);
  bus.Close(h);
  ASSERT_EQ(bus.SetVidPid(0x0403, 0xE3B6), FT_OK);
  EXPECT_EQ(bus.ListedAt(5), 6u) << "one custom pair at a time";

  sim::SimBus windows{clock};
  EXPECT_EQ(windows.SetVidPid(0x0403, 0xE3B5), FT_NOT_SUPPORTED) << "the Windows driver has no such call";
}

}  // namespace
