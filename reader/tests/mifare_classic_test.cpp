/*
 * Runs the Mifare Classic exports against a simulated reader, first with canned answers and then
 * with simulated cards. The canned tests fix what goes out in the request record, which arguments
 * are refused before anything is sent, and when a reply may reach the caller's buffers. The card
 * tests follow the order real use needs: activate the card, authenticate a sector, then read or
 * write it. Requests and replies share one record, lib.port, and several tests look for bytes left
 * behind there.
 */
#include <algorithm>
#include <functional>

#include "MifareCards.h"
#include "export_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class MifareClassic : public ExportFixture {
 protected:
  // The base class opens the reader first, because the field command is itself sent to it.
  void SetUp() override {
    ExportFixture::SetUp();
    ASSERT_EQ(RfFieldControl(2), 0);
  }
  // Whether these bytes occur anywhere in the request record.
  bool RecordHolds(const Bytes& secret) const {
    // Searches the whole data area rather than the first DLen bytes, since leftovers beyond the
    // current length count too.
    const uint8_t* d = lib.port.Data;
    return std::search(d, d + sizeof lib.port.Data, secret.begin(), secret.end()) != d + sizeof lib.port.Data;
  }
  // Fits calls that exchange nothing: the virtual clock stands still during them, so both stamps
  // equal the present tick.
  void ExpectStampedNow() {
    EXPECT_EQ(lib.startStamp, clock.TickCount());
    EXPECT_EQ(lib.endStamp, clock.TickCount());
  }
};

// Sectors 0 to 31 have 4 blocks and later ones 16, so sector 33 starts at 128 + 16 = 144. Block
// 65535 gives 32 + 65407 / 16 = 4119, and sector 4120 would start at 65536, which wraps to 0.
TEST_F(MifareClassic, ConvertersFollowThe4kLayout) {
  struct Case {
    uint16_t block, sector;
  };
  // Both ways: the first block of every kind of sector, and the edges.
  const Case firsts[] = {{0, 0}, {124, 31}, {128, 32}, {144, 33}, {240, 39}, {256, 40}};
  for (const Case& c : firsts) {
    EXPECT_EQ(BlockToSector4k(c.block), c.sector) << c.block;
    EXPECT_EQ(SectorToBlock4k(c.sector), c.block) << c.sector;
  }
  const Case inner[] = {{3, 0}, {63, 15}, {64, 16}, {127, 31}, {143, 32}, {255, 39}, {65535, 4119}};
  for (const Case& c : inner) EXPECT_EQ(BlockToSector4k(c.block), c.sector) << c.block;
  EXPECT_EQ(SectorToBlock4k(15), 60) << "last sector of a 1K card";
  EXPECT_EQ(SectorToBlock4k(4120), 0) << "16-bit arithmetic wraps";

  // Marker stamps and five milliseconds of movement ensure that the check cannot pass on values
  // left from an earlier call.
  lib.startStamp = lib.endStamp = 0xDEAD;
  clock.AdvanceUs(5000);
  const std::size_t before = Sent();
  BlockToSector4k(9);
  ExpectStampedNow();
  EXPECT_EQ(Sent(), before) << "pure: no exchange";
}

