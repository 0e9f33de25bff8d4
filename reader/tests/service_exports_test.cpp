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

TEST_F(ServiceExports, SeproCopiesFourBytesWhateverTheLength) {
  Answer(0x1A, 0, {0x11});  // one byte; the other three are the record's
  uint8_t s[4] = {};
  EXPECT_EQ(GetReaderSeproData(&s[0], &s[1], &s[2], &s[3]), 0);
  EXPECT_EQ(s[0], 0x11);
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
