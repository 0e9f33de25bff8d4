#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "D2xxSpy.h"
#include "ReaderList.h"
#include "SimBus.h"

namespace {

const std::string kSerA = "\xE3\xB5\x05\x0C\x41\x11\x13\x46";  // 815-12-0235
const std::string kSerB = "\xE3\xB6\x01\x8C\x41\x12\x34\x56";  // 841-13-2345
const std::string kSerC = "\xE3\xB5\x02\x05\x41\x11\x22\x33";  // 812-05-0122

class ReaderListTest : public testing::Test {
 protected:
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  sim::D2xxSpy spy{bus, clock};
  TInterfList list{spy, clock};

  sim::SimDevice& Add(uint16_t vid, uint16_t pid, const std::string& serial,
                      const std::string& desc = "ZX-D25") {
    return bus.Add({vid, pid, "ZX", "", desc, serial, false, false, false, sim::IsReaderIdentity(vid, pid)});
  }
  std::string First(int16_t maxlen = 64) {
    char buf[256] = {};
    EXPECT_EQ(list.RGetFirst(reinterpret_cast<uint8_t*>(buf), maxlen), 0);
    return buf;
  }
};

TEST_F(ReaderListTest, ListsOnlyOurReadersThatCanBeOpenedAndRead) {
  Add(0x0403, 0xE3B5, kSerA, "Reader A");
  Add(0x0403, 0x6001, "CABLE001", "Cable");  // another product
  Add(0x1234, 0xE3B5, kSerC, "Impostor");    // another vendor
  Add(0x0403, 0xE3B6, kSerC, "Held").Config().held = true;
  Add(0x0403, 0xE3B6, kSerC, "Unreadable").Config().eeReadFails = true;
  Add(0x0403, 0xE3B6, kSerB, "Reader B");

  EXPECT_EQ(list.Enumerate(), 2);
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Strings(0), "Reader A (815-12-0235)");
  EXPECT_EQ(list.Strings(1), "Reader B (841-13-2345)");
  EXPECT_EQ(list.Objects(1)->FPID, 0xE3B6);
  EXPECT_EQ(list.Objects(1)->FSerial, 841132345u);
  EXPECT_EQ(list.Objects(1)->FSerialStr, kSerB);
  EXPECT_FALSE(list.Objects(0)->FOpened);
  EXPECT_EQ(bus.OpenHandles(), 0) << "every device opened for listing is closed again";
  EXPECT_EQ(list.FNumber, -1);
}

TEST_F(ReaderListTest, NothingToListGivesZeroAnd167) {
  struct Case {
    const char* what;
    bool listFails;
    bool foreignOnly;
  };
  for (const Case c : {Case{"empty bus", false, false}, Case{"driver cannot count", true, false},
                       Case{"foreign devices only", false, true}}) {
    sim::SimBus b(clock);
    if (c.foreignOnly) b.Add({0x0403, 0x6001, "", "", "Cable", "X", false, false, false, false});
    b.listFails = c.listFails;
    TInterfList l(b, clock);
    EXPECT_EQ(l.Enumerate(), 0) << c.what;
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(l.RGetFirst(reinterpret_cast<uint8_t*>(buf), sizeof buf), 167) << c.what;
    EXPECT_STREQ(buf, "xxxxxxx") << c.what;
  }
}

TEST_F(ReaderListTest, EnumerateClosesOpenReadersAndListsThemClosed) {
  Add(0x0403, 0xE3B5, kSerA);
  Add(0x0403, 0xE3B6, kSerB);
  ASSERT_EQ(list.Enumerate(), 2);
  ASSERT_EQ(list.OpenByNum(1), 0);
  EXPECT_EQ(bus.OpenHandles(), 1);
  EXPECT_EQ(list.Enumerate(), 2);
  EXPECT_EQ(bus.OpenHandles(), 0);
  EXPECT_EQ(list.GetState(1), 0);
  EXPECT_EQ(list.FNumber, 1) << "Enumerate leaves the current number alone";
}

