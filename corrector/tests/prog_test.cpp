#include <gtest/gtest.h>

#include <cstring>

#include "DoProgDevice.h"
#include "EepromRecord.h"
#include "corrector_fixture.h"

namespace {

using corrector_test::CorrectorTest;
using corrector_test::Serial;

// Everything a device's EEPROM holds, as the driver reads it.
struct Snapshot {
  FT_PROGRAM_DATA data;
  std::string manufacturer, manufacturerId, description, serial;
};

Snapshot Read(sim::SimBus& bus, int index) {
  FT_HANDLE h = nullptr;
  EXPECT_EQ(bus.Open(index, &h), FT_OK);
  EepromRecord ee;
  ee.SetHeader();
  EXPECT_EQ(bus.EeRead(h, &ee.data), FT_OK);
  bus.Close(h);
  Snapshot s{ee.data, ee.Manufacturer(), EepromRecord::Text(ee.manufacturerId, sizeof ee.manufacturerId),
             ee.Description(), ee.SerialNumber()};
  s.data.Manufacturer = s.data.ManufacturerId = s.data.Description = s.data.SerialNumber = nullptr;
  return s;
}

TEST_F(CorrectorTest, ProgrammingChangesOnlyPidAndSpid) {
  Add("first", 0xE37E, 0xE37E);
  sim::SimDevice& target = Add("ZX-L12 Reader", 0xE37F, 0xE37F);
  // Options a device may carry, which must survive the rewrite.
  target.Extra().MaxPower = 120;
  target.Extra().SelfPowered = 1;
  target.Extra().InvertRTS = 1;
  target.Extra().Cbus3 = 7;
  target.Config().serial = Serial(0xE37F, std::string("\x01\x8C\xFF\x12\x34\x56", 6));
  const Snapshot before = Read(bus, 1);
  const Snapshot otherBefore = Read(bus, 0);

  ASSERT_EQ(DoProgDevice(bus, 1, 0xE3B4, 0xE37F), FT_OK);

  const Snapshot after = Read(bus, 1);
  EXPECT_EQ(after.data.ProductId, 0xE3B4);
  EXPECT_EQ(after.serial, "\xE3\x7F" + before.serial.substr(2));
  EXPECT_EQ(after.data.VendorId, before.data.VendorId);
  EXPECT_EQ(after.manufacturer, before.manufacturer);
  EXPECT_EQ(after.manufacturerId, before.manufacturerId);
  EXPECT_EQ(after.description, before.description);
  FT_PROGRAM_DATA expected = before.data;
  expected.ProductId = 0xE3B4;
  EXPECT_EQ(std::memcmp(&after.data, &expected, sizeof expected), 0) << "every other field as read";

  const Snapshot otherAfter = Read(bus, 0);
  EXPECT_EQ(otherAfter.data.ProductId, otherBefore.data.ProductId);
  EXPECT_EQ(otherAfter.serial, otherBefore.serial);
  EXPECT_EQ(bus.Device(0).ProgramCount(), 0);
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(CorrectorTest, ProgrammingFailuresLeaveTheEepromAndCloseTheDevice) {
  struct Case {
    const char* what;
    void (*arrange)(sim::DeviceConfig&);
    int index;
  };
  const Case cases[] = {
      {"held", [](sim::DeviceConfig& c) { c.held = true; }, 0},
      {"read fails", [](sim::DeviceConfig& c) { c.eeReadFails = true; }, 0},
      {"program fails", [](sim::DeviceConfig& c) { c.eeProgramFails = true; }, 0},
      {"write does not take", [](sim::DeviceConfig& c) { c.eeProgramIgnored = true; }, 0},
      {"gone since the scan", [](sim::DeviceConfig&) {}, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::VirtualClock time;
    sim::SimBus b(time);
    sim::DeviceConfig config;
    config.productId = 0xE37C;
    config.description = "C";
    config.serial = Serial(0xE37C);
    c.arrange(config);
    b.Add(config);
    EXPECT_NE(DoProgDevice(b, c.index, 0xE3B0, 0xE3B0), FT_OK);
    EXPECT_EQ(b.Device(0).Config().productId, 0xE37C);
    EXPECT_EQ(b.Device(0).Config().serial, Serial(0xE37C));
    EXPECT_EQ(b.OpenHandles(), 0);
  }
}

TEST_F(CorrectorTest, AWriteThatDidNotTakeIsCaughtByTheReadBack) {
  Add("C", 0xE37C, 0xE37C).Config().eeProgramIgnored = true;
  EXPECT_EQ(DoProgDevice(bus, 0, 0xE3B0, 0xE3B0), kVerifyFailed);
  EXPECT_EQ(bus.Device(0).ProgramCount(), 1) << "the program call was made and reported success";
}

}  // namespace
