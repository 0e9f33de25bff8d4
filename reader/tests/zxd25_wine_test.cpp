// Under Wine: the real ZXD25.dll, loaded by this program through its import
// library, drives the ftd2xx.dll double serving sim/scenarios/demo.scn (two
// readers, a cable of another kind, a reader held by another program).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "zxd25.h"

namespace {

// Has to be the first test to run in the process: the reader list and time stamps are shared, and
// the opening checks need both as they are after loading.
TEST(Zxd25Dll, ListsOpensAndClosesThroughTheExports) {
  uint32_t elapsed = 1;
  EXPECT_EQ(HostGetExecutionTime(&elapsed), 0);
  EXPECT_EQ(elapsed, 0u) << "nothing stamped at load";
  EXPECT_EQ(OpenByNum(0), ZXD25_E_NO_READER) << "before Enumerate";

  // The other cable and the reader held elsewhere are not counted.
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
  // The refused second open leaves no reader current, but closing goes by number and still works.
  EXPECT_EQ(OpenByNum(1), ZXD25_E_ALREADY_OPEN);
  EXPECT_EQ(CloseByNum(1), 0);
  EXPECT_EQ(ReaderOpened(1), 0);
  EXPECT_EQ(CloseByNum(7), ZXD25_E_NO_READER);
  // With a filled list an unknown number counts as not open; only an empty list gives 167.
  EXPECT_EQ(ReaderOpened(7), 0);
}

TEST(Zxd25Dll, TimersAndDummy) {
  EXPECT_EQ(Dummy(), 0);
  EXPECT_EQ(HostTransTmrStart(), 0);
  // Starts above the limit checked below, so a value left unwritten would fail.
  uint32_t elapsed = 12345;
  EXPECT_EQ(HostTransTmrStop(&elapsed), 0);
  EXPECT_LT(elapsed, 1000u);
}

}  // namespace

namespace {

TEST(Zxd25Dll, ReadsTheSimulatedCards) {
  // Closes any open reader and lists afresh, so earlier tests have no effect here.
  ASSERT_EQ(Enumerate(), 2);
  ASSERT_EQ(OpenByNum(0), 0);
  ASSERT_EQ(RfFieldControl(2), 0);
  // A uidlen of 0 sends zeros instead of asking for a particular UID.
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
  // No HID card answers, and the length of 5 left by the EM read must drop to 0.
  EXPECT_NE(ReadCardHid(&len, code), 0);
  EXPECT_EQ(len, 0);
  uint32_t ms = 999;
  HostGetExecutionTime(&ms);
  EXPECT_LT(ms, 500u);
  EXPECT_EQ(CloseByNum(1), 0);
}

}  // namespace
