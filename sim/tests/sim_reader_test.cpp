#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "FrameCodec.h"
#include "SimReader.h"

namespace {

using Bytes = std::vector<uint8_t>;

class SimReaderTest : public testing::Test {
 protected:
  sim::VirtualClock clock;
  sim::SimReader reader{clock};

  void Write(const Bytes& b) { reader.HostWrite(b.data(), static_cast<uint32_t>(b.size())); }
  Bytes ReadAll() {
    Bytes out(reader.RxAvailable());
    reader.HostRead(out.data(), static_cast<uint32_t>(out.size()));
    return out;
  }
  // Waits long enough for any normal reply, then takes what came.
  Bytes Exchange(const Bytes& request) {
    Write(request);
    clock.AdvanceUs(50000);
    return ReadAll();
  }
};

const Bytes kSoftReset = {0xFB, 0x01, 0x0F, 0x00, 0x00, 0x13, 0xFD};
const Bytes kBeep = {0xFB, 0x01, 0x11, 0x03, 0x00, 0x01, 0x01, 0x0A, 0xB9, 0xFD};
const Bytes kWriteRegFF = {0xFB, 0x01, 0x13, 0x02, 0x00, 0x01, 0xFA, 0x0F, 0x12, 0xFD};
// The success reply to a command without data: body 01 00 00 00, check 4C.
const Bytes kOkReply = {sim::kReplyStart, 0x01, 0x00, 0x00, 0x00, 0x4C, 0xFE};

TEST_F(SimReaderTest, AnswersTheWorkedFramesByteForByte) {
  EXPECT_EQ(Exchange(kSoftReset), kOkReply);
  EXPECT_EQ(reader.Model().softResets, 1);
  EXPECT_EQ(Exchange(kBeep), kOkReply);
  ASSERT_EQ(reader.Model().beeps.size(), 1u);
  EXPECT_EQ(reader.Model().beeps[0].b2, 10);
  EXPECT_EQ(Exchange(kWriteRegFF), kOkReply);
  EXPECT_EQ(reader.Model().registers[1], 0xFF);
  ASSERT_EQ(reader.Received().size(), 3u);
  EXPECT_TRUE(reader.Received()[2].checkOk);
  EXPECT_EQ(reader.Received()[2].record.Data[1], 0xFF) << "unescaped on the way in";
}

TEST_F(SimReaderTest, ReplyWaitsForItsLatencyAndIgnoresNoiseOutsideFrames) {
  reader.SetReplyLatencyUs(3000);
  Bytes noisy = {0x00, 0x42, 0xFD};
  noisy.insert(noisy.end(), kSoftReset.begin(), kSoftReset.end());
  Write(noisy);
  clock.AdvanceUs(2999);
  EXPECT_EQ(reader.RxAvailable(), 0u);
  clock.AdvanceUs(1);
  EXPECT_EQ(ReadAll(), kOkReply);
}

TEST_F(SimReaderTest, RequestWithBadCheckIsIgnored) {
  Bytes bad = kSoftReset;
  bad[5] ^= 0x01;
  EXPECT_TRUE(Exchange(bad).empty());
  ASSERT_EQ(reader.Received().size(), 1u);
  EXPECT_FALSE(reader.Received()[0].checkOk);
}

TEST_F(SimReaderTest, UnknownCommandGetsAStatusByte) {
  TPortData rec{};
  rec.Addr = 1;
  rec.CmdRes = 0x7E;
  uint8_t f[32];
  const std::size_t n = frame::BuildRequestFrame(rec, f, sizeof f);
  Bytes reply = Exchange(Bytes(f, f + n));
  const frame::UnpackResult r = frame::UnpackFrame(reply.data(), reply.size());
  ASSERT_EQ(r.status, frame::Unpack::Ok);
  EXPECT_EQ(reply[1], sim::kStatusUnknownCommand);
}

TEST_F(SimReaderTest, EachFaultShapesTheReplyAsNamed) {
  struct Case {
    sim::Fault fault;
    std::size_t rawBytes;  // what has arrived after the wait
    frame::Unpack unpacked;
  };
  const Case cases[] = {
      {sim::Fault::NoReply, 0, frame::Unpack::NoReply},   {sim::Fault::ShortReply, 4, frame::Unpack::NoReply},
      {sim::Fault::BadCheck, 7, frame::Unpack::BadCheck}, {sim::Fault::NoEndByte, 6, frame::Unpack::BadCheck},
      {sim::Fault::Garbage, 8, frame::Unpack::BadCheck},  {sim::Fault::Flood, 600, frame::Unpack::BadCheck},
  };
  for (const Case& c : cases) {
    reader.Inject(c.fault);
    Bytes raw = Exchange(kSoftReset);
    EXPECT_EQ(raw.size(), c.rawBytes) << sim::FaultName(c.fault);
    if (c.fault == sim::Fault::NoEndByte) {
      EXPECT_NE(raw.back(), 0xFE);
    }
    EXPECT_EQ(frame::UnpackFrame(raw.data(), raw.size()).status, c.unpacked) << sim::FaultName(c.fault);
    // The fault is used up: the next exchange is clean.
    EXPECT_EQ(Exchange(kSoftReset), kOkReply) << sim::FaultName(c.fault);
  }
}

TEST_F(SimReaderTest, OnEveryAnswersEveryCommandAndOnStillAdds) {
  reader.Model().OnEvery([](const TPortData& r, uint64_t) { return sim::Reply{0x42, {r.CmdRes}}; });
  reader.Model().On(0x12, [](const TPortData&, uint64_t) { return sim::Reply{0, {7}}; });
  for (uint8_t command : {0x0F, 0x18, 0x7E, 0x12}) {
    TPortData rec{};
    rec.Addr = 1;
    rec.CmdRes = command;
    uint8_t f[32];
    Bytes reply = Exchange(Bytes(f, f + frame::BuildRequestFrame(rec, f, sizeof f)));
    ASSERT_EQ(frame::UnpackFrame(reply.data(), reply.size()).status, frame::Unpack::Ok);
    if (command == 0x12) {
      EXPECT_EQ(reply[1], 0) << "its own handler";
      EXPECT_EQ(reply[4], 7);
    } else {
      EXPECT_EQ(reply[1], 0x42) << int{command};
      EXPECT_EQ(reply[4], command);
    }
  }
  EXPECT_EQ(reader.Model().softResets, 0) << "the built-in handlers are replaced";
}

// A wrong check byte is the only difference from the right reply: the same
// data (never as many bytes as a larger DLen claims) and the same cut.
TEST_F(SimReaderTest, BadCheckChangesOnlyTheCheckByte) {
  struct Case {
    const char* what;
    sim::Reply reply;
  };
  const Case cases[] = {
      {"short reply", {0, {1, 2, 3}}},
      {"DLen claims more than a frame holds", {0, {1, 2, 3}, 600}},
      {"DLen claims the longest length", {0x42, Bytes(40, 0x33), 0xFFFF}},
      {"longer than the serial buffer", {0, Bytes(400, 0xFF)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    reader.Model().On(0x0F, [&c](const TPortData&, uint64_t) { return c.reply; });
    const Bytes right = Exchange(kSoftReset);
    reader.Inject(sim::Fault::BadCheck);
    const Bytes wrong = Exchange(kSoftReset);
    ASSERT_EQ(wrong.size(), right.size());
    std::size_t differ = 0;
    for (std::size_t i = 0; i < right.size(); ++i) differ += right[i] != wrong[i];
    EXPECT_EQ(differ, right.size() == frame::kMaxFrame ? 0u : 1u);
    Bytes raw = wrong;
    if (wrong.back() == frame::kReplyEnd) {
      EXPECT_EQ(frame::UnpackFrame(raw.data(), raw.size()).status, frame::Unpack::BadCheck);
    }
  }
}

TEST_F(SimReaderTest, TrickleDeliversOneByteAtATime) {
  reader.SetReplyLatencyUs(0);
  reader.Inject(sim::Fault::Trickle, 1, 5000);
  Write(kSoftReset);
  Bytes got;
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(reader.RxAvailable(), 1u) << i;
    uint8_t b;
    reader.HostRead(&b, 1);
    got.push_back(b);
    clock.AdvanceUs(5000);
  }
  EXPECT_EQ(got, kOkReply);
}

TEST_F(SimReaderTest, WriteFaultsKeepTheRequestFromTheReader) {
  reader.Inject(sim::Fault::ShortWrite);
  auto w = reader.HostWrite(kSoftReset.data(), 7);
  EXPECT_TRUE(w.ok);
  EXPECT_EQ(w.written, 6u);
  reader.Inject(sim::Fault::WriteError);
  w = reader.HostWrite(kSoftReset.data(), 7);
  EXPECT_FALSE(w.ok);
  EXPECT_EQ(w.written, 0u);
  clock.AdvanceUs(50000);
  EXPECT_EQ(reader.RxAvailable(), 0u);
  EXPECT_EQ(reader.Model().softResets, 0);
}

TEST_F(SimReaderTest, FaultCountsAndForever) {
  reader.Inject(sim::Fault::NoReply, 2);
  EXPECT_TRUE(Exchange(kSoftReset).empty());
  EXPECT_TRUE(Exchange(kSoftReset).empty());
  EXPECT_EQ(Exchange(kSoftReset), kOkReply);
  reader.Inject(sim::Fault::NoReply, -1);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Exchange(kSoftReset).empty());
  reader.ClearFaults();
  EXPECT_EQ(Exchange(kSoftReset), kOkReply);
}

TEST_F(SimReaderTest, PurgeDropsOnlyBytesThatHaveArrived) {
  reader.SetReplyLatencyUs(0);
  reader.Inject(sim::Fault::Trickle, 1, 1000);
  Write(kSoftReset);
  clock.AdvanceUs(2500);  // three bytes in, four on their way
  reader.Purge(1);
  EXPECT_EQ(reader.RxAvailable(), 0u);
  clock.AdvanceUs(10000);
  EXPECT_EQ(reader.RxAvailable(), 4u);
}

TEST_F(SimReaderTest, LongReplyIsCutToTheSerialBuffer) {
  // 200 escaped bytes still fit; 400 do not.
  TPortData rec{};
  rec.Addr = 1;
  rec.CmdRes = 0x10;
  rec.DLen = 200;
  for (int i = 0; i < 200; ++i) rec.Data[i] = 0xFF;
  uint8_t f[512];
  const std::size_t n = frame::BuildRequestFrame(rec, f, sizeof f);
  ASSERT_GT(n, 0u);
  Bytes reply = Exchange(Bytes(f, f + n));
  ASSERT_EQ(reply.back(), 0xFE) << "fits: not cut";
  EXPECT_EQ(frame::UnpackFrame(reply.data(), reply.size()).recordBytes, 204u);
  reader.Model().On(0x10, [](const TPortData&, uint64_t) { return sim::Reply{0, Bytes(400, 0xFF)}; });
  reply = Exchange(Bytes(f, f + n));
  EXPECT_EQ(reply.size(), 512u);
  EXPECT_NE(reply.back(), 0xFE);
}

}  // namespace

