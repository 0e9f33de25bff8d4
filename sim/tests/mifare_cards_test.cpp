#include <gtest/gtest.h>

#include <cstring>

#include "MifareCards.h"
#include "Scenario.h"
#include "SimReader.h"

namespace {

using sim::Bytes;

// Requests straight to the reader's command table, on a virtual clock.
class MifareCardsTest : public testing::Test {
 protected:
  sim::VirtualClock clock;
  sim::SimReader reader{clock};

  void SetUp() override { reader.Model().rfMode = 2; }

  sim::Reply Do(uint8_t command, const Bytes& data) {
    TPortData r{};
    r.Addr = 1;
    r.CmdRes = command;
    r.DLen = static_cast<uint16_t>(data.size());
    std::memcpy(r.Data, data.data(), data.size());
    return reader.Model().Handle(r, clock.NowUs());
  }
  uint8_t Activate(const Bytes& uid) {
    Bytes d(8, 0);
    d[0] = static_cast<uint8_t>(uid.size());
    std::copy(uid.begin(), uid.end(), d.begin() + 1);
    return Do(0x20, d).status;
  }
  static Bytes Auth(int block, uint8_t mode, const Bytes& snr, const Bytes& key) {
    Bytes d{static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8), mode};
    d.insert(d.end(), snr.begin(), snr.end());
    d.insert(d.end(), key.begin(), key.end());
    return d;
  }
  uint8_t AuthKey(int block, uint8_t mode, const Bytes& snr, const Bytes& key) {
    return Do(0x31, Auth(block, mode, snr, key)).status;
  }
  sim::Reply Read(int block) {
    return Do(0x32, {static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8)});
  }
  uint8_t Write(int block, uint8_t fill) {
    Bytes d{static_cast<uint8_t>(block), static_cast<uint8_t>(block >> 8)};
    d.insert(d.end(), 16, fill);
    return Do(0x33, d).status;
  }
};

const Bytes kUid = {0x04, 0xA1, 0xB2, 0xC3};
const Bytes kFF(6, 0xFF);

TEST(MifareLayout, FreshCardsHaveTransportTrailersAndTheirIdentityInBlockZero) {
  const sim::Card k1 = sim::MifareCard(sim::MifareModel::Classic1k, kUid);
  const sim::Card k4 = sim::MifareCard(sim::MifareModel::Classic4k, {1, 2, 3, 4, 5, 6, 7});
  ASSERT_EQ(k1.mifare.blocks.size(), 64u);
  ASSERT_EQ(k4.mifare.blocks.size(), 256u);
  const sim::Block trailer = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07,
                              0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int b : {3, 63}) EXPECT_EQ(k1.mifare.blocks[b], trailer) << b;
  for (int b : {127, 143, 255}) EXPECT_EQ(k4.mifare.blocks[b], trailer) << b;
  EXPECT_EQ(k4.mifare.blocks[128], sim::Block{}) << "first block of the first big sector";
  EXPECT_EQ(k1.mifare.blocks[0][4], 0x04 ^ 0xA1 ^ 0xB2 ^ 0xC3) << "check byte of the UID";
  EXPECT_EQ(k1.mifare.blocks[0][5], 0x08) << "SAK";
  EXPECT_EQ(k4.sak, 0x18);
  EXPECT_EQ(k4.mifare.blocks[0][7], 0x18) << "7-byte UID, then SAK";
  EXPECT_EQ(sim::MifareTrailer(39), 255);
  EXPECT_EQ(sim::MifareSectorOf(143), 32);
}

