#include <algorithm>
#include <functional>

#include "MifareCards.h"
#include "export_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class MifarePlus : public ExportFixture {
 protected:
  void SetUp() override {
    ExportFixture::SetUp();
    ASSERT_EQ(RfFieldControl(2), 0);
  }
  bool RecordHolds(const Bytes& secret) const {
    const uint8_t* d = lib.port.Data;
    return std::search(d, d + sizeof lib.port.Data, secret.begin(), secret.end()) != d + sizeof lib.port.Data;
  }
};

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST_F(MifarePlus, RequestsOnTheWire) {
  Bytes key(16);
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0xE8 + i);
  Bytes data(240);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  const Bytes first16(data.begin(), data.begin() + 16), first48(data.begin(), data.begin() + 48);
  uint8_t out[240];
  uint16_t len = 0;
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint8_t command;
    Bytes data;
    Bytes reply;
  };
  const Case cases[] = {
      {"perso", [&] { return WritePerso(0x4002, key.data()); }, 0x40, Cat({{0x02, 0x40}, key}), {}},
      {"commit", [] { return CommitPerso(); }, 0x41, {}, {}},
      {"auth slot",
       [] { return MifPlusAuthSl3(0x5A, 0x4002, 0x0102); },
       0x42,
       {0x5A, 0x02, 0x40, 0x02, 0x01},
       {}},
      {"auth key",
       [&] { return MifPlusAuthSl3Key(1, 0x9000, key.data()); },
       0x43,
       Cat({{1, 0x00, 0x90}, key}),
       {}},
      {"read 3 blocks",
       [&] { return MifPlusReadBlocks(7, 8, 9, 0x0104, 3, out); },
       0x44,
       {7, 8, 9, 0x04, 0x01, 3},
       Bytes(48, 1)},
      {"write 3 blocks",
       [&] { return MifPlusWriteBlocks(7, 8, 0x0104, 3, data.data()); },
       0x45,
       Cat({{7, 8, 0x04, 0x01, 3}, first48}),
       {}},
      {"write 1 block",
       [&] { return MifPlusWriteBlocks(0, 0, 4, 1, data.data()); },
       0x45,
       Cat({{0, 0, 4, 0, 1}, first16}),
       {}},
      {"read sector", [&] { return MifPlusReadSector(1, 2, 3, 39, &len, out); }, 0x46, {1, 2, 3, 39, 0}, {}},
      {"write sector 31",
       [&] { return MifPlusWriteSector(1, 2, 31, data.data()); },
       0x47,
       Cat({{1, 2, 31, 0}, first48}),
       {}},
      {"write sector 32",
       [&] { return MifPlusWriteSector(1, 2, 32, data.data()); },
       0x47,
       Cat({{1, 2, 32, 0}, data}),
       {}},
      {"change key",
       [&] { return MifPlusChangeAesKey(3, 0x4003, key.data()); },
       0x48,
       Cat({{3, 0x03, 0x40}, key}),
       {}},
      {"slot 15", [&] { return WriteAesKeyToEe(15, 0x77, key.data()); }, 0x17, Cat({{15, 0x77}, key}), {}},
  };
  for (const Case& c : cases) {
    Answer(c.command, 0, c.reply);
    const std::size_t before = Sent();
    EXPECT_EQ(c.call(), 0) << c.what;
    ASSERT_EQ(Sent(), before + 1) << c.what;
    EXPECT_EQ(LastRequest().CmdRes, c.command) << c.what;
    EXPECT_EQ(LastData(), c.data) << c.what;
  }
}

