#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "D2xxSpy.h"
#include "EepromRecord.h"
#include "SimBus.h"

namespace {

class SimBusTest : public testing::Test {
 protected:
  sim::VirtualClock clock;
  sim::SimBus bus{clock};

  void SetUp() override {
    bus.Add({0x0403, 0xE3B5, "ZX", "ZX", "ZX-D25 Reader", "\xE3\xB5\x05\x0C\x41\x11\x13\x46", false, false,
             false, true});
    bus.Add({0x0403, 0x6001, "Other", "", "Cable", "A1B2C3D4", false, false, false, false});
    bus.Add({0x0403, 0xE3B6, "ZX", "", "Busy", "\xE3\xB6\x01\x8C\x41\x12\x34\x56", true, false, false, true});
  }
};

TEST_F(SimBusTest, ListsOpensAndReadsIdentities) {
  uint32_t n = 0;
  ASSERT_EQ(bus.ListDevices(&n), FT_OK);
  EXPECT_EQ(n, 3u);
  FT_HANDLE h = nullptr;
  ASSERT_EQ(bus.Open(0, &h), FT_OK);
  EepromRecord ee;
  ee.SetHeader();
  ASSERT_EQ(bus.EeRead(h, &ee.data), FT_OK);
  EXPECT_EQ(ee.data.VendorId, 0x0403);
  EXPECT_EQ(ee.data.ProductId, 0xE3B5);
  EXPECT_EQ(ee.Description(), "ZX-D25 Reader");
  EXPECT_EQ(ee.SerialNumber(), "\xE3\xB5\x05\x0C\x41\x11\x13\x46");
  EXPECT_EQ(bus.Open(0, &h), FT_DEVICE_NOT_OPENED) << "already open";
  EXPECT_EQ(bus.Close(h), FT_OK);
  EXPECT_EQ(bus.Close(h), FT_INVALID_HANDLE) << "a closed handle is dead";
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(SimBusTest, HeldDeviceAndFailingEepromAndBadHeaders) {
  FT_HANDLE h = nullptr;
  EXPECT_NE(bus.Open(2, &h), FT_OK);
  EXPECT_NE(bus.OpenEx("\xE3\xB6\x01\x8C\x41\x12\x34\x56", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  EXPECT_NE(bus.Open(3, &h), FT_OK);

  ASSERT_EQ(bus.Open(1, &h), FT_OK);
  EepromRecord ee;
  EXPECT_NE(bus.EeRead(h, &ee.data), FT_OK) << "header not set";
  ee.SetHeader();
  bus.Device(1).Config().eeReadFails = true;
  EXPECT_NE(bus.EeRead(h, &ee.data), FT_OK);
  bus.listFails = true;
  uint32_t n = 99;
  EXPECT_NE(bus.ListDevices(&n), FT_OK);
  bus.Close(h);
}

TEST_F(SimBusTest, ProgramReallyChangesTheEeprom) {
  FT_HANDLE h = nullptr;
  ASSERT_EQ(bus.Open(1, &h), FT_OK);
  EepromRecord ee;
  ee.SetHeader();
  ASSERT_EQ(bus.EeRead(h, &ee.data), FT_OK);
  ee.data.ProductId = 0xE3B5;
  std::snprintf(ee.serialNumber, sizeof ee.serialNumber, "%s",
                "\xE3\xB5"
                "ABCDEF");
  ee.SetHeader();
  ASSERT_EQ(bus.EeProgram(h, &ee.data), FT_OK);
  bus.Close(h);

  ASSERT_EQ(bus.Open(1, &h), FT_OK);
  EepromRecord again;
  again.SetHeader();
  ASSERT_EQ(bus.EeRead(h, &again.data), FT_OK);
  EXPECT_EQ(again.data.ProductId, 0xE3B5);
  EXPECT_EQ(again.SerialNumber(),
            "\xE3\xB5"
            "ABCDEF");
  EXPECT_EQ(again.data.MaxPower, ee.data.MaxPower) << "other fields kept";
  bus.Device(1).Config().eeProgramFails = true;
  again.SetHeader();
  EXPECT_NE(bus.EeProgram(h, &again.data), FT_OK);
  EXPECT_EQ(bus.Device(1).ProgramCount(), 1);
  bus.Close(h);
}

TEST_F(SimBusTest, IgnoredProgramSucceedsButChangesNothing) {
  bus.Device(1).Config().eeProgramIgnored = true;
  FT_HANDLE h = nullptr;
  ASSERT_EQ(bus.Open(1, &h), FT_OK);
  EepromRecord ee;
  ee.SetHeader();
  ASSERT_EQ(bus.EeRead(h, &ee.data), FT_OK);
  ee.data.ProductId = 0xE3B4;
  ee.data.MaxPower = 500;
  ee.serialNumber[0] = 'Z';
  ee.SetHeader();
  EXPECT_EQ(bus.EeProgram(h, &ee.data), FT_OK);
  EXPECT_EQ(bus.Device(1).ProgramCount(), 1);
  EepromRecord again;
  again.SetHeader();
  ASSERT_EQ(bus.EeRead(h, &again.data), FT_OK);
  EXPECT_EQ(again.data.ProductId, 0x6001);
  EXPECT_EQ(again.data.MaxPower, 90);
  EXPECT_EQ(again.SerialNumber(), "A1B2C3D4");
  bus.Close(h);
}

// FT_EE_Read does not check the caller's buffer sizes: a string comes whole,
// up to the longest an EEPROM of ours holds (63 characters).
TEST_F(SimBusTest, LongStringsComeWholeWhateverTheExampleBufferSizes) {
  bus.Device(1).Config().description = std::string(100, 'D');
  bus.Device(1).Config().serial = std::string(40, 'S');
  FT_HANDLE h = nullptr;
  ASSERT_EQ(bus.Open(1, &h), FT_OK);
  EepromRecord ee;
  ee.SetHeader();
  ASSERT_EQ(bus.EeRead(h, &ee.data), FT_OK);
  EXPECT_EQ(ee.Description(), std::string(63, 'D'));
  EXPECT_EQ(ee.SerialNumber(), std::string(40, 'S'));
  bus.Close(h);
}

TEST_F(SimBusTest, LineReachesTheReaderAndTheSpyLogsIt) {
  sim::D2xxSpy spy(bus, clock);
  FT_HANDLE h = nullptr;
  ASSERT_EQ(spy.OpenEx("\xE3\xB5\x05\x0C\x41\x11\x13\x46", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  spy.SetBaudRate(h, 115200);
  spy.Purge(h, 3);
  const uint8_t reset[] = {0xFB, 0x01, 0x0F, 0x00, 0x00, 0x13, 0xFD};
  uint32_t written = 0, waiting = 0, got = 0;
  ASSERT_EQ(spy.Write(h, reset, sizeof reset, &written), FT_OK);
  EXPECT_EQ(written, 7u);
  clock.AdvanceUs(20000);
  spy.GetQueueStatus(h, &waiting);
  EXPECT_EQ(waiting, 7u);
  uint8_t b = 0;
  spy.Read(h, &b, 1, &got);
  EXPECT_EQ(b, sim::kReplyStart);
  spy.Close(h);
  EXPECT_EQ(spy.Trace(), "OpenEx(1) SetBaudRate(115200) Purge(3) Write(7) GetQueueStatus Read(1) Close");
  EXPECT_EQ(bus.Line(0).baud, 115200u);
}

// What the double takes from our callers: the signature pair and a version we
// declare. Later versions, which the bridge's driver accepts, are refused as
// the double's own check.
TEST_F(SimBusTest, TheDoubleRefusesAnyHeaderButTheOneOurCallersSet) {
  struct Case {
    const char* what;
    uint32_t signature1, signature2, version;
  };
  const Case cases[] = {
      {"signatures swapped", 0xFFFFFFFF, 0, 2},
      {"first signature wrong", 1, 0xFFFFFFFF, 2},
      {"second signature wrong", 0, 0xFFFFFFFE, 2},
      {"second signature spent by the double's read", 0, 0, 2},
      {"a later version, refused by the double only", 0, 0xFFFFFFFF, 3},
      {"no version at all", 0, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  FT_HANDLE h = nullptr;
  ASSERT_EQ(bus.Open(1, &h), FT_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EepromRecord ee;
    std::memset(ee.description, 'x', sizeof ee.description - 1);
    ee.data.Signature1 = c.signature1;
    ee.data.Signature2 = c.signature2;
    ee.data.Version = c.version;
    EXPECT_EQ(bus.EeRead(h, &ee.data), FT_INVALID_PARAMETER);
    EXPECT_EQ(ee.data.ProductId, 0) << "nothing filled";
    EXPECT_EQ(ee.Description(), std::string(sizeof ee.description - 1, 'x'));

    ee.data.VendorId = 0x0403;
    ee.data.ProductId = 0xE3B4;
    EXPECT_EQ(bus.EeProgram(h, &ee.data), FT_INVALID_PARAMETER);
  }
  EXPECT_EQ(bus.Device(1).ProgramCount(), 0);
  EXPECT_EQ(bus.Device(1).Config().productId, 0x6001);
  EXPECT_EQ(bus.Device(1).Config().description, "Cable");
  bus.Close(h);
}

// The double's own check, of which the driver's documentation says nothing:
// it spends the header on each read, so a caller that passes a record back
// without setting the header again fails.
TEST_F(SimBusTest, TheDoubleSpendsTheHeaderSoCallersMustSetItAgain) {
  FT_HANDLE h = nullptr;
  ASSERT_EQ(bus.Open(1, &h), FT_OK);
  EepromRecord ee;
  ee.SetHeader();
  ASSERT_EQ(bus.EeRead(h, &ee.data), FT_OK);
  ee.data.ProductId = 0xE3B4;
  EXPECT_EQ(bus.EeProgram(h, &ee.data), FT_INVALID_PARAMETER);
  EXPECT_EQ(bus.EeRead(h, &ee.data), FT_INVALID_PARAMETER);
  EXPECT_EQ(bus.Device(1).Config().productId, 0x6001);
  ee.SetHeader();
  EXPECT_EQ(bus.EeProgram(h, &ee.data), FT_OK);
  EXPECT_EQ(bus.Device(1).Config().productId, 0xE3B4);
  bus.Close(h);
}

// A read fills, and a program writes, the fields of the record's version
// only: an older, shorter record is neither overrun nor taken for more.
TEST_F(SimBusTest, EachVersionReachesItsOwnFieldsOnly) {
  FT_PROGRAM_DATA& stored = bus.Device(1).Extra();
  stored.MaxPower = 100;       // version 0
  stored.USBVersion = 0x0200;  // version 0, B-chip extension
  stored.IFAIsFifo = 1;        // version 1
  stored.Cbus2 = 5;            // version 2
  struct Case {
    uint32_t version;
    bool dualChannel, rChip;
  };
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
  FT_HANDLE h = nullptr;
  ASSERT_EQ(bus.Open(1, &h), FT_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    EepromRecord ee;
    ee.SetHeader();
    ee.data.Version = c.version;
    ee.data.IFAIsFifo = 0xEE;
    ee.data.Cbus2 = 0xEE;
    ASSERT_EQ(bus.EeRead(h, &ee.data), FT_OK);
    EXPECT_EQ(ee.data.ProductId, 0x6001);
    EXPECT_EQ(ee.data.MaxPower, 100);
    EXPECT_EQ(ee.data.USBVersion, 0x0200);
    EXPECT_EQ(ee.SerialNumber(), "A1B2C3D4");
    EXPECT_EQ(ee.data.IFAIsFifo, c.dualChannel ? 1 : 0xEE);
    EXPECT_EQ(ee.data.Cbus2, c.rChip ? 5 : 0xEE);
    EXPECT_EQ(ee.data.Version, c.version);
  }

  // A version-0 program changes the version-0 fields and keeps the others.
  EepromRecord ee;
  ee.SetHeader();
  ASSERT_EQ(bus.EeRead(h, &ee.data), FT_OK);
  ee.SetHeader();
  ee.data.Version = 0;
  ee.data.MaxPower = 250;
  ee.data.IFAIsFifo = 0;
  ee.data.Cbus2 = 0;
  ASSERT_EQ(bus.EeProgram(h, &ee.data), FT_OK);
  EXPECT_EQ(stored.MaxPower, 250);
  EXPECT_EQ(stored.IFAIsFifo, 1);
  EXPECT_EQ(stored.Cbus2, 5);
  EXPECT_EQ(stored.Manufacturer, nullptr) << "the caller's pointers are never kept";
  bus.Close(h);
}

// A reader unplugged and plugged back in: gone from the list meanwhile, its
// old handle dead for good (only closing it works), a new one works again.
TEST(SimBusPlug, UnpluggedDeviceIsNotListedAndItsHandleFails) {
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  sim::DeviceConfig c{0x0403, 0xE3B5, "ZX",  "ZX", "ZX-D25 Reader", "\xE3\xB5\x05\x0C\x41\x11\x13\x46",
                      false,  false,  false, true};
  c.plugged = {{0, 1'000'000}, {2'000'000}};
  bus.Add(c);
  bus.Add({0x0403, 0x6001, "Other", "", "Cable", "A1B2C3D4", false, false, false, false});
  uint32_t n = 0;
  FT_HANDLE h = nullptr;
  ASSERT_EQ(bus.ListDevices(&n), FT_OK);
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(bus.Open(0, &h), FT_OK);
  uint32_t rx = 0;
  EXPECT_EQ(bus.GetQueueStatus(h, &rx), FT_OK);

  clock.AdvanceUs(1'500'000);
  ASSERT_EQ(bus.ListDevices(&n), FT_OK);
  EXPECT_EQ(n, 1u);
  FT_HANDLE other = nullptr;
  ASSERT_EQ(bus.Open(0, &other), FT_OK);  // index 0 is now the cable
  EXPECT_EQ(bus.Close(other), FT_OK);
  EXPECT_EQ(bus.Open(1, &other), FT_DEVICE_NOT_FOUND);
  uint8_t frame[] = {0xFB, 0x01, 0x11, 0x00, 0x00, 0xFD};
  uint32_t written = 0;
  EXPECT_EQ(bus.Write(h, frame, sizeof frame, &written), FT_IO_ERROR);

  clock.AdvanceUs(1'000'000);  // plugged back in
  EXPECT_EQ(bus.Write(h, frame, sizeof frame, &written), FT_IO_ERROR) << "the old handle stays dead";
  EXPECT_EQ(bus.Close(h), FT_OK);
  ASSERT_EQ(bus.ListDevices(&n), FT_OK);
  EXPECT_EQ(n, 2u);
  ASSERT_EQ(bus.OpenEx("\xE3\xB5\x05\x0C\x41\x11\x13\x46", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK);
  EXPECT_EQ(bus.GetQueueStatus(h, &rx), FT_OK);
  EXPECT_EQ(bus.Close(h), FT_OK);
  EXPECT_EQ(bus.OpenHandles(), 0);
}

// What the EEPROM calls do, chip by chip: FT_GetDeviceInfo names the chip;
// FT_EE_Read serves the older chips (an FT232BM's record has no R-chip
// fields), never an FT-X; the user area is what the strings leave of the
// chip's EEPROM (AN_121's rule for the FT232R: (48 - characters) * 2 bytes).
TEST(SimBusChips, EepromCallsByChip) {
  struct Case {
    uint32_t chip;
    FT_STATUS read;
    uint32_t userArea;  // with 6 + 2 + 6 + 8 string characters
    bool rFields;
  };
  const Case cases[] = {
      {FT_DEVICE_232R, FT_OK, (48 - 22) * 2, true},
      {FT_DEVICE_BM, FT_OK, (48 - 22) * 2, false},
      {FT_DEVICE_232H, FT_OK, (112 - 22) * 2, false},
      {FT_DEVICE_X_SERIES, FT_NOT_SUPPORTED, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chip);
    sim::VirtualClock clock;
    sim::SimBus bus(clock);
    sim::DeviceConfig config{0x0403, 0xE37E, "Ardune", "AR", "K12 ab", "\xE3\x7E\x05\x0C\x41\x11\x13\x46"};
    config.chip = c.chip;
    bus.Add(config).Extra().Cbus3 = 7;
    FT_HANDLE h = nullptr;
    ASSERT_EQ(bus.Open(0, &h), FT_OK);
    uint32_t type = 99, id = 0;
    char serial[64], description[64];
    ASSERT_EQ(bus.GetDeviceInfo(h, &type, &id, serial, description), FT_OK);
    EXPECT_EQ(type, c.chip);
    EXPECT_EQ(id, 0x0403E37Eu);
    EXPECT_STREQ(description, "K12 ab");
    EepromRecord ee;
    ee.SetHeader();
    EXPECT_EQ(bus.EeRead(h, &ee.data), c.read);
    EXPECT_EQ(ee.data.Cbus3, c.rFields ? 7 : 0);
    uint32_t size = 0;
    EXPECT_EQ(bus.EeUASize(h, &size), c.read);
    EXPECT_EQ(size, c.userArea);
    bus.Close(h);
  }
}

// The user area reads as written, erased bytes as all ones, a short buffer
// takes its length; a program keeps it, or wipes it by the flag. The
// derived ManufacturerId is the serial's first two characters and is not
// stored; a program's time is spent in the caller's thread.
TEST(SimBusChips, UserAreaDerivedManufacturerIdAndProgramTime) {
  for (bool wipes : {false, true}) {
    SCOPED_TRACE(wipes);
    sim::VirtualClock clock;
    sim::SimBus bus(clock);
    std::vector<uint32_t> waits;
    bus.programWait = [&](uint32_t ms) { waits.push_back(ms); };
    sim::DeviceConfig config{0x0403, 0xE37E, "Ardune", "AR", "K12", "\xE3\x7E\x05\x0C\x41\x11\x13\x46"};
    config.userArea = "\x01\x02";
    config.eeProgramWipesUserArea = wipes;
    config.manufacturerIdFromSerial = true;
    config.eeProgramMs = 3000;
    sim::SimDevice& d = bus.Add(config);
    FT_HANDLE h = nullptr;
    ASSERT_EQ(bus.Open(0, &h), FT_OK);
    unsigned char area[8] = {};
    uint32_t read = 0;
    ASSERT_EQ(bus.EeUARead(h, area, 4, &read), FT_OK);
    EXPECT_EQ(read, 4u);
    EXPECT_EQ(std::vector<unsigned char>(area, area + 4), (std::vector<unsigned char>{1, 2, 0xFF, 0xFF}));
    EepromRecord ee;
    ee.SetHeader();
    ASSERT_EQ(bus.EeRead(h, &ee.data), FT_OK);
    EXPECT_EQ(EepromRecord::Text(ee.manufacturerId, sizeof ee.manufacturerId), "\xE3\x7E");
    ee.SetHeader();
    ASSERT_EQ(bus.EeProgram(h, &ee.data), FT_OK);
    EXPECT_EQ(d.Config().manufacturerId, "AR") << "not stored";
    EXPECT_EQ(d.Config().userArea, wipes ? "" : "\x01\x02");
    EXPECT_EQ(waits, std::vector<uint32_t>{3000});
    bus.Close(h);
  }
}

}  // namespace