TEST_F(MifareClassic, RequestsOnTheWire) {
  const Bytes snr = {0x11, 0x22, 0x33, 0x44};
  const Bytes key = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  Bytes block16(16);
  for (int i = 0; i < 16; ++i) block16[i] = static_cast<uint8_t>(0xF0 + i);  // escaped on the line
  Bytes keys21(126);
  for (std::size_t i = 0; i < keys21.size(); ++i) keys21[i] = static_cast<uint8_t>(i);
  const Bytes sector240(240, 0x5A);
  uint8_t out[240];
  uint16_t len = 0;

  // Joins the parts of an expected request, so each case shows its fields in order.
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint8_t command;
    Bytes data;
  };
  // Block, sector and key numbers go out low byte first, so 0x0104 becomes 04 01. The size of a
  // sector write follows from the sector number: 48 bytes up to sector 31 and 240 from 32 on,
  // although the same 240-byte buffer is passed both times.
  const Case cases[] = {
      {"auth key no", [&] { return MfcAuthentKeyNo(0x0104, 0x0A, snr.data(), 0x0201, 0x0403); }, 0x30,
       cat({{0x04, 0x01, 0x0A}, snr, {0x01, 0x02, 0x03, 0x04}})},
      {"auth key", [&] { return MfcAuthenticateKey(0x00FF, 0x0B, snr.data(), key.data()); }, 0x31,
       cat({{0xFF, 0x00, 0x0B}, snr, key})},
      {"read block", [&] { return MfcReadBlock(0x0203, out); }, 0x32, {0x03, 0x02}},
      {"write block", [&] { return MfcWriteBlock(5, block16.data()); }, 0x33, cat({{5, 0}, block16})},
      {"store 21 keys", [&] { return MfcStoreKeyE2(7, 21, keys21.data()); }, 0x34, cat({{7, 21}, keys21})},
      {"store 0 keys", [&] { return MfcStoreKeyE2(7, 0, keys21.data()); }, 0x34, {7, 0}},
      {"read sector", [&] { return MfcReadSector(39, &len, out); }, 0x35, {39, 0}},
      {"write sector 31", [&] { return MfcWriteSector(31, sector240.data()); }, 0x36,
       cat({{31, 0}, Bytes(48, 0x5A)})},
      {"write sector 32", [&] { return MfcWriteSector(32, sector240.data()); }, 0x36,
       cat({{32, 0}, sector240})},
  };
  for (const Case& c : cases) {
    // An empty answer with status 0 is enough for the read calls to succeed as well, since a reply
    // shorter than expected is accepted.
    Answer(c.command, 0, {});
    const std::size_t before = Sent();
    EXPECT_EQ(c.call(), 0) << c.what;
    ASSERT_EQ(Sent(), before + 1) << c.what;
    EXPECT_EQ(LastRequest().Addr, 1) << c.what;
    EXPECT_EQ(LastRequest().CmdRes, c.command) << c.what;
    EXPECT_EQ(LastData(), c.data) << c.what;
  }
  // The last case is the write of sector 32: two bytes of sector number plus 240 of data.
  EXPECT_EQ(LastRequest().DLen, 242);
}

TEST_F(MifareClassic, ArgumentChecksSendNothingAndRangeComesFirst) {
  const uint8_t snr[4] = {1, 2, 3, 4}, key[6] = {};
  const Bytes data(240, 0);
  uint8_t out[240];
  std::memset(out, 0xEE, sizeof out);
  uint16_t len = 0xBEEF;
  struct Case {
    const char* what;
    std::function<uint16_t()> call;
    uint16_t result;
  };
  // Where a call has both faults, the bad sector number wins: sector 40 with a null buffer gives
  // 170, not 168. Key storage stops at 21 keys, so 22 is refused even though the buffer holds that
  // many.
  const Case cases[] = {
      {"auth, null snr", [&] { return MfcAuthenticateKey(4, 0x0A, nullptr, key); }, 168},
      {"auth, null key", [&] { return MfcAuthenticateKey(4, 0x0A, snr, nullptr); }, 168},
      {"auth no, null snr", [&] { return MfcAuthentKeyNo(4, 0x0A, nullptr, 0, 0); }, 168},
      {"read block, null data", [&] { return MfcReadBlock(4, nullptr); }, 168},
      {"write block, null data", [&] { return MfcWriteBlock(4, nullptr); }, 168},
      {"store, 22 keys", [&] { return MfcStoreKeyE2(0, 22, data.data()); }, 168},
      {"store, null keys", [&] { return MfcStoreKeyE2(0, 1, nullptr); }, 168},
      {"read sector 40", [&] { return MfcReadSector(40, &len, out); }, 170},
      {"read sector 40, null data", [&] { return MfcReadSector(40, &len, nullptr); }, 170},
      {"read sector, null data", [&] { return MfcReadSector(39, &len, nullptr); }, 168},
      {"read sector, null len", [&] { return MfcReadSector(1, nullptr, out); }, 168},
      {"write sector 40, null data", [&] { return MfcWriteSector(40, nullptr); }, 170},
      {"write sector 65535", [&] { return MfcWriteSector(65535, data.data()); }, 170},
      {"write sector, null data", [&] { return MfcWriteSector(0, nullptr); }, 168},
  };
  for (const Case& c : cases) {
    lib.startStamp = lib.endStamp = 0xDEAD;
    clock.AdvanceUs(3000);
    const std::size_t before = Sent();
    EXPECT_EQ(c.call(), c.result) << c.what;
    EXPECT_EQ(Sent(), before) << c.what;
    ExpectStampedNow();
  }
  EXPECT_EQ(len, 0xBEEF);
  EXPECT_EQ(out[0], 0xEE);
}