TEST_F(MifareCardsTest, ClassicAuthenticationGuardsItsSectorOnly) {
  reader.Field().Add(sim::MifareCard(sim::MifareModel::Classic1k, kUid));
  ASSERT_EQ(Activate({}), 0);
  EXPECT_EQ(Read(4).status, sim::kStatusNotAuthenticated);
  ASSERT_EQ(AuthKey(6, sim::kAuthKeyA, kUid, kFF), 0);
  EXPECT_EQ(Write(5, 0x5A), 0);
  EXPECT_EQ(Read(5).data, Bytes(16, 0x5A));
  EXPECT_EQ(Read(8).status, sim::kStatusNotAuthenticated) << "the next sector";

  const sim::Reply trailer = Read(7);
  ASSERT_EQ(trailer.status, 0);
  EXPECT_EQ(Bytes(trailer.data.begin(), trailer.data.begin() + 6), Bytes(6, 0)) << "key A never reads back";
  EXPECT_EQ(trailer.data[15], 0xFF) << "key B does";

  struct Case {
    const char* what;
    int block;
    uint8_t mode;
    Bytes snr, key;
    uint8_t status;
  };
  const Case cases[] = {
      {"wrong key", 4, sim::kAuthKeyA, kUid, Bytes(6, 0), sim::kStatusAuthFailed},
      {"another card's serial", 4, sim::kAuthKeyA, {1, 2, 3, 4}, kFF, sim::kStatusAuthFailed},
      {"unknown mode", 4, 0x0C, kUid, kFF, sim::kStatusBadRequest},
      {"past a 1K card", 64, sim::kAuthKeyA, kUid, kFF, sim::kStatusNoAnswer},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(AuthKey(4, sim::kAuthKeyB, kUid, kFF), 0) << c.what;
    EXPECT_EQ(AuthKey(c.block, c.mode, c.snr, c.key), c.status) << c.what;
    EXPECT_EQ(Read(4).status, sim::kStatusNotAuthenticated)
        << c.what << ": a failed attempt ends the old one";
  }
  ASSERT_EQ(AuthKey(0, 0x60, kUid, kFF), 0);
  EXPECT_EQ(Write(0, 0), sim::kStatusAccessDenied) << "manufacturer block";
}

TEST_F(MifareCardsTest, AuthenticationIsLostWithTheActivation) {
  sim::Card& a = reader.Field().Add(sim::MifareCard(sim::MifareModel::Classic1k, kUid));
  a.presence = {{0, 1'000'000}, {2'000'000, 3'000'000}};
  reader.Field().Add(sim::MifareCard(sim::MifareModel::Classic4k, {9, 8, 7, 6}));
  const auto authenticated = [&] {
    EXPECT_EQ(Activate(kUid), 0);
    EXPECT_EQ(AuthKey(4, sim::kAuthKeyA, kUid, kFF), 0);
    return Read(4).status == 0;
  };
  ASSERT_TRUE(authenticated());
  EXPECT_EQ(Activate({9, 8, 7, 6}), 0);
  EXPECT_EQ(Read(4).status, sim::kStatusNotAuthenticated) << "another card activated";
  EXPECT_EQ(Activate(kUid), 0);
  EXPECT_EQ(Read(4).status, sim::kStatusNotAuthenticated) << "activated afresh";

  ASSERT_TRUE(authenticated());
  clock.AdvanceUs(1'500'000);
  EXPECT_EQ(Read(4).status, sim::kStatusNoCard) << "left the field";
  clock.AdvanceUs(1'000'000);
  EXPECT_EQ(Read(4).status, sim::kStatusNoCard) << "back, but not activated";
  EXPECT_EQ(Activate(kUid), 0);
  EXPECT_EQ(Read(4).status, sim::kStatusNotAuthenticated);
  ASSERT_TRUE(authenticated());
  reader.Model().rfMode = 0;
  EXPECT_EQ(Read(4).status, sim::kStatusNoCard) << "field off";
}

