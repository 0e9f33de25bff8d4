#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "CRC_8.h"
#include "FrameCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The data is copied without a bounds check, so it must fit in rec.Data. Oversized lengths are
// tested by setting DLen by hand instead.
TPortData Record(uint8_t cmd, Bytes data) {
  TPortData rec{};
  rec.Addr = 1;
  rec.CmdRes = cmd;
  rec.DLen = static_cast<uint16_t>(data.size());
  std::memcpy(rec.Data, data.data(), data.size());
  return rec;
}

// BuildRequestFrame returns 0 when the frame does not fit, which comes out here as an empty
// vector.
Bytes Frame(const TPortData& rec) {
  uint8_t out[frame::kMaxFrame];
  const std::size_t n = frame::BuildRequestFrame(rec, out, sizeof out);
  return Bytes(out, out + n);
}

TEST(Crc8, TableIsTheReflected0x8CTable) {
  const uint8_t head[] = {0x00, 0x5E, 0xBC, 0xE2, 0x61, 0x3F, 0xDD, 0x83};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Crc8Table[i], head[i]) << i;
  EXPECT_EQ(Crc8Table[255], 0x35);
  // An update step looks up the running value XORed with the next byte: 0x5A ^ 0x01 = 0x5B. 0x5A
  // is also the start value of a frame's check, so this is the step for address 1.
  EXPECT_EQ(Crc8Update(0x5A, 0x01), Crc8Table[0x5B]);
}

struct WorkedFrame {
  const char* what;
  uint8_t cmd;
  Bytes data;
  Bytes frame;
};

void PrintTo(const WorkedFrame& f, std::ostream* os) {
  *os << f.what << ": command 0x" << std::hex << int{f.cmd} << std::dec << ", data "
      << testing::PrintToString(f.data) << ", frame " << testing::PrintToString(f.frame);
}

class WorkedFrames : public testing::TestWithParam<WorkedFrame> {};

TEST_P(WorkedFrames, BuildExactlyTheLineBytes) {
  const WorkedFrame& w = GetParam();
  EXPECT_EQ(Frame(Record(w.cmd, w.data)), w.frame);
}

// In the register write, DLen stays 2 although FF travels as FA 0F, because lengths count
// unescaped bytes. The check byte 0x12 likewise covers the plain FF.
INSTANTIATE_TEST_SUITE_P(
    Codec, WorkedFrames,
    testing::Values(WorkedFrame{"beep and blink",
                                0x11,
                                {0x01, 0x01, 0x0A},
                                {0xFB, 0x01, 0x11, 0x03, 0x00, 0x01, 0x01, 0x0A, 0xB9, 0xFD}},
                    WorkedFrame{"soft reset", 0x0F, {}, {0xFB, 0x01, 0x0F, 0x00, 0x00, 0x13, 0xFD}},
                    WorkedFrame{"register write of FF",
                                0x13,
                                {0x01, 0xFF},
                                {0xFB, 0x01, 0x13, 0x02, 0x00, 0x01, 0xFA, 0x0F, 0x12, 0xFD}}));

TEST(Codec, CheckByteOfFAOrAboveIsEscapedToo) {
  // Search a one-byte request whose check byte is reserved.
  for (int b = 0; b < 0xFA; ++b) {
    // Keeping b below FA leaves the data byte unescaped, so the check byte falls at index 6 and
    // its escape makes the frame nine bytes long instead of eight.
    TPortData rec = Record(0x10, {static_cast<uint8_t>(b)});
    const uint8_t body[] = {1, 0x10, 1, 0, static_cast<uint8_t>(b)};
    const uint8_t crc = Crc8(body, sizeof body);
    if (crc < 0xFA) continue;
    const Bytes f = Frame(rec);
    ASSERT_EQ(f.size(), 9u);
    EXPECT_EQ(f[6], 0xFA);
    EXPECT_EQ(f[7], crc & 0x0F);
    EXPECT_EQ(f[8], 0xFD);
    return;
  }
  FAIL() << "no request with a reserved check byte found";
}