TEST_F(MifareClassic, FailuresLeaveTheCallersBuffersAlone) {
  uint8_t out[240];
  uint16_t len = 0xBEEF;
  // Looks at the length and at both ends of a 16-byte block, so a partial copy is noticed as well
  // as a full one.
  const auto untouched = [&](const char* what) {
    EXPECT_EQ(len, 0xBEEF) << what;
    EXPECT_EQ(out[0], 0xEE) << what;
    EXPECT_EQ(out[15], 0xEE) << what;
  };
  std::memset(out, 0xEE, sizeof out);

  // The answer carries data along with its error status, so the test shows that the status decides
  // and the data is ignored.
  Answer(0x32, 0x04, Bytes(16, 1));
  EXPECT_EQ(MfcReadBlock(4, out), 0x04);
  Answer(0x35, 0x05, Bytes(48, 1));
  EXPECT_EQ(MfcReadSector(1, &len, out), 0x05);
  untouched("status");

  reader->Inject(sim::Fault::NoReply);
  EXPECT_EQ(MfcReadBlock(4, out), 160);
  reader->Inject(sim::Fault::BadCheck);
  EXPECT_EQ(MfcReadSector(1, &len, out), 168);
  untouched("link");

  // A status-only reply leaves the request's DLen in the record: nothing came.
  Answer(0x32, 0, Bytes(16, 1));
  Answer(0x35, 0, Bytes(48, 1));
  reader->Inject(sim::Fault::StatusOnly);
  EXPECT_EQ(MfcReadBlock(4, out), 168);
  reader->Inject(sim::Fault::StatusOnly);
  EXPECT_EQ(MfcReadSector(1, &len, out), 168);
  // The third value is the length the reply claims: 48 bytes announced but 16 carried. Copying by
  // the claim would hand out stale record bytes as card data.
  Model().On(0x35, [](const TPortData&, uint64_t) { return sim::Reply{0, Bytes(16, 1), 48}; });
  EXPECT_EQ(MfcReadSector(1, &len, out), 168);
  Model().On(0x32, [](const TPortData&, uint64_t) { return sim::Reply{0, Bytes(4, 1), 16}; });
  EXPECT_EQ(MfcReadBlock(4, out), 168);
  untouched("claims more than it carried");
}

// The caller's buffer holds the sector's data and no more: a reply that
// claims more (a faulty or forged reader) is refused, nothing written.
TEST_F(MifareClassic, SectorReplyLongerThanTheSectorIsRefused) {
  struct Case {
    const char* what;
    uint8_t command;
    uint16_t sector;
    std::size_t replied;
    uint16_t result;
  };
  // The limit depends on the sector asked for, not on the 240-byte buffer: 49 bytes would fit the
  // buffer but are refused for sector 31. 505 data bytes fill a 512-byte frame, more than twice
  // what the caller provides.
  const Case cases[] = {
      {"classic, small sector, whole", 0x35, 31, 48, 0},
      {"classic, small sector, one byte more", 0x35, 31, 49, 168},
      {"classic, big sector, whole", 0x35, 32, 240, 0},
      {"classic, big sector, one byte more", 0x35, 39, 241, 168},
      {"classic, the longest reply a frame holds", 0x35, 39, 505, 168},
      {"plus, small sector, one byte more", 0x46, 0, 49, 168},
      {"plus, big sector, whole", 0x46, 39, 240, 0},
      {"plus, the longest reply a frame holds", 0x46, 33, 505, 168},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer(c.command, 0, Bytes(c.replied, 0x5A));
    // Exactly the header's 240 bytes, in an allocation of their own so that
    // an overrun also shows under the sanitizers (make sanitize).
    std::vector<uint8_t> out(240, 0xEE);
    uint16_t len = 0xBEEF;
    // The command code selects the export, so the Classic and Plus reads are held to the same
    // limit.
    const uint16_t result = c.command == 0x35 ? MfcReadSector(c.sector, &len, out.data())
                                              : MifPlusReadSector(0, 0, 0, c.sector, &len, out.data());
    EXPECT_EQ(result, c.result);
    if (c.result == 0) {
      EXPECT_EQ(len, c.replied);
      EXPECT_EQ(out[c.replied - 1], 0x5A);
    } else {
      EXPECT_EQ(len, 0xBEEF);
      // All 240 bytes must still hold the marker; a refused reply may not be copied even in part.
      EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), 240);
    }
  }
}

TEST_F(MifareClassic, ShortBlockReplyIsPaddedWithZerosNotLeftovers) {
  // The write leaves its block bytes deeper in the record than a short reply reaches.
  Answer(0x33, 0, {});
  const Bytes written(16, 0x77);
  ASSERT_EQ(MfcWriteBlock(4, written.data()), 0);
  Answer(0x32, 0, {1, 2, 3, 4});
  // One byte more than a block, so that padding which runs too far shows in the last byte.
  uint8_t out[17];
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(MfcReadBlock(4, out), 0);
  EXPECT_EQ(Bytes(out, out + 17), (Bytes{1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xEE}));
  Answer(0x35, 0, Bytes(48, 9));
  uint16_t len = 0;
  uint8_t sector[240];
  ASSERT_EQ(MfcReadSector(2, &len, sector), 0);
  EXPECT_EQ(len, 48);
}