TEST_F(MifareCardsTest, ReaderKeyMemoryOpensCardsByNumber) {
  sim::Card card = sim::MifareCard(sim::MifareModel::Classic1k, kUid);
  const sim::ClassicKey secret = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  sim::SetClassicKey(card, 2, false, secret);
  reader.Field().Add(card);
  ASSERT_EQ(Activate({}), 0);
  const auto byNumber = [&](int block, uint8_t keyno) {
    Bytes d = Auth(block, sim::kAuthKeyA, kUid, {keyno, 0, 0, 0});
    return Do(0x30, d).status;
  };
  EXPECT_EQ(byNumber(4, 0), 0) << "a new reader holds the transport key";
  EXPECT_EQ(byNumber(8, 0), sim::kStatusAuthFailed);
  Bytes store{5, 2};
  store.insert(store.end(), kFF.begin(), kFF.end());
  store.insert(store.end(), secret.begin(), secret.end());
  ASSERT_EQ(Do(0x34, store).status, 0);
  EXPECT_EQ(byNumber(8, 6), 0);
  EXPECT_EQ(byNumber(8, 64), sim::kStatusBadRequest);
  EXPECT_EQ(Do(0x34, {63, 2, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}).status, sim::kStatusBadRequest)
      << "past slot 63";
}

TEST_F(MifareCardsTest, ClassicSectorsSkipTheirTrailer) {
  reader.Field().Add(sim::MifareCard(sim::MifareModel::Classic4k, kUid));
  ASSERT_EQ(Activate({}), 0);
  ASSERT_EQ(AuthKey(146, sim::kAuthKeyA, kUid, kFF), 0);  // sector 33: blocks 144..159
  Bytes w{33, 0};
  for (int i = 0; i < 240; ++i) w.push_back(static_cast<uint8_t>(i));
  ASSERT_EQ(Do(0x36, w).status, 0);
  EXPECT_EQ(Read(145).data[0], 16);
  EXPECT_EQ(Read(159).data[6], 0xFF) << "trailer untouched";
  const sim::Reply r = Do(0x35, {33, 0});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.data, Bytes(w.begin() + 2, w.end()));
  EXPECT_EQ(Do(0x35, {32, 0}).status, sim::kStatusNotAuthenticated);
}