TEST_F(ReaderListTest, TextsAreCutToMaxlenAndAlwaysTerminated) {
  struct Case {
    std::size_t textLen;
    int16_t maxlen;
    std::size_t copied;  // characters before the 0 byte; npos: nothing written
  };
  const std::size_t kNone = std::string::npos;
  const Case cases[] = {
      {70, 64, 63},   {63, 64, 63},    {62, 64, 62},           {20, 1, 0},
      {20, 0, kNone}, {20, -1, kNone}, {20, INT16_MIN, kNone},
  };
  for (const Case& c : cases) {
    sim::SimBus b(clock);
    // Display text = description + " (815-12-0235)", 14 characters of suffix.
    const std::string desc(c.textLen - 14, 'D');
    b.Add({0x0403, 0xE3B5, "", "", desc, kSerA, false, false, false, true});
    TInterfList l(b, clock);
    ASSERT_EQ(l.Enumerate(), 1);
    ASSERT_EQ(l.Strings(0).size(), c.textLen);
    uint8_t buf[128];
    std::memset(buf, 0xCC, sizeof buf);
    EXPECT_EQ(l.RGetFirst(buf, c.maxlen), 0);
    EXPECT_EQ(l.FNumber, 0);
    if (c.copied == kNone) {
      EXPECT_EQ(buf[0], 0xCC) << "maxlen " << c.maxlen;
      continue;
    }
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(buf)), c.copied) << "maxlen " << c.maxlen;
    EXPECT_EQ(0, std::memcmp(buf, l.Strings(0).data(), c.copied));
    for (int i = static_cast<int>(c.copied); i < c.maxlen; ++i) EXPECT_EQ(buf[i], 0) << "zero-filled";
    EXPECT_EQ(buf[c.maxlen], 0xCC) << "nothing past maxlen";
  }
}

