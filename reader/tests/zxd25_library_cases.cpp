// The library as an integrator's program meets it, through its exports only,
// over the driver double serving sim/scenarios/demo.scn (two readers, a cable
// of another kind, a reader held by another program). The cases run twice:
// - under Wine (and in the 32-bit runner) as zxd25_wine_test, the real
//   ZXD25.dll loaded through its import library over the ftd2xx.dll double;
// - natively in zxd25_so_test, which includes this file: libzxd25.so loaded
//   with dlopen over the libftd2xx.so double.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zxd25.h"

namespace {

TEST(Zxd25Dll, ListsOpensAndClosesThroughTheExports) {
  uint32_t elapsed = 1;
  EXPECT_EQ(HostGetExecutionTime(&elapsed), 0);
  EXPECT_EQ(elapsed, 0u) << "nothing stamped at load";
  EXPECT_EQ(OpenByNum(0), ZXD25_E_NO_READER) << "before Enumerate";

  ASSERT_EQ(Enumerate(), 2);
  char text[64];
  ASSERT_EQ(GetFirstReader(text, sizeof text), 0);
  EXPECT_STREQ(text, "ZX-D25 Reader (815-12-0235)");
  ASSERT_EQ(GetNextReader(text, sizeof text), 0);
  EXPECT_STREQ(text, "ZX-D25 Reader (841-13-2345)");
  EXPECT_EQ(GetNextReader(text, sizeof text), ZXD25_E_NO_READER);

  uint32_t serial = 0;
  EXPECT_EQ(GetReaderSerial(1, &serial), 0);
  EXPECT_EQ(serial, 841132345u);
  char serstr[48];
  EXPECT_EQ(GetReaderSerialStr(0, serstr), 0);
  EXPECT_STREQ(serstr, "815-12-0235");

  EXPECT_EQ(ReaderOpened(1), 0);
  ASSERT_EQ(OpenByNum(1), 0);
  EXPECT_EQ(ReaderOpened(1), 1);
  EXPECT_EQ(OpenByNum(1), ZXD25_E_ALREADY_OPEN);
  EXPECT_EQ(CloseByNum(1), 0);
  EXPECT_EQ(ReaderOpened(1), 0);
  EXPECT_EQ(CloseByNum(7), ZXD25_E_NO_READER);
  EXPECT_EQ(ReaderOpened(7), 0);
}

TEST(Zxd25Dll, TimersAndDummy) {
  EXPECT_EQ(Dummy(), 0);
  EXPECT_EQ(HostTransTmrStart(), 0);
  uint32_t elapsed = 12345;
  EXPECT_EQ(HostTransTmrStop(&elapsed), 0);
  EXPECT_LT(elapsed, 1000u);
}

}  // namespace

namespace {

TEST(Zxd25Dll, ReadsTheSimulatedCards) {
  ASSERT_EQ(Enumerate(), 2);
  ASSERT_EQ(OpenByNum(0), 0);
  ASSERT_EQ(RfFieldControl(2), 0);
  uint8_t uidlen = 0, sak = 0, atqa = 0;
  uint8_t uid[7] = {};
  ASSERT_EQ(ActivateCardA3(&uidlen, uid, &sak, &atqa), 0);
  EXPECT_EQ(uidlen, 4);
  const uint8_t expect[] = {0x04, 0xA1, 0xB2, 0xC3};
  EXPECT_EQ(0, memcmp(uid, expect, 4));
  EXPECT_EQ(sak, 0x08);
  EXPECT_EQ(BeepBlink(1, 1, 10), 0);
  EXPECT_EQ(CloseByNum(0), 0);

  ASSERT_EQ(OpenByNum(1), 0);
  ASSERT_EQ(RfFieldControl(0), 0);
  uint16_t len = 0;
  uint8_t code[8] = {};
  ASSERT_EQ(ReadCardEM(&len, code), 0);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(code[4], 0x89);
  EXPECT_NE(ReadCardHid(&len, code), 0);
  EXPECT_EQ(len, 0);
  uint32_t ms = 999;
  HostGetExecutionTime(&ms);
  EXPECT_LT(ms, 500u);
  EXPECT_EQ(CloseByNum(1), 0);
}

}  // namespace