TEST_F(MifarePlus, ArgumentChecksSendNothingAndRangeComesFirst) {
  const Bytes key(16, 0);
  const Bytes data(240, 0);
  uint8_t out[240];
  std::memset(out, 0xEE, sizeof out);
  uint16_t len = 0xBEEF;
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint16_t result;
  };
  const Case cases[] = {
      {"perso, null data", [] { return WritePerso(4, nullptr); }, 168},
      {"auth key, null", [] { return MifPlusAuthSl3Key(0, 0x4000, nullptr); }, 168},
      {"read 0 blocks", [&] { return MifPlusReadBlocks(0, 0, 0, 4, 0, out); }, 170},
      {"read 4 blocks", [&] { return MifPlusReadBlocks(0, 0, 0, 4, 4, out); }, 170},
      {"read 4 blocks, null data", [] { return MifPlusReadBlocks(0, 0, 0, 4, 4, nullptr); }, 170},
      {"read, null data", [] { return MifPlusReadBlocks(0, 0, 0, 4, 1, nullptr); }, 168},
      {"write 0 blocks, null data", [] { return MifPlusWriteBlocks(0, 0, 4, 0, nullptr); }, 170},
      {"write 4 blocks", [&] { return MifPlusWriteBlocks(0, 0, 4, 4, data.data()); }, 170},
      {"write, null data", [] { return MifPlusWriteBlocks(0, 0, 4, 2, nullptr); }, 168},
      {"read sector 40, null data", [&] { return MifPlusReadSector(0, 0, 0, 40, &len, nullptr); }, 170},
      {"read sector, null data", [&] { return MifPlusReadSector(0, 0, 0, 1, &len, nullptr); }, 168},
      {"read sector, null len", [&] { return MifPlusReadSector(0, 0, 0, 1, nullptr, out); }, 168},
      {"write sector 40", [&] { return MifPlusWriteSector(0, 0, 40, data.data()); }, 170},
      {"write sector, null data", [] { return MifPlusWriteSector(0, 0, 3, nullptr); }, 168},
      {"change key, null", [] { return MifPlusChangeAesKey(0, 0x4000, nullptr); }, 168},
      {"slot 16", [&] { return WriteAesKeyToEe(16, 0, key.data()); }, 170},
      {"slot 16, null key", [] { return WriteAesKeyToEe(16, 0, nullptr); }, 170},
      {"slot 0, null key", [] { return WriteAesKeyToEe(0, 0, nullptr); }, 168},
  };
  for (const Case& c : cases) {
    lib.startStamp = lib.endStamp = 0xDEAD;
    clock.AdvanceUs(3000);
    const std::size_t before = Sent();
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(Sent(), before) << c.what;
    EXPECT_EQ(lib.startStamp, clock.TickCount()) << c.what;
    EXPECT_EQ(lib.endStamp, clock.TickCount()) << c.what;
  }
  EXPECT_EQ(len, 0xBEEF);
  EXPECT_EQ(out[0], 0xEE);

  lib.startStamp = lib.endStamp = 0xDEAD;
  Answer(0x41, 0, {});
  EXPECT_EQ(CommitPerso(), 0);
  EXPECT_EQ(LastRequest().DLen, 0);
  EXPECT_EQ(lib.endStamp, clock.TickCount()) << "commit is stamped too";
}

TEST_F(MifarePlus, ReadBlocksTakesExactlyCountBlocks) {
  uint8_t out[48];
  struct Case {
    uint8_t count;
    sim::Reply reply;
    uint16_t result;
  };
  const Case cases[] = {
      {3, {0, Bytes(48, 7)}, 0},       {2, {0, Bytes(16, 7)}, 168},
      {2, {0, Bytes(48, 7)}, 168},     {1, {0, Bytes(8, 7), 16}, 168},  // claims 16, carried 8
      {1, {0x05, Bytes(16, 7)}, 0x05},
  };
  for (const Case& c : cases) {
    std::memset(out, 0xEE, sizeof out);
    const sim::Reply reply = c.reply;
    Model().On(0x44, [reply](const TPortData&, uint64_t) { return reply; });
    EXPECT_EQ(MifPlusReadBlocks(0, 0, 0, 4, c.count, out), c.result) << int(c.count);
    EXPECT_EQ(out[0], c.result == 0 ? 7 : 0xEE) << int(c.count);
  }
  uint16_t len = 0xBEEF;
  Answer(0x46, 0, Bytes(48, 1));
  reader->Inject(sim::Fault::StatusOnly);
  EXPECT_EQ(MifPlusReadSector(0, 0, 0, 1, &len, out), 168);
  EXPECT_EQ(len, 0xBEEF);
}

