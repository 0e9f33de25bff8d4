/*
 * Exercises the exports that list, open and time readers, through a ReaderLibrary installed over a
 * simulated bus. The library reads a clock that steps on every read, so the time between two
 * stamps is an exact number rather than a range. Result codes, text lengths and the rule that some
 * calls leave the stamps alone are checked through the same C interface a host program uses.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>

#include "ReaderLibrary.h"
#include "SimBus.h"
#include "zxd25.h"

namespace {

// The exports' parameter and result widths are part of the interface.
static_assert(std::is_same_v<decltype(&Enumerate), uint16_t (*)()>);
static_assert(std::is_same_v<decltype(&GetFirstReader), uint16_t (*)(char*, uint16_t)>);
static_assert(std::is_same_v<decltype(&GetNextReader), uint16_t (*)(char*, uint16_t)>);
static_assert(std::is_same_v<decltype(&ReaderOpened), uint16_t (*)(int16_t)>);
static_assert(std::is_same_v<decltype(&GetReaderSerial), uint16_t (*)(int16_t, uint32_t*)>);
static_assert(std::is_same_v<decltype(&GetReaderSerialStr), uint16_t (*)(int16_t, char*)>);
static_assert(std::is_same_v<decltype(&OpenByNum), uint16_t (*)(int16_t)>);
static_assert(std::is_same_v<decltype(&CloseByNum), uint16_t (*)(int16_t)>);
static_assert(std::is_same_v<decltype(&HostGetExecutionTime), uint16_t (*)(uint32_t*)>);
static_assert(std::is_same_v<decltype(&HostTransTmrStart), uint16_t (*)()>);
static_assert(std::is_same_v<decltype(&HostTransTmrStop), uint16_t (*)(uint32_t*)>);
static_assert(std::is_same_v<decltype(&Dummy), uint16_t (*)()>);

// A tick counter that moves a fixed step each time it is read.
class SteppingClock final : public Clock {
 public:
  // Moves before it returns, so the first read gives 1007. An export stamped at its start and end
  // therefore measures one step.
  uint32_t TickCount() override { return now += step; }
  void Sleep(uint32_t ms) override { now += ms; }
  uint32_t now = 1000;
  uint32_t step = 7;
};

class ListExportsTest : public testing::Test {
 protected:
  // The bus runs on simTime and the library on clock, so simulated device time never leaks into
  // the measured values. The order of these members matters: bus and lib hold references to those
  // declared before them.
  SteppingClock clock;
  sim::VirtualClock simTime;
  sim::SimBus bus{simTime};
  ReaderLibrary lib{bus, clock};

  void SetUp() override { InstallReaderLibrary(&lib); }
  void TearDown() override { InstallReaderLibrary(nullptr); }
  void AddReaders() {
    // The 70-character description is longer than the 64-byte limit used below, so that truncation
    // shows.
    bus.Add({0x0403, 0xE3B5, "", "", std::string(70, 'R'), "\xE3\xB5\x05\x0C\x41\x11\x13\x46", false, false,
             false, true});
  }
};

TEST_F(ListExportsTest, FreshLibraryTouchesNoDevice) {
  AddReaders();
  uint32_t elapsed = 99;
  EXPECT_EQ(HostGetExecutionTime(&elapsed), 0);
  EXPECT_EQ(elapsed, 0u) << "before any stamped export";
  EXPECT_EQ(OpenByNum(0), 167) << "before Enumerate";
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(ListExportsTest, StampedExportsReportTheirTimeAndReaderOpenedTakesNone) {
  AddReaders();
  EXPECT_EQ(Enumerate(), 1);
  uint32_t elapsed = 0;
  HostGetExecutionTime(&elapsed);
  EXPECT_EQ(elapsed, 7u);
  // A new step tells old stamps from new ones: 7 still means Enumerate's time, 30 means a later
  // call stamped again.
  clock.step = 30;
  EXPECT_EQ(ReaderOpened(0), 0);
  HostGetExecutionTime(&elapsed);
  EXPECT_EQ(elapsed, 7u) << "ReaderOpened leaves both stamps";
  EXPECT_EQ(OpenByNum(5), 167);
  HostGetExecutionTime(&elapsed);
  EXPECT_EQ(elapsed, 30u) << "stamped on the failing path too";
  EXPECT_EQ(Dummy(), 0);
  HostGetExecutionTime(&elapsed);
  EXPECT_EQ(elapsed, 30u);
}

TEST_F(ListExportsTest, TransactionTimer) {
  uint32_t elapsed = 0;
  clock.now = 0xFFFFFFF0u - clock.step;  // next read: -16 as signed
  EXPECT_EQ(HostTransTmrStop(&elapsed), 0);
  EXPECT_EQ(elapsed, 16u) << "without a start: |tick as signed 32-bit|";
  EXPECT_EQ(HostTransTmrStart(), 0);
  // The start read gives 0xFFFFFFF7 and the stop read 0x3E6, so the counter wraps in between. The
  // unsigned difference is still 1000 + 7.
  clock.now += 1000;
  EXPECT_EQ(HostTransTmrStop(&elapsed), 0);
  EXPECT_EQ(elapsed, 1007u);
  EXPECT_EQ(HostGetExecutionTime(nullptr), 168);
}

TEST_F(ListExportsTest, FirstReaderTextAsTheTyperReadsIt) {
  AddReaders();
  ASSERT_EQ(Enumerate(), 1);
  char buf[80];
  std::memset(buf, 0x7F, sizeof buf);
  // The limit includes the terminating zero: 63 characters are kept and buf[64] stays untouched.
  EXPECT_EQ(GetFirstReader(buf, 64), 0);
  EXPECT_EQ(std::strlen(buf), 63u);
  EXPECT_EQ(buf[64], 0x7F);
  std::memset(buf, 0x7F, sizeof buf);
  // The end of the list is reported even with an unusable length, while the same length on an
  // existing reader gives 0 and writes nothing.
  EXPECT_EQ(GetNextReader(buf, 0x8000), 167) << "past the only reader";
  EXPECT_EQ(GetFirstReader(buf, 0x8000), 0) << "maxlen 32768 counts as negative";
  EXPECT_EQ(buf[0], 0x7F);
  char serstr[48];
  EXPECT_EQ(GetReaderSerialStr(0, serstr), 0);
  EXPECT_STREQ(serstr, "815-12-0235");
  EXPECT_EQ(OpenByNum(0), 0);
  EXPECT_EQ(ReaderOpened(0), 1);
  EXPECT_EQ(OpenByNum(0), 162);
  EXPECT_EQ(CloseByNum(0), 0);
  EXPECT_EQ(ReaderOpened(0), 0);
}

}  // namespace
