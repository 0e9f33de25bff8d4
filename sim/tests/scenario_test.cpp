#include "Scenario.h"

#include <gtest/gtest.h>

namespace {

TEST(Scenario, BuildsTheDescribedBus) {
  sim::SteadyTime time;
  sim::SimBus bus(time);
  sim::LoadScenarioText(R"(
# comment
[bus]
list_fails = no
[device]
description = ZX-D25 Reader   # trailing comment
pid = 0xE3B5
serial = E3 B5 05 0C 41 11 13 46
fault = bad-check x2
fault = trickle 35ms
reply_latency_ms = 4
[device]
vid = 0x1234
pid = 0xE3B5
serial_text = XYZ
held = yes
ee_read_fails = true
ee_program_ignored = yes
)",
                        bus);
  ASSERT_EQ(bus.Size(), 2u);
  EXPECT_EQ(bus.Device(0).Config().serial, "\xE3\xB5\x05\x0C\x41\x11\x13\x46");
  EXPECT_NE(bus.Device(0).Reader(), nullptr);
  EXPECT_EQ(bus.Device(1).Reader(), nullptr) << "another vendor's id has no reader";
  EXPECT_TRUE(bus.Device(1).Config().held);
  EXPECT_TRUE(bus.Device(1).Config().eeReadFails);
  EXPECT_TRUE(bus.Device(1).Config().eeProgramIgnored);
  EXPECT_FALSE(bus.Device(0).Config().eeProgramIgnored);
  EXPECT_EQ(bus.Device(1).Config().serial, "XYZ");
}

TEST(Scenario, ErrorsNameTheLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"[device]\npid = 0xZZ", "line 2"},
      {"pid = 1", "line 1: key before any section"},
      {"[device]\n\ncolour = red", "line 3: unknown key 'colour'"},
      {"[gizmo]", "unknown section [gizmo]"},
      {"[device]\npid = 0x6001\nfault = no-reply", "needs a device with a reader"},
      {"[device]\npid = 0xE3B5\nfault = melt", "unknown fault 'melt'"},
      {"[device]\nserial = E3 B", "'B' is not a hex byte"},
      {"[device]\nheld = maybe", "not yes or no"},
      {"[device]\npid = 0x10000", "out of range"},
  };
  for (const Case& c : cases) {
    sim::SteadyTime time;
    sim::SimBus bus(time);
    try {
      sim::LoadScenarioText(c.text, bus);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const sim::ScenarioError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace

namespace {

TEST(Scenario, CardsJoinTheFieldOfTheReaderAbove) {
  sim::VirtualClock clock;
  sim::SimBus bus(clock);
  sim::LoadScenarioText(R"(
[device]
pid = 0xE3B5
serial = E3 B5 05 0C 41 11 13 46
sepro = 00 02 00 00
[card]
type = a
uid = 04 A1 B2 C3 D4 E5 F6
ats = 05 78
present = 100-200, 500-
apdu = 00 B0 00 00 02 -> CA FE 90 00
[card]
type = bank
pan_full = 01 02 03 04 05 06 07 08 09 10 11 12 13 14 15 16 17 18
asn = 12 34
)",
                        bus);
  sim::SimReader* r = bus.Device(0).Reader();
  ASSERT_EQ(r->Field().Cards().size(), 2u);
  const sim::Card& a = r->Field().Cards()[0];
  EXPECT_EQ(a.PresenceAt(99'999), -1);
  EXPECT_EQ(a.PresenceAt(100'000), 0);
  EXPECT_EQ(a.PresenceAt(200'000), -1);
  EXPECT_EQ(a.PresenceAt(1'000'000'000), 1);
  EXPECT_EQ(a.apdus.size(), 1u);
  EXPECT_EQ(r->Field().Cards()[1].ids.at(0x65).size(), 18u);
  EXPECT_EQ(r->Model().sepro[1], 2);
}

TEST(Scenario, CardErrors) {
  const char* bad[] = {
      "[card]\ntype = a\nuid = 01 02 03 04",                           // no reader above
      "[device]\npid = 0xE3B5\n[card]\ntype = a\nuid = 01 02 03",      // UID size
      "[device]\npid = 0xE3B5\n[card]\ntype = a",                      // no UID
      "[device]\npid = 0xE3B5\n[card]\ntype = em\npresent = 300-100",  // backwards
      "[device]\npid = 0xE3B5\n[card]\ntype = em\napdu = 00 A4",       // no arrow
      "[device]\npid = 0xE3B5\n[card]\nid = 01\ntype = em",            // id before type
      "[device]\npid = 0xE3B5\n[card]\ntype = floppy",
  };
  for (const char* text : bad) {
    sim::VirtualClock clock;
    sim::SimBus bus(clock);
    EXPECT_THROW(sim::LoadScenarioText(text, bus), sim::ScenarioError) << text;
  }
}

}  // namespace

TEST(Scenario, DevicesWriteBackAsAScenario) {
  sim::VirtualClock clock;
  sim::SimBus bus(clock);
  sim::LoadScenarioText(R"(
[device]
manufacturer = Ardune
manufacturer_id = AR
description = ZX-K12 Reader
pid = 0xE37E
serial = E3 7E 05 0C 41 11 13 46
chip = 232H
user_area = 01 02 FF
manufacturer_id_from_serial = yes
ee_program_wipes_user_area = yes
ee_program_ms = 2500
[device]
vid = 0x1234
pid = 0x6001
serial_text = A1B2
chip = BM
)",
                        bus);
  const sim::DeviceConfig& first = bus.Device(0).Config();
  EXPECT_EQ(first.chip, FT_DEVICE_232H);
  EXPECT_EQ(first.userArea, "\x01\x02\xFF");
  EXPECT_TRUE(first.manufacturerIdFromSerial);
  EXPECT_TRUE(first.eeProgramWipesUserArea);
  EXPECT_EQ(first.eeProgramMs, 2500u);
  EXPECT_EQ(bus.Device(1).Config().chip, FT_DEVICE_BM);
  EXPECT_THROW(sim::LoadScenarioText("[device]\nchip = FT999\n", bus), sim::ScenarioError);
  sim::VirtualClock clock2;
  sim::SimBus again(clock2);
  sim::LoadScenarioText(sim::DevicesScenarioText(bus), again);
  ASSERT_EQ(again.Size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const sim::DeviceConfig& a = bus.Device(i).Config();
    const sim::DeviceConfig& b = again.Device(i).Config();
    EXPECT_EQ(b.vendorId, a.vendorId);
    EXPECT_EQ(b.productId, a.productId);
    EXPECT_EQ(b.manufacturer, a.manufacturer);
    EXPECT_EQ(b.manufacturerId, a.manufacturerId);
    EXPECT_EQ(b.description, a.description);
    EXPECT_EQ(b.serial, a.serial);
    EXPECT_EQ(b.chip, a.chip);  // what the EEPROM holds and the chip it sits on
    EXPECT_EQ(b.userArea, a.userArea);
  }
}
