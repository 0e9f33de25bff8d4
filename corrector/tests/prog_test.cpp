#include <gtest/gtest.h>

#include <cstring>

#include "DoProgDevice.h"
#include "EepromRecord.h"
#include "corrector_fixture.h"

namespace {

using corrector_test::CorrectorTest;
using corrector_test::Seen;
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
  const DeviceRecord scanned = Seen(target);
  const Snapshot before = Read(bus, 1);
  const Snapshot otherBefore = Read(bus, 0);

  ASSERT_EQ(DoProgDevice(bus, 1, scanned, 0xE3B4, 0xE37F), FT_OK);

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
    EXPECT_NE(DoProgDevice(b, c.index, Seen(config), 0xE3B0, 0xE3B0), FT_OK);
    EXPECT_EQ(b.Device(0).Config().productId, 0xE37C);
    EXPECT_EQ(b.Device(0).Config().serial, Serial(0xE37C));
    EXPECT_EQ(b.OpenHandles(), 0);
  }
}

TEST_F(CorrectorTest, AWriteThatDidNotTakeIsCaughtByTheReadBack) {
  sim::SimDevice& device = Add("C", 0xE37C, 0xE37C);
  device.Config().eeProgramIgnored = true;
  EXPECT_EQ(DoProgDevice(bus, 0, Seen(device), 0xE3B0, 0xE3B0), kVerifyFailed);
  EXPECT_EQ(bus.Device(0).ProgramCount(), 1) << "the program call was made and reported success";
}

// The SPID goes into the serial number string, where a zero byte would end
// it: such an SPID is refused before the device is opened, never written.
TEST_F(CorrectorTest, AnSpidWithAZeroByteIsNeverWritten) {
  for (const uint16_t spid : {0x0056, 0xE300, 0x0000}) {
    SCOPED_TRACE(spid);
    sim::VirtualClock time;
    sim::SimBus b(time);
    sim::DeviceConfig config;
    config.productId = 0xE37E;
    config.description = "ZX-K12 Reader";
    config.serial = Serial(0xE37E);
    b.Add(config);
    sim::D2xxSpy spy(b, time);
    EXPECT_EQ(DoProgDevice(spy, 0, Seen(config), 0xE3B4, spid), kUnstorableSpid);
    EXPECT_EQ(spy.Trace(), "");
    EXPECT_EQ(b.Device(0).ProgramCount(), 0);
    EXPECT_EQ(b.Device(0).Config().serial, Serial(0xE37E));
  }
}

// The device number is the driver's index at scan time; by the time it is
// used it may name another device. Only the scanned device is ever written.
TEST_F(CorrectorTest, ProgrammingWritesOnlyTheDeviceTheScanSaw) {
  sim::DeviceConfig k12;
  k12.productId = 0xE37E;
  k12.manufacturer = "Ardune";
  k12.description = "ZX-K12 Reader";
  k12.serial = Serial(0xE37E);
  sim::DeviceConfig cable;
  cable.productId = 0x6001;
  cable.description = "USB Serial Cable";
  cable.serial = "A1B2C3D4";
  sim::DeviceConfig foreign = k12;  // the same identity and serial under another vendor
  foreign.vendorId = 0x1234;
  sim::DeviceConfig twin = k12;  // a reader of the same model
  twin.serial = Serial(0xE37E, std::string("\x05\x0C\x41\x99\x99\x99", 6));
  sim::DeviceConfig converted = k12;  // the scanned reader, converted since
  converted.productId = 0xE3B4;
  converted.serial = Serial(0xE37E);
  sim::DeviceConfig otherConversion = converted;  // converted, but to another identity
  otherConversion.serial = Serial(0xE3B4);
  // Left by a write that failed its read-back: the new identity, but a weak
  // cell changed the description.
  sim::DeviceConfig damaged = converted;
  damaged.description = "ZX-K12 Readeq";
  // Serial bytes 2-4 zero: the driver's string ends after the SPID, so two
  // such readers differ only in the rest of their records.
  sim::DeviceConfig k12Short = k12;
  k12Short.serial = Serial(0xE37E, "");
  sim::DeviceConfig twinShort = k12Short;
  twinShort.description = "ZX-K12 Reader (2)";
  sim::DeviceConfig k12ShortConverted = k12Short;
  k12ShortConverted.productId = 0xE3B4;

  struct Case {
    const char* what;
    const sim::DeviceConfig& now;  // the device at the number when the batch runs
    FT_STATUS status;
    bool written;
    const sim::DeviceConfig* scanned = nullptr;   // the device the scan saw at that number; k12 if none
    void (*options)(FT_PROGRAM_DATA&) = nullptr;  // chip options of `now` other than a new device's
  };
  const Case cases[] = {
      {"the scanned device", k12, FT_OK, true},
      {"another maker's cable", cable, kNotTheScannedDevice, false},
      {"another vendor's device", foreign, kNotTheScannedDevice, false},
      {"another reader of the same model", twin, kNotTheScannedDevice, false},
      {"the scanned device, already converted", converted, FT_OK, false},
      {"the scanned device, converted otherwise", otherConversion, kNotTheScannedDevice, false},
      {"converted, but a string differs", damaged, kNotTheScannedDevice, false},
      {"converted, but a chip option differs", converted, kNotTheScannedDevice, false, nullptr,
       [](FT_PROGRAM_DATA& o) { o.MaxPower = 100; }},
      {"the scanned device, with an option changed", k12, kNotTheScannedDevice, false, nullptr,
       [](FT_PROGRAM_DATA& o) { o.InvertRTS = 1; }},
      {"short serial: the scanned device", k12Short, FT_OK, true, &k12Short},
      {"short serial: already converted", k12ShortConverted, FT_OK, false, &k12Short},
      {"short serial: a twin on the SPID, told by its description", twinShort, kNotTheScannedDevice, false,
       &k12Short},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::VirtualClock time;
    sim::SimBus b(time);
    b.Add(c.now);
    if (c.options) c.options(b.Device(0).Extra());
    const DeviceRecord before = Seen(b.Device(0));
    const sim::DeviceConfig& scanned = c.scanned ? *c.scanned : k12;
    const sim::DeviceConfig& target = c.scanned ? k12ShortConverted : converted;
    EXPECT_EQ(DoProgDevice(b, 0, Seen(scanned), 0xE3B4, 0xE37E), c.status);
    EXPECT_EQ(b.Device(0).ProgramCount(), c.written ? 1 : 0);
    EXPECT_EQ(Seen(b.Device(0)), c.written ? Seen(target) : before);
    EXPECT_EQ(b.OpenHandles(), 0);
  }
}

}  // namespace