TEST_F(MifareClassic, NoKeyStaysInTheRecord) {
  const Bytes key = {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};
  const uint8_t snr[4] = {1, 2, 3, 4};
  // Two keys in a row. In the store request they follow a two-byte header, which puts the second
  // at Data[8] to Data[13].
  Bytes keys = key;
  keys.insert(keys.end(), {0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6});
  // A refusal without data replaces just the record's header, so the key would remain at Data[7]
  // onward unless the export wiped it.
  Answer(0x31, 0x04, {});
  EXPECT_EQ(MfcAuthenticateKey(4, 0x0A, snr, key.data()), 0x04);
  EXPECT_FALSE(RecordHolds(key)) << "refused";
  reader->Inject(sim::Fault::NoReply);
  EXPECT_EQ(MfcAuthenticateKey(4, 0x0A, snr, key.data()), 160);
  EXPECT_FALSE(RecordHolds(key)) << "no reply: the record still held the request";
  // An injected fault lasts for one exchange, so this call gets a normal reply again. Success must
  // clear the keys just as failure does.
  ASSERT_EQ(MfcStoreKeyE2(0, 2, keys.data()), 0);
  EXPECT_FALSE(RecordHolds(Bytes(keys.begin() + 6, keys.end())));
  // A trailer written as a block carries keys too.
  Bytes trailer = key;
  trailer.insert(trailer.end(), {0xFF, 0x07, 0x80, 0x69, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6});
  Answer(0x33, 0, {});
  ASSERT_EQ(MfcWriteBlock(7, trailer.data()), 0);
  EXPECT_FALSE(RecordHolds(key));
}