TEST_F(MifareCardsTest, PlusIsPersonalisedThenAuthenticatedWithAesKeys) {
  reader.Field().Add(sim::MifareCard(sim::MifareModel::Plus, {4, 1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(Activate({}), 0);
  const Bytes key(16, 0x11);
  const auto perso = [&](uint16_t addr, const Bytes& v) {
    Bytes d{static_cast<uint8_t>(addr), static_cast<uint8_t>(addr >> 8)};
    d.insert(d.end(), v.begin(), v.end());
    return Do(0x40, d).status;
  };
  const auto authKey = [&](uint16_t kb, const Bytes& k) {
    Bytes d{0, static_cast<uint8_t>(kb), static_cast<uint8_t>(kb >> 8)};
    d.insert(d.end(), k.begin(), k.end());
    return Do(0x43, d).status;
  };
  EXPECT_EQ(authKey(0x4002, Bytes(16, 0xFF)), sim::kStatusNoAnswer) << "not at SL3 yet";
  ASSERT_EQ(perso(0x4002, key), 0);  // sector 1, key A
  ASSERT_EQ(perso(4, Bytes(16, 0x44)), 0);
  EXPECT_EQ(perso(0, Bytes(16, 0)), sim::kStatusAccessDenied);
  ASSERT_EQ(Do(0x41, {}).status, 0);
  EXPECT_EQ(perso(5, Bytes(16, 0)), sim::kStatusAccessDenied) << "after the commit";

  EXPECT_EQ(authKey(0x4002, Bytes(16, 0xFF)), sim::kStatusAuthFailed);
  const auto readBlocks = [&](int block, uint8_t count) {
    return Do(0x44, {0, 0, 0, static_cast<uint8_t>(block), 0, count});
  };
  EXPECT_EQ(readBlocks(4, 1).status, sim::kStatusNotAuthenticated);
  ASSERT_EQ(authKey(0x4002, key), 0);
  EXPECT_EQ(readBlocks(4, 3).data.size(), 48u);
  EXPECT_EQ(readBlocks(4, 1).data, Bytes(16, 0x44));
  EXPECT_EQ(readBlocks(7, 2).status, sim::kStatusNotAuthenticated) << "runs into the next sector";

  // The reader's slot 3, then the key change under the sector's authentication.
  Bytes slot{3, 0};
  slot.insert(slot.end(), key.begin(), key.end());
  ASSERT_EQ(Do(0x17, slot).status, 0);
  ASSERT_EQ(Do(0x42, {0, 0x02, 0x40, 3, 0}).status, 0);
  Bytes change{0, 0x02, 0x40};
  change.insert(change.end(), 16, 0x22);
  ASSERT_EQ(Do(0x48, change).status, 0);
  change[1] = 0x04;  // sector 2's key A: not authenticated there
  EXPECT_EQ(Do(0x48, change).status, sim::kStatusNotAuthenticated);
  EXPECT_EQ(Do(0x42, {0, 0x02, 0x40, 3, 0}).status, sim::kStatusAuthFailed) << "the old key is gone";
  EXPECT_EQ(authKey(0x4002, Bytes(16, 0x22)), 0);
  EXPECT_EQ(Do(0x42, {0, 0x02, 0x40, 16, 0}).status, sim::kStatusBadRequest) << "16 slots";
}

TEST(MifareScenario, CardsAndReaderKeysFromTheFile) {
  sim::VirtualClock clock;
  sim::SimBus bus(clock);
  sim::LoadScenarioText(R"(
[device]
pid = 0xE3B5
serial = E3 B5 05 0C 41 11 13 46
mfc_key = 1: A0 A1 A2 A3 A4 A5
aes_key = 15: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F
[card]
type = a
uid = 04 A1 B2 C3
mifare = 4k
block = 129: 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF
key_b = 39: B0 B1 B2 B3 B4 B5
[card]
type = a
uid = 04 11 22 33 44 55 66
mifare = plus
sl3 = yes
key_a = 0: 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F
)",
                        bus);
  sim::CardField& field = bus.Device(0).Reader()->Field();
  EXPECT_EQ(field.Mifare().classicKeys[1][5], 0xA5);
  EXPECT_EQ(field.Mifare().aesKeys[15][15], 0x0F);
  const sim::Card& classic = field.Cards()[0];
  EXPECT_EQ(classic.sak, 0x18) << "the model's SAK";
  EXPECT_EQ(classic.mifare.blocks[129][15], 0xFF);
  EXPECT_EQ(classic.mifare.blocks[255][10], 0xB0);
  const sim::Card& plus = field.Cards()[1];
  EXPECT_TRUE(plus.mifare.sl3);
  EXPECT_FALSE(plus.ats.empty());
  EXPECT_EQ(plus.mifare.aesKeys.at(0x4000)[1], 0x01);

  const struct {
    const char* text;
    const char* message;
  } bad[] = {
      {"[card]\ntype = a\nuid = 01 02 03 04\nblock = 1: 00", "needs 'mifare"},
      {"[card]\ntype = a\nuid = 01 02 03 04\nmifare = 2k", "unknown Mifare card"},
      {"[card]\ntype = a\nuid = 01 02 03 04\nmifare = 1k\nblock = 64: 00", "out of range"},
      {"[card]\ntype = a\nuid = 01 02 03 04\nmifare = 1k\nkey_a = 1: 00 01", "takes 6 bytes"},
      {"[card]\ntype = a\nuid = 01 02 03 04\nmifare = 1k\nsl3 = yes", "for Mifare Plus"},
  };
  for (const auto& b : bad) {
    sim::SimBus other(clock);
    try {
      sim::LoadScenarioText(std::string("[device]\npid = 0xE3B5\n") + b.text, other);
      ADD_FAILURE() << "accepted: " << b.text;
    } catch (const sim::ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(b.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