TEST(Codec, EscapesEveryReservedValue) {
  const uint8_t body[] = {0xF9, 0xFA, 0xFB, 0xFC, 0xFD, 0xFE, 0xFF};
  uint8_t out[16];
  // F9 is the largest value sent as it is. The other six double, giving 1 + 6 * 2 = 13 bytes.
  const std::size_t n = frame::Stuff(body, sizeof body, out, sizeof out);
  const Bytes expect = {0xF9, 0xFA, 0x0A, 0xFA, 0x0B, 0xFA, 0x0C, 0xFA, 0x0D, 0xFA, 0x0E, 0xFA, 0x0F};
  EXPECT_EQ(Bytes(out, out + n), expect);
  EXPECT_EQ(frame::Unstuff(out, n), sizeof body);
  EXPECT_EQ(Bytes(out, out + sizeof body), Bytes(body, body + sizeof body));
}

TEST(Codec, UnstuffAddsF0ToWhateverFollowsTheEscape) {
  Bytes b = {0xFA, 0x00, 0xFA, 0x20, 0x33, 0xFA};
  b.resize(frame::Unstuff(b.data(), b.size()));
  // 0x00 + F0, 0x20 + F0 wraps to 0x10, then a lone escape stays as it is.
  EXPECT_EQ(b, (Bytes{0xF0, 0x10, 0x33, 0xFA}));
}

TEST(Codec, LargestRequestFitsExactlyAndOneMoreByteDoesNot) {
  TPortData rec = Record(0x10, {});
  rec.DLen = 250;
  std::memset(rec.Data, 0xFF, sizeof rec.Data);
  uint8_t out[frame::kMaxFrame];
  // DLen 250 = 0xFA is itself escaped; (250 + 5) * 2 + 2 = 512 at most.
  const std::size_t n = frame::BuildRequestFrame(rec, out, sizeof out);
  EXPECT_GT(n, 0u);
  EXPECT_LE(n, 512u);
  // The low byte of 506 (0x01FA) is itself reserved and takes one more byte on the line, while
  // that of 505 (0x01F9) is not. That is why 505 can reach the limit exactly: 4 + 505 + 1 + 2 =
  // 512.
  rec.DLen = 506;
  std::memset(rec.Data, 0x00, sizeof rec.Data);
  EXPECT_EQ(frame::BuildRequestFrame(rec, out, sizeof out), 0u) << "506 + 5 + 2 exceeds 512";
  rec.DLen = 505;
  // Pick a first data byte that keeps the check byte unescaped: exactly 512.
  for (rec.Data[0] = 0;; ++rec.Data[0]) {
    // Ends by Data[0] = 6 at the latest: with the other bytes fixed, each first byte gives a
    // different check value, and just six values are reserved. The cast relies on the record being
    // a packed four-byte header, low byte of DLen first, followed by Data.
    if (Crc8(reinterpret_cast<const uint8_t*>(&rec), 4 + 505) < 0xFA) break;
  }
  EXPECT_EQ(frame::BuildRequestFrame(rec, out, sizeof out), 512u);
  rec.DLen = 600;
  EXPECT_EQ(frame::BuildRequestFrame(rec, out, sizeof out), 0u) << "DLen past Data";
}

TEST(Codec, WorkedReplyUnpacksToSuccessRecord) {
  for (uint8_t first : {0x00, 0xFB, 0x77}) {
    // The first byte is dropped unseen, so a wrong start byte does not spoil a reply. The buffer
    // is built anew each round because unpacking moves the body to its front.
    Bytes raw = {first, 0x01, 0x00, 0x00, 0x00, 0x4C, 0xFE};
    const frame::UnpackResult r = frame::UnpackFrame(raw.data(), raw.size());
    ASSERT_EQ(r.status, frame::Unpack::Ok);
    ASSERT_EQ(r.recordBytes, 4u);
    TPortData rec = Record(0x0F, {});
    // A value the reply must overwrite: four record bytes reach as far as DLen.
    rec.DLen = 0x1234;
    frame::CopyIntoRecord(raw.data(), r.recordBytes, rec);
    EXPECT_EQ(rec.Addr, 1);
    EXPECT_EQ(rec.CmdRes, 0);
    EXPECT_EQ(rec.DLen, 0);
  }
}

