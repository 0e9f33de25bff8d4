#include <algorithm>
#include <functional>

#include "export_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class ServiceExports : public ExportFixture {};

TEST_F(ServiceExports, RequestsOnTheWire) {
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint8_t command;
    Bytes data;
  };
  const uint16_t len3 = 3;
  const uint8_t payload[] = {0xFA, 0x00, 0xFF};
  const uint16_t len0 = 0;
  uint16_t value = 0;
  uint8_t b[4];
  uint8_t id[512];
  const Case cases[] = {
      {"soft reset", [] { return ReaderSoftReset(); }, 0x0F, {}},
      {"test", [&] { return TestTranceive(&len3, payload); }, 0x10, {0xFA, 0x00, 0xFF}},
      {"test, empty", [&] { return TestTranceive(&len0, payload); }, 0x10, {}},
      {"beep", [] { return BeepBlink(1, 1, 10); }, 0x11, {1, 1, 10}},
      {"read register", [&] { return ReadRegister(0x2A, &value); }, 0x12, {0x2A}},
      {"write register", [] { return WriteRegister(0x01, 0xFF); }, 0x13, {0x01, 0xFF}},
      {"field mode 0", [] { return RfFieldControl(0); }, 0x15, {}},
      {"field mode 1", [] { return RfFieldControl(1); }, 0x14, {}},
      {"field mode 2", [] { return RfFieldControl(2); }, 0x16, {}},
      {"reader id", [&] { return GetReaderId(id); }, 0x18, {}},
      {"init sepro", [] { return InitReaderSeproData(9, 8, 7, 6); }, 0x19, {9, 8, 7, 6}},
      {"get sepro", [&] { return GetReaderSeproData(&b[0], &b[1], &b[2], &b[3]); }, 0x1A, {}},
  };
  for (const Case& c : cases) {
    const std::size_t before = Sent();
    EXPECT_EQ(c.call(), 0) << c.what;
    ASSERT_EQ(Sent(), before + 1) << c.what;
    EXPECT_EQ(LastRequest().Addr, 1) << c.what;
    EXPECT_EQ(LastRequest().CmdRes, c.command) << c.what;
    EXPECT_EQ(LastData(), c.data) << c.what;
  }
  EXPECT_EQ(Model().rfMode, 2);
  EXPECT_EQ(Model().sepro, (std::array<uint8_t, 4>{9, 8, 7, 6}));
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{9, 8, 7, 6}));
  EXPECT_EQ(0, std::memcmp(id, Model().readerId.data(), Model().readerId.size()));
}

TEST_F(ServiceExports, ChecksThatSendNothing) {
  uint8_t b = 0;
  const uint8_t data[1] = {0};
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
  };
  const Case cases[] = {
      {"field mode 3", [] { return RfFieldControl(3); }},
      {"field mode 255", [] { return RfFieldControl(255); }},
      {"null register value", [] { return ReadRegister(1, nullptr); }},
      {"null id", [] { return GetReaderId(nullptr); }},
      {"null sepro byte", [&] { return GetReaderSeproData(&b, &b, nullptr, &b); }},
      {"null test length", [&] { return TestTranceive(nullptr, data); }},
  };
  for (const Case& c : cases) {
    const std::size_t before = Sent();
    EXPECT_EQ(c.call(), 168) << c.what;
    EXPECT_EQ(Sent(), before) << c.what;
  }
}

TEST_F(ServiceExports, LinkRuleIgnoresTheStatusStatusRuleReturnsIt) {
  for (uint8_t cmd : {0x0F, 0x10, 0x11, 0x14, 0x15, 0x16}) Answer(cmd, 0x05, {});
  const uint16_t len = 0;
  EXPECT_EQ(ReaderSoftReset(), 0);
  EXPECT_EQ(TestTranceive(&len, nullptr), 0);
  EXPECT_EQ(BeepBlink(1, 1, 10), 0);
  EXPECT_EQ(RfFieldControl(0), 0);

  struct Case {
    const char* what;
    uint8_t command;
    std::function<uint16_t()> call;
  };
  uint16_t value = 0x1234;
  uint8_t s[4] = {0xEE, 0xEE, 0xEE, 0xEE};
  uint8_t id[8] = {0xEE};
  const Case cases[] = {
      {"read register", 0x12, [&] { return ReadRegister(1, &value); }},
      {"write register", 0x13, [] { return WriteRegister(1, 2); }},
      {"reader id", 0x18, [&] { return GetReaderId(id); }},
      {"init sepro", 0x19, [] { return InitReaderSeproData(1, 2, 3, 4); }},
      {"get sepro", 0x1A, [&] { return GetReaderSeproData(&s[0], &s[1], &s[2], &s[3]); }},
  };
  for (const Case& c : cases) {
    Answer(c.command, 0x05, {0x9C, 1, 2, 3});
    EXPECT_EQ(c.call(), 5) << c.what;
  }
  EXPECT_EQ(value, 0x1234) << "untouched";
  EXPECT_EQ(s[1], 0xEE);
  EXPECT_EQ(id[0], 0xEE);
}