namespace {

// The heap in use, as glibc counts it.
std::size_t HeapInUse() {
#if defined(__GLIBC__)
  return mallinfo2().uordblks;
#else
  return 0;
#endif
}

// An integrator's long run against the simulated driver: its memory stays
// flat. The log keeps the last frames only, beeps likewise.
TEST(SimReaderSoak, MemoryStaysFlatOverAMillionExchanges) {
  sim::VirtualClock clock;
  sim::SimReader reader{clock};
  const Bytes beep = {0xFB, 0x01, 0x11, 0x03, 0x00, 0x01, 0x01, 0x0A, 0xB9, 0xFD};
  uint8_t sink[64];
  [[maybe_unused]] std::size_t warm = 0;
  for (int i = 1; i <= 1'000'000; ++i) {
    reader.HostWrite(beep.data(), static_cast<uint32_t>(beep.size()));
    clock.AdvanceUs(20000);
    while (reader.RxAvailable() > 0) reader.HostRead(sink, sizeof sink);
    if (i == 10'000) warm = HeapInUse();
  }
  EXPECT_EQ(reader.ReceivedCount(), 1'000'000u);
  EXPECT_LE(reader.Received().size(), sim::SimReader::kKeptFrames);
  EXPECT_LE(reader.Model().beeps.size(), sim::ReaderModel::kKeptBeeps);
#if defined(__GLIBC__)
  EXPECT_LT(HeapInUse(), warm + 64 * 1024) << "grew from " << warm << " bytes";
#endif
}

// A halted card sleeps until it leaves the field, and answers again once it
// is laid back, however the test takes it off.
TEST(SimReaderHalt, AHaltedCardIsFoundAgainWhenLaidBack) {
  sim::VirtualClock clock;
  sim::SimReader reader{clock};
  reader.Model().rfMode = 2;
  const std::string onFile = testing::TempDir() + "zxsim-halt-card.on";
  std::FILE* f = std::fopen(onFile.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  sim::Card card;
  card.uid = {0x04, 0xA1, 0xB2, 0xC3};
  card.presentWhile = onFile;
  reader.Field().Add(card);
  TPortData activate{};
  activate.Addr = 1;
  activate.CmdRes = 0x20;
  activate.DLen = 8;
  TPortData halt{};
  halt.Addr = 1;
  halt.CmdRes = 0x24;
  const auto status = [&](const TPortData& r) { return reader.Model().Handle(r, clock.NowUs()).status; };

  ASSERT_EQ(status(activate), sim::kStatusOk);
  ASSERT_EQ(status(halt), sim::kStatusOk);
  EXPECT_NE(status(activate), sim::kStatusOk) << "halted: it sleeps in the field";
  std::remove(onFile.c_str());
  EXPECT_NE(status(activate), sim::kStatusOk) << "taken off";
  f = std::fopen(onFile.c_str(), "w");
  std::fclose(f);
  EXPECT_EQ(status(activate), sim::kStatusOk) << "laid back, it answers again";

  // The field switched off wakes it too: the card loses its power.
  ASSERT_EQ(status(halt), sim::kStatusOk);
  reader.Model().rfMode = 0;
  EXPECT_NE(status(activate), sim::kStatusOk);
  reader.Model().rfMode = 2;
  EXPECT_EQ(status(activate), sim::kStatusOk);
  std::remove(onFile.c_str());
}

}  // namespace