TEST(Codec, ReplyRules) {
  struct Case {
    const char* what;
    Bytes raw;
    frame::Unpack status;
    std::size_t n;
  };
  // A good 3-byte body: Addr 1, status 0, check byte.
  const uint8_t three[] = {0x01, 0x00};
  // The shortest reply accepted is five bytes: start, address, status, check and end. With no DLen
  // in it, two record bytes come out.
  const uint8_t c3 = Crc8(three, 2);
  const Case cases[] = {
      {"nothing", {}, frame::Unpack::NoReply, 0},
      {"four bytes", {0xFB, 0x01, 0x00, 0xFE}, frame::Unpack::NoReply, 0},
      {"five bytes keep DLen", {0xFB, 0x01, 0x00, c3, 0xFE}, frame::Unpack::Ok, 2},
      {"last byte dropped even if not FE", {0xFB, 0x01, 0x00, 0x00, 0x00, 0x4C, 0x4C}, frame::Unpack::Ok, 4},
      {"missing end byte eats the check byte",
       {0xFB, 0x01, 0x00, 0x00, 0x00, 0x4C},
       frame::Unpack::BadCheck,
       0},
      {"bad check", {0xFB, 0x01, 0x00, 0x00, 0x00, 0x4D, 0xFE}, frame::Unpack::BadCheck, 0},
      {"garbage", {0xFA, 0xFA, 0xFA, 0xFA, 0xFA, 0xFA}, frame::Unpack::BadCheck, 0},
  };
  for (const Case& c : cases) {
    // Unpacking writes into its input, so each case works on a copy.
    Bytes raw = c.raw;
    const frame::UnpackResult r = frame::UnpackFrame(raw.data(), raw.size());
    EXPECT_EQ(r.status, c.status) << c.what;
    EXPECT_EQ(r.recordBytes, c.n) << c.what;
  }
}

TEST(Codec, FiveByteReplyReplacesOnlyAddrAndStatus) {
  const uint8_t body[] = {0x01, 0x07};
  Bytes raw = {0xFB, 0x01, 0x07, Crc8(body, 2), 0xFE};
  const frame::UnpackResult r = frame::UnpackFrame(raw.data(), raw.size());
  ASSERT_EQ(r.status, frame::Unpack::Ok);
  // The reply has no length field, so DLen 1 still describes the request. Callers must not take it
  // for the size of received data.
  TPortData rec = Record(0x12, {0x05});
  frame::CopyIntoRecord(raw.data(), r.recordBytes, rec);
  EXPECT_EQ(rec.CmdRes, 0x07);
  EXPECT_EQ(rec.DLen, 1) << "DLen keeps its request value";
  EXPECT_EQ(rec.Data[0], 0x05);
}

TEST(Codec, RoundTripOfEveryByteValue) {
  Bytes data(256);
  for (int i = 0; i < 256; ++i) data[i] = static_cast<uint8_t>(i);
  const TPortData rec = Record(0x10, data);
  Bytes f = Frame(rec);
  ASSERT_FALSE(f.empty());
  for (std::size_t i = 1; i + 1 < f.size(); ++i)
    EXPECT_LE(f[i], 0xFA) << "only the escape byte is reserved inside, at " << i;
  // A request frame can be unpacked like a reply although it ends in FD rather than FE, since the
  // last byte is dropped without a check.
  const frame::UnpackResult r = frame::UnpackFrame(f.data(), f.size());
  ASSERT_EQ(r.status, frame::Unpack::Ok);
  ASSERT_EQ(r.recordBytes, 4u + 256);
  EXPECT_EQ(std::memcmp(f.data(), &rec, r.recordBytes), 0);
}

TEST(Codec, CopyIntoRecordStopsAtTheRecordEnd) {
  // 600 bytes run past the record, so a copy that trusted its length would overwrite the guard
  // placed right behind it.
  std::vector<uint8_t> big(600, 0xAB);
  struct {
    TPortData rec;
    uint8_t guard[16];
  } s{};
  std::memset(s.guard, 0x5C, sizeof s.guard);
  frame::CopyIntoRecord(big.data(), big.size(), s.rec);
  EXPECT_EQ(s.rec.Data[511], 0xAB);
  for (uint8_t g : s.guard) EXPECT_EQ(g, 0x5C);
}

}  // namespace