TEST_F(ServiceExports, ReadRegisterZeroExtendsAndFailuresKeepTheValue) {
  uint16_t value = 0xFFFF;
  Answer(0x12, 0, {0x9C});
  EXPECT_EQ(ReadRegister(7, &value), 0);
  EXPECT_EQ(value, 0x009C);
  value = 0x1111;
  reader->Inject(sim::Fault::BadCheck);
  EXPECT_EQ(ReadRegister(7, &value), 168);
  reader->Inject(sim::Fault::NoReply);
  EXPECT_EQ(ReadRegister(7, &value), 160);
  EXPECT_EQ(value, 0x1111);
  EXPECT_EQ(CloseByNum(0), 0);
  EXPECT_EQ(WriteRegister(1, 1), 167) << "no current reader";
}

// The sepro record's length word is not looked at; the bytes the reply
// carried are.
TEST_F(ServiceExports, SeproTakesFourCarriedBytesWhateverTheLengthWord) {
  Model().On(0x1A, [](const TPortData&, uint64_t) { return sim::Reply{0, {0x11, 0x22, 0x33, 0x44}, 0}; });
  uint8_t s[4] = {};
  EXPECT_EQ(GetReaderSeproData(&s[0], &s[1], &s[2], &s[3]), 0);
  EXPECT_EQ(Bytes(s, s + 4), (Bytes{0x11, 0x22, 0x33, 0x44}));
}

// Status 0 and fewer data bytes than the export hands back: 168, the
// out-parameters untouched, whatever the length word claims. Before, the
// record's earlier bytes (the previous request's, or the register number
// just sent) went back as the reader's.
TEST_F(ServiceExports, ShortRepliesAreRefusedNotFilledFromTheRecord) {
  struct Case {
    const char* what;
    uint8_t command;
    Bytes data;
    int32_t claimed;  // the length word, -1: the true one
  };
  const Case cases[] = {
      {"register, no data", 0x12, {}, -1},
      {"register, no data, length word 1", 0x12, {}, 1},
      {"id, no data", 0x18, {}, -1},
      {"id, no data, length word 4", 0x18, {}, 4},
      {"id, 2 bytes, length word 3", 0x18, {0xA1, 0xA2}, 3},
      {"sepro, no data", 0x1A, {}, -1},
      {"sepro, 3 bytes", 0x1A, {0xA1, 0xA2, 0xA3}, -1},
      {"sepro, 3 bytes, length word 4", 0x1A, {0xA1, 0xA2, 0xA3}, 4},
  };
  for (const Case& c : cases) {
    // A request with data of its own just before: its bytes must not come back.
    ASSERT_EQ(InitReaderSeproData(0x5A, 0x5B, 0x5C, 0x5D), 0);
    Model().On(c.command, [&c](const TPortData&, uint64_t) { return sim::Reply{0, c.data, c.claimed}; });
    uint16_t value = 0x1111;
    uint8_t id[16];
    std::memset(id, 0xEE, sizeof id);
    uint8_t s[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    uint16_t r = 0;
    switch (c.command) {
      case 0x12:
        r = ReadRegister(0x42, &value);
        break;
      case 0x18:
        r = GetReaderId(id);
        break;
      default:
        r = GetReaderSeproData(&s[0], &s[1], &s[2], &s[3]);
    }
    EXPECT_EQ(r, 168) << c.what;
    EXPECT_EQ(value, 0x1111) << c.what;
    EXPECT_EQ(id[0], 0xEE) << c.what;
    EXPECT_EQ(Bytes(s, s + 4), (Bytes{0xEE, 0xEE, 0xEE, 0xEE})) << c.what;
  }
}

// After any call the library's record holds nothing of the request or its
// reply: keys, block data and identifiers are not left for the next call.
TEST_F(ServiceExports, RecordIsClearedAfterEveryCall) {
  Answer(0x18, 0, {0xC1, 0xC2, 0xC3});
  uint8_t id[8];
  const uint16_t len = 3;
  const uint8_t payload[] = {0xD1, 0xD2, 0xD3};
  const std::function<uint16_t()> calls[] = {
      [] { return InitReaderSeproData(9, 8, 7, 6); }, [&] { return GetReaderId(id); },
      [&] { return TestTranceive(&len, payload); },
      [] { return ReadRegister(0x42, nullptr); },  // refused before any exchange
  };
  for (const auto& call : calls) {
    call();
    const auto* raw = reinterpret_cast<const uint8_t*>(&lib.port);
    EXPECT_EQ(std::count(raw, raw + sizeof lib.port, 0), static_cast<std::ptrdiff_t>(sizeof lib.port));
  }
  reader->Inject(sim::Fault::NoReply);
  EXPECT_EQ(InitReaderSeproData(9, 8, 7, 6), 160);
  EXPECT_EQ(lib.port.Data[0], 0) << "a failed exchange leaves no request behind either";
}

TEST_F(ServiceExports, ReaderIdCopiesWhatTheReplyCarried) {
  const Bytes longId(300, 0x42);
  Model().readerId = longId;
  uint8_t id[512];
  std::memset(id, 0xEE, sizeof id);
  EXPECT_EQ(GetReaderId(id), 0);
  EXPECT_EQ(id[299], 0x42);
  EXPECT_EQ(id[300], 0xEE);
}

}  // namespace