TEST_F(ReaderListTest, CurrentReaderMovesAsTheOperationsSay) {
  Add(0x0403, 0xE3B5, kSerA);
  Add(0x0403, 0xE3B6, kSerB);
  ASSERT_EQ(list.Enumerate(), 2);
  uint8_t buf[64];
  uint16_t type = 0;
  EXPECT_EQ(list.RGetNext(buf, 64), 0) << "from -1 the first call gives entry 0";
  EXPECT_EQ(list.FNumber, 0);
  EXPECT_EQ(list.RGetNext(buf, 64), 0);
  EXPECT_EQ(list.FNumber, 1);
  EXPECT_EQ(list.RGetNext(buf, 64), 167);
  EXPECT_EQ(list.RGetNext(buf, 64), 167);
  EXPECT_EQ(list.FNumber, 3) << "past the end, one further each call";
  EXPECT_EQ(list.RGetFirst(buf, 64), 0);
  EXPECT_EQ(list.FNumber, 0);
  EXPECT_EQ(list.GetReaderType(1, &type), 0);
  EXPECT_EQ(type, 0xE3B6);
  EXPECT_EQ(list.FNumber, 0) << "GetReaderType leaves it";
  EXPECT_EQ(list.OpenByNum(1), 0);
  EXPECT_EQ(list.FNumber, 1);
  EXPECT_EQ(list.OpenByNum(1), 162);
  EXPECT_EQ(list.FNumber, -1) << "already open: no reader current";
  EXPECT_EQ(list.GetState(1), 1) << "and it stays open";
  EXPECT_EQ(list.CloseByNum(0), 0) << "closing a reader never opened";
  EXPECT_EQ(list.FNumber, -1);
  EXPECT_EQ(list.CloseByNum(2), 167);
  EXPECT_EQ(list.GetState(1), 1);
  EXPECT_EQ(list.CloseByNum(1), 0);
  EXPECT_EQ(list.GetState(1), 0);
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(ReaderListTest, OpenConfiguresTheLineAndFailsCleanly) {
  Add(0x0403, 0xE3B5, kSerA);
  Add(0x0403, 0xE3B6, kSerB);
  ASSERT_EQ(list.Enumerate(), 2);
  spy.Clear();
  ASSERT_EQ(list.OpenByNum(0), 0);
  // The Windows driver has no product-id selection: the call is refused and
  // changes nothing. The site's timer of 16 ms is kept as it is.
  EXPECT_EQ(spy.Trace(),
            "SetVidPid(1027,58293) OpenEx(1) SetBaudRate(115200) SetDataCharacteristics(8,0,0) "
            "SetFlowControl(0,0,0) SetTimeouts(5,0) SetChars(254,1,0,0) GetLatencyTimer");
  EXPECT_TRUE(bus.Line(0).eventEnabled);
  EXPECT_EQ(bus.Line(0).eventChar, 0xFE);
  EXPECT_NE(list.Objects(0)->FHandle, nullptr);

  // Another program grabs reader 1 after it was listed.
  bus.Device(1).Config().held = true;
  EXPECT_EQ(list.OpenByNum(1), 166);
  EXPECT_EQ(list.Objects(1)->FHandle, nullptr);
  EXPECT_FALSE(list.Objects(1)->FOpened);
  EXPECT_EQ(list.FNumber, -1);
  for (int32_t bad : {-1, 2, 32767, INT32_MIN}) EXPECT_EQ(list.OpenByNum(bad), 167) << bad;
}

// The Linux driver lists FTDI's own product ids and one custom pair: a
// reader of each of our ids is found by a listing of its own, merged into one
// list, and opened after its id is selected again.
TEST_F(ReaderListTest, LinuxDriverListsEachReaderIdInItsOwnListing) {
  bus.linuxDriver = true;
  Add(0x0403, 0xE3B6, kSerB, "Reader B");
  Add(0x0403, 0x6001, "CABLE001", "Cable");
  Add(0x0403, 0xE3B5, kSerA, "Reader A");
  ASSERT_EQ(list.Enumerate(), 2);
  EXPECT_EQ(list.Strings(0), "Reader A (815-12-0235)") << "0xE3B5's listing comes first";
  EXPECT_EQ(list.Strings(1), "Reader B (841-13-2345)");
  EXPECT_EQ(bus.OpenHandles(), 0);
  // The driver was left selecting 0xE3B6: opening reader A selects 0xE3B5 again.
  for (int32_t num : {0, 1}) {
    EXPECT_EQ(list.OpenByNum(num), 0) << num;
    EXPECT_EQ(list.GetState(num), 1) << num;
  }
  EXPECT_EQ(list.Enumerate(), 2) << "listing again closes both and finds both";
}

TEST_F(ReaderListTest, LinuxDriverWithoutTheSelectionListsNoReader) {
  // What the library found before it selected our ids: FTDI's cable only,
  // which is no reader.
  bus.linuxDriver = true;
  Add(0x0403, 0xE3B5, kSerA);
  Add(0x0403, 0x6001, "CABLE001", "Cable");
  uint32_t count = 0;
  ASSERT_EQ(bus.ListDevices(&count), FT_OK);
  EXPECT_EQ(count, 1u) << "only FTDI's own id";
  FT_HANDLE h = nullptr;
  EXPECT_EQ(bus.OpenEx(kSerA.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
  ASSERT_EQ(bus.SetVidPid(0x0403, 0xE3B6), FT_OK);
  ASSERT_EQ(bus.SetVidPid(0x0403, 0xE3B5), FT_OK);
  ASSERT_EQ(bus.ListDevices(&count), FT_OK);
  EXPECT_EQ(count, 2u) << "the last pair set counts";
  ASSERT_EQ(bus.SetVidPid(0x0403, 0xE3B6), FT_OK);
  EXPECT_EQ(bus.OpenEx(kSerA.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
}

// A driver that takes the product-id selection but lists every device
// anyway: each listing finds only its own id's readers, so none comes twice.
class SelectsButListsAll final : public D2xxApi {
 public:
  explicit SelectsButListsAll(D2xxApi& bus) : bus_(bus) {}
  FT_STATUS ListDevices(uint32_t* c) override { return bus_.ListDevices(c); }
  FT_STATUS Open(int i, FT_HANDLE* h) override { return bus_.Open(i, h); }
  FT_STATUS OpenEx(const char* a, uint32_t f, FT_HANDLE* h) override { return bus_.OpenEx(a, f, h); }
  FT_STATUS Close(FT_HANDLE h) override { return bus_.Close(h); }
  FT_STATUS SetBaudRate(FT_HANDLE, uint32_t) override { return FT_OK; }
  FT_STATUS SetDataCharacteristics(FT_HANDLE, uint8_t, uint8_t, uint8_t) override { return FT_OK; }
  FT_STATUS SetFlowControl(FT_HANDLE, uint16_t, uint8_t, uint8_t) override { return FT_OK; }
  FT_STATUS SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return FT_OK; }
  FT_STATUS Purge(FT_HANDLE, uint32_t) override { return FT_OK; }
  FT_STATUS Write(FT_HANDLE, const void*, uint32_t, uint32_t*) override { return FT_IO_ERROR; }
  FT_STATUS GetQueueStatus(FT_HANDLE, uint32_t*) override { return FT_IO_ERROR; }
  FT_STATUS Read(FT_HANDLE, void*, uint32_t, uint32_t*) override { return FT_IO_ERROR; }
  FT_STATUS EeRead(FT_HANDLE h, FT_PROGRAM_DATA* d) override { return bus_.EeRead(h, d); }
  FT_STATUS EeProgram(FT_HANDLE h, FT_PROGRAM_DATA* d) override { return bus_.EeProgram(h, d); }
  FT_STATUS SetVidPid(uint32_t, uint32_t) override { return FT_OK; }

 private:
  D2xxApi& bus_;
};

TEST_F(ReaderListTest, ADriverThatListsEveryIdEachTimeGivesEachReaderOnce) {
  Add(0x0403, 0xE3B6, kSerB, "Reader B");
  Add(0x0403, 0x6001, "CABLE001", "Cable");
  Add(0x0403, 0xE3B5, kSerA, "Reader A");
  SelectsButListsAll driver{bus};
  TInterfList l{driver, clock};
  ASSERT_EQ(l.Enumerate(), 2);
  EXPECT_EQ(l.Strings(0), "Reader A (815-12-0235)");
  EXPECT_EQ(l.Strings(1), "Reader B (841-13-2345)");
}

// A site may set the bridge's latency timer anywhere from 1 to 255 ms; the
// library caps it at the driver's default and keeps a lower one.
TEST_F(ReaderListTest, OpenCapsTheLatencyTimerAndKeepsALowerOne) {
  struct Case {
    uint8_t site;
    uint8_t after;
    bool set;
  };
  for (const Case c : {Case{1, 1, false}, Case{2, 2, false}, Case{16, 16, false}, Case{17, 16, true},
                       Case{32, 16, true}, Case{255, 16, true}}) {
    sim::VirtualClock clk;
    sim::SimBus b{clk};
    TInterfList l{b, clk};
    sim::DeviceConfig d{0x0403, 0xE3B5, "ZX", "", "ZX-D25", kSerA, false, false, false, true};
    d.latencyTimerMs = c.site;
    b.Add(d);
    ASSERT_EQ(l.Enumerate(), 1);
    ASSERT_EQ(l.OpenByNum(0), 0);
    uint8_t now = 0;
    ASSERT_EQ(b.GetLatencyTimer(l.Objects(0)->FHandle, &now), FT_OK);
    EXPECT_EQ(now, c.after) << int{c.site};
    EXPECT_EQ(b.Line(0).latencySets, c.set ? 1 : 0) << int{c.site};
    l.CloseByNum(0);
  }
}

TEST_F(ReaderListTest, StateSerialAndTypeQueries) {
  char serstr[48];
  uint32_t ser = 0;
  uint16_t type = 0;
  list.FNumber = 5;
  EXPECT_EQ(list.GetState(0), 167);
  EXPECT_EQ(list.FNumber, -1) << "an empty-list answer clears the current reader";
  EXPECT_EQ(list.GetReaderSerial(0, &ser), 167);
  EXPECT_EQ(list.GetReaderSerialStr(0, serstr), 167);
  EXPECT_EQ(list.GetReaderType(0, &type), 167);

  Add(0x0403, 0xE3B5, "\xE3\xB5\xFF\x7F\x41\xAA\xAA\xAA");  // 1067-26-9999
  ASSERT_EQ(list.Enumerate(), 1);
  EXPECT_EQ(list.GetState(1), 0) << "no such reader in a non-empty list";
  EXPECT_EQ(list.GetReaderSerial(1, &ser), 167);
  EXPECT_EQ(list.GetReaderSerial(0, &ser), 0);
  EXPECT_EQ(ser, 1067269999u);
  std::memset(serstr, 0xCC, sizeof serstr);
  EXPECT_EQ(list.GetReaderSerialStr(0, serstr), 0);
  EXPECT_STREQ(serstr, "1067-26-9999");
  EXPECT_EQ(static_cast<uint8_t>(serstr[13]), 0xCC) << "text and one 0 byte only";
  EXPECT_EQ(list.GetReaderSerial(0, nullptr), 168);
}

TEST_F(ReaderListTest, ReadTimeoutAcceptsOnly50To1000) {
  EXPECT_EQ(list.ReadTimeout(), 500);
  for (int32_t v : {49, 1001, 0, -5}) {
    list.SetReadTimeout(v);
    EXPECT_EQ(list.ReadTimeout(), 500) << v;
  }
  list.SetReadTimeout(50);
  EXPECT_EQ(list.ReadTimeout(), 50);
  list.SetReadTimeout(1000);
  EXPECT_EQ(list.ReadTimeout(), 1000);
}

}  // namespace