TEST_F(MifarePlus, NoKeyStaysInTheRecord) {
  const Bytes key = {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7,
                     0xC8, 0xC9, 0xCA, 0xCB, 0xCC, 0xCD, 0xCE, 0xCF};
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint8_t command;
  };
  const Case cases[] = {
      {"perso", [&] { return WritePerso(0x4000, key.data()); }, 0x40},
      {"auth", [&] { return MifPlusAuthSl3Key(0, 0x4000, key.data()); }, 0x43},
      {"change", [&] { return MifPlusChangeAesKey(0, 0x4000, key.data()); }, 0x48},
      {"slot", [&] { return WriteAesKeyToEe(1, 0, key.data()); }, 0x17},
  };
  for (const Case& c : cases) {
    Answer(c.command, 0, {});
    EXPECT_EQ(c.call(), 0) << c.what;
    EXPECT_FALSE(RecordHolds(key)) << c.what;
    reader->Inject(sim::Fault::NoReply);
    EXPECT_EQ(c.call(), 160) << c.what;
    EXPECT_FALSE(RecordHolds(key)) << c.what << ", no reply";
  }
}

TEST_F(MifarePlus, PersonaliseThenWorkAtSecurityLevel3) {
  const Bytes uid = {0x04, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56};
  Field().Add(sim::MifareCard(sim::MifareModel::Plus, uid));
  uint8_t len = 0, e[7];
  uint8_t got[7];
  ASSERT_EQ(ActivateCardA4(0, &len, got, &e[0], &e[1], &e[2], &e[3], &e[4], &e[5], &e[6]), 0);

  const Bytes keyA(16, 0xA5), master(16, 0x3E);
  ASSERT_EQ(WritePerso(0x4004, keyA.data()), 0);  // sector 2, key A
  ASSERT_EQ(WritePerso(0x9000, master.data()), 0);
  ASSERT_EQ(CommitPerso(), 0);
  EXPECT_EQ(WritePerso(0x4004, master.data()), sim::kStatusAccessDenied);

  ASSERT_EQ(WriteAesKeyToEe(4, 0, keyA.data()), 0);
  EXPECT_EQ(MifPlusAuthSl3(0, 0x4004, 5), sim::kStatusAuthFailed) << "slot 5 holds another key";
  ASSERT_EQ(MifPlusAuthSl3(0, 0x4004, 4), 0);

  Bytes blocks(48);
  for (std::size_t i = 0; i < blocks.size(); ++i) blocks[i] = static_cast<uint8_t>(0xD0 + i);
  ASSERT_EQ(MifPlusWriteBlocks(0, 0, 8, 3, blocks.data()), 0);
  uint8_t out[240];
  ASSERT_EQ(MifPlusReadBlocks(0, 0, 0, 9, 2, out), 0);
  EXPECT_EQ(Bytes(out, out + 32), Bytes(blocks.begin() + 16, blocks.end()));
  uint16_t n = 0;
  ASSERT_EQ(MifPlusReadSector(0, 0, 0, 2, &n, out), 0);
  EXPECT_EQ(Bytes(out, out + n), blocks);
  EXPECT_EQ(MifPlusReadSector(0, 0, 0, 3, &n, out), sim::kStatusNotAuthenticated);

  // A new key A for sector 2: the old one stops working.
  const Bytes newKey(16, 0x6B);
  ASSERT_EQ(MifPlusChangeAesKey(0, 0x4004, newKey.data()), 0);
  EXPECT_EQ(MifPlusAuthSl3Key(0, 0x4004, keyA.data()), sim::kStatusAuthFailed);
  EXPECT_EQ(MifPlusReadBlocks(0, 0, 0, 8, 1, out), sim::kStatusNotAuthenticated);
  ASSERT_EQ(MifPlusAuthSl3Key(0, 0x4004, newKey.data()), 0);
  const Bytes sector(48, 0x42);
  ASSERT_EQ(MifPlusWriteSector(0, 0, 2, sector.data()), 0);
  ASSERT_EQ(MifPlusReadBlocks(0, 0, 0, 10, 1, out), 0);
  EXPECT_EQ(out[0], 0x42);

  // Another activation ends the authentication.
  ASSERT_EQ(ActivateCardA3(&len, got, nullptr, nullptr), 0);
  EXPECT_EQ(MifPlusReadBlocks(0, 0, 0, 8, 1, out), sim::kStatusNotAuthenticated);
}

}  // namespace