// The steps build on each other: each authentication sets or ends the session that the following
// reads and writes depend on.
TEST_F(MifareClassic, RoundTripWithASimulatedCard) {
  const Bytes uid = {0x04, 0xA1, 0xB2, 0xC3};
  Field().Add(sim::MifareCard(sim::MifareModel::Classic1k, uid));
  const Bytes transport(6, 0xFF), wrong(6, 0x00);
  uint8_t len = 0;
  uint8_t got[7];
  ASSERT_EQ(ActivateCardA3(&len, got, nullptr, nullptr), 0);

  uint8_t block[16];
  EXPECT_EQ(MfcReadBlock(5, block), sim::kStatusNotAuthenticated);
  EXPECT_EQ(MfcAuthenticateKey(5, sim::kAuthKeyA, uid.data(), wrong.data()), sim::kStatusAuthFailed);
  ASSERT_EQ(MfcAuthenticateKey(5, sim::kAuthKeyA, uid.data(), transport.data()), 0);
  Bytes data(16);
  // The values F0 to FF include the six that are escaped on the line, so the block also tests
  // escaping in both directions.
  for (int i = 0; i < 16; ++i) data[i] = static_cast<uint8_t>(0xF0 + i);
  ASSERT_EQ(MfcWriteBlock(5, data.data()), 0);
  ASSERT_EQ(MfcReadBlock(5, block), 0);
  EXPECT_EQ(Bytes(block, block + 16), data);

  // A new key A for sector 1, then only the new key opens it.
  const Bytes secret = {0x5E, 0xC2, 0xE7, 0x00, 0x01, 0x02};
  // A sector trailer is key A, four access bytes and key B, 6 + 4 + 6 = 16 bytes. Block 7 is the
  // trailer of sector 1, and writing it relies on the session opened with the old key.
  Bytes trailer = secret;
  trailer.insert(trailer.end(), {0xFF, 0x07, 0x80, 0x69, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  ASSERT_EQ(MfcWriteBlock(7, trailer.data()), 0);
  EXPECT_EQ(MfcAuthenticateKey(4, sim::kAuthKeyA, uid.data(), transport.data()), sim::kStatusAuthFailed);
  EXPECT_EQ(MfcReadBlock(5, block), sim::kStatusNotAuthenticated) << "the failed attempt ended the session";
  ASSERT_EQ(MfcAuthenticateKey(4, sim::kAuthKeyA, uid.data(), secret.data()), 0);

  // The sector as a whole: 3 data blocks.
  const Bytes sector(48, 0x3C);
  // Whole-sector calls cover the data blocks and leave out the trailer, so the new key survives
  // this write.
  ASSERT_EQ(MfcWriteSector(1, sector.data()), 0);
  uint8_t out[240];
  uint16_t n = 0;
  ASSERT_EQ(MfcReadSector(1, &n, out), 0);
  EXPECT_EQ(Bytes(out, out + n), sector);
  EXPECT_EQ(MfcReadSector(16, &n, out), sim::kStatusNoAnswer) << "a 1K card ends at sector 15";

  // The reader's key memory.
  ASSERT_EQ(MfcStoreKeyE2(3, 1, secret.data()), 0);
  EXPECT_EQ(MfcAuthentKeyNo(4, sim::kAuthKeyA, uid.data(), 0, 0), sim::kStatusAuthFailed);
  EXPECT_EQ(MfcAuthentKeyNo(4, sim::kAuthKeyA, uid.data(), 3, 0), 0);
}

TEST_F(MifareClassic, FourKCardLargeSectors) {
  const Bytes uid = {0x9A, 0x8B, 0x7C, 0x6D};
  Field().Add(sim::MifareCard(sim::MifareModel::Classic4k, uid));
  uint8_t len = 0;
  uint8_t got[7];
  ASSERT_EQ(ActivateCardA3(&len, got, nullptr, nullptr), 0);
  const Bytes transport(6, 0xFF);
  // Sector 39 starts at block 128 + 16 * 7 = 240. Key B is used here, while the 1K test uses key
  // A.
  ASSERT_EQ(MfcAuthenticateKey(SectorToBlock4k(39), sim::kAuthKeyB, uid.data(), transport.data()), 0);
  Bytes data(240);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i);
  ASSERT_EQ(MfcWriteSector(39, data.data()), 0);
  uint8_t block[16];
  // Block 254 is the fifteenth of its sector, so its data starts at 14 * 16 = 224, which is also
  // the value of that byte in the pattern.
  ASSERT_EQ(MfcReadBlock(254, block), 0);
  EXPECT_EQ(block[0], 224) << "15th block of sector 39";
  EXPECT_EQ(BlockToSector4k(254), 39);
  uint8_t out[240];
  uint16_t n = 0;
  ASSERT_EQ(MfcReadSector(39, &n, out), 0);
  EXPECT_EQ(Bytes(out, out + n), data);
}

// The card typer in Mifare security mode: sector from the sepro record, the
// reader's key 0 with mode 0x0A, the serial from the UID, block 4 x sector.
TEST_F(MifareClassic, TyperSecurityModeSequence) {
  const Bytes uid = {0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  sim::Card card = sim::MifareCard(sim::MifareModel::Classic1k, uid);
  // Block 8 is the first block of sector 2, the sector the reader's record names below.
  card.mifare.blocks[8] = {0xDE, 0xAD, 0xBE, 0xEF, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const sim::ClassicKey siteKey = {0x31, 0x41, 0x59, 0x26, 0x53, 0x58};
  sim::SetClassicKey(card, 2, false, siteKey);
  Field().Add(card);
  // Sector 2 is the second of the four values and comes back as b1 in the cycle.
  ASSERT_EQ(InitReaderSeproData(0, 2, 0, 0), 0);

  // Stops at the first call that fails and returns its result, leaving code unwritten.
  const auto typerCycle = [&](uint8_t* code) -> uint16_t {
    uint8_t b0, b1, b2, b3;
    if (uint16_t r = GetReaderSeproData(&b0, &b1, &b2, &b3)) return r;
    uint8_t len = 0, u[7], e1, e2;
    if (uint16_t r = ActivateCardA3(&len, u, &e1, &e2)) return r;
    // Authentication takes four serial bytes. A 4-byte UID is used whole, and a 7-byte one gives
    // its last four, here 33 44 55 66.
    const uint8_t* snr = len == 4 ? u : u + 3;
    if (uint16_t r = MfcAuthentKeyNo(static_cast<uint16_t>(4 * b1), 10, snr, 0, 0)) return r;
    uint8_t block[16];
    if (uint16_t r = MfcReadBlock(static_cast<uint16_t>(4 * b1), block)) return r;
    std::memcpy(code, block, 4);
    return 0;
  };
  uint8_t code[4] = {};
  EXPECT_EQ(typerCycle(code), sim::kStatusAuthFailed) << "the reader's key 0 is still the transport key";
  // Storing the site key in slot 0 is the sole change between the two cycles, so it alone accounts
  // for the second one succeeding.
  ASSERT_EQ(MfcStoreKeyE2(0, 1, siteKey.data()), 0);
  ASSERT_EQ(typerCycle(code), 0);
  EXPECT_EQ(Bytes(code, code + 4), (Bytes{0xDE, 0xAD, 0xBE, 0xEF}));
}

}  // namespace