namespace {

// The Classic 1K card of reader 0: block 4 holds a card number, sector 2 is
// locked with key A0 .. A5.
TEST(Zxd25Dll, MifareClassicRoundTrip) {
  ASSERT_EQ(Enumerate(), 2);
  ASSERT_EQ(OpenByNum(0), 0);
  ASSERT_EQ(RfFieldControl(2), 0);
  uint8_t uidlen = 0;
  uint8_t uid[7] = {};
  ASSERT_EQ(ActivateCardA3(&uidlen, uid, nullptr, nullptr), 0);
  ASSERT_EQ(uidlen, 4);

  const uint8_t transport[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const uint8_t sectorKey[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  uint8_t block[16] = {};
  EXPECT_NE(MfcAuthenticateKey(4, 0x0A, uid, sectorKey), 0) << "wrong key for sector 1";
  EXPECT_NE(MfcReadBlock(4, block), 0) << "not authenticated";
  ASSERT_EQ(MfcAuthenticateKey(4, 0x0A, uid, transport), 0);
  ASSERT_EQ(MfcReadBlock(4, block), 0);
  const uint8_t number[4] = {0x00, 0x12, 0xD6, 0x87};
  EXPECT_EQ(0, memcmp(block, number, 4));

  uint8_t written[16];
  for (int i = 0; i < 16; ++i) written[i] = static_cast<uint8_t>(0xF0 + i);
  ASSERT_EQ(MfcWriteBlock(5, written), 0);
  ASSERT_EQ(MfcReadBlock(5, block), 0);
  EXPECT_EQ(0, memcmp(block, written, 16));

  // Sector 2 through the reader's key memory.
  EXPECT_EQ(BlockToSector4k(8), 2);
  EXPECT_NE(MfcAuthentKeyNo(SectorToBlock4k(2), 0x0A, uid, 1, 0), 0);
  ASSERT_EQ(MfcStoreKeyE2(1, 1, sectorKey), 0);
  ASSERT_EQ(MfcAuthentKeyNo(SectorToBlock4k(2), 0x0A, uid, 1, 0), 0);
  uint8_t sector[240] = {};
  uint16_t len = 0;
  ASSERT_EQ(MfcReadSector(2, &len, sector), 0);
  EXPECT_EQ(len, 48);
  EXPECT_EQ(0, memcmp(sector, "ZX-D25 demo card", 16));
  EXPECT_EQ(MfcReadSector(40, &len, sector), ZXD25_E_OUT_OF_RANGE);
  EXPECT_EQ(CloseByNum(0), 0);
}

// The fresh Plus card beside it: personalise, then work at security level 3.
TEST(Zxd25Dll, MifarePlusRoundTrip) {
  ASSERT_EQ(Enumerate(), 2);
  ASSERT_EQ(OpenByNum(0), 0);
  ASSERT_EQ(RfFieldControl(2), 0);
  uint8_t uidlen = 7;
  uint8_t uid[7] = {0x04, 0x5A, 0x6B, 0x7C, 0x8D, 0x9E, 0xAF};
  ASSERT_EQ(ActivateCardA3(&uidlen, uid, nullptr, nullptr), 0) << "asked for by its UID";

  uint8_t key[16], data[48], back[48];
  for (int i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(0x10 + i);
  for (int i = 0; i < 48; ++i) data[i] = static_cast<uint8_t>(i * 5);
  ASSERT_EQ(WritePerso(0x4002, key), 0);  // sector 1, key A
  ASSERT_EQ(WritePerso(4, data), 0);
  ASSERT_EQ(CommitPerso(), 0);
  EXPECT_NE(WritePerso(5, data), 0) << "personalisation is over";

  ASSERT_EQ(WriteAesKeyToEe(2, 0, key), 0);
  ASSERT_EQ(MifPlusAuthSl3(0, 0x4002, 2), 0);
  ASSERT_EQ(MifPlusReadBlocks(0, 0, 0, 4, 1, back), 0);
  EXPECT_EQ(0, memcmp(back, data, 16));
  ASSERT_EQ(MifPlusWriteBlocks(0, 0, 5, 2, data + 16), 0);
  ASSERT_EQ(MifPlusReadBlocks(0, 0, 0, 4, 3, back), 0);
  EXPECT_EQ(0, memcmp(back, data, 48));
  EXPECT_EQ(MifPlusReadBlocks(0, 0, 0, 4, 4, back), ZXD25_E_OUT_OF_RANGE);

  uint8_t wrong[16] = {};
  EXPECT_NE(MifPlusAuthSl3Key(0, 0x4002, wrong), 0);
  EXPECT_NE(MifPlusReadBlocks(0, 0, 0, 4, 1, back), 0) << "the failed attempt ended the session";
  EXPECT_EQ(CloseByNum(0), 0);
}

}  // namespace
