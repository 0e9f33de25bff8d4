#include <gtest/gtest.h>

#include "Scenario.h"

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
)",
                        bus);
  ASSERT_EQ(bus.Size(), 2u);
  EXPECT_EQ(bus.Device(0).Config().serial, "\xE3\xB5\x05\x0C\x41\x11\x13\x46");
  EXPECT_NE(bus.Device(0).Reader(), nullptr);
  EXPECT_EQ(bus.Device(1).Reader(), nullptr) << "another vendor's id has no reader";
  EXPECT_TRUE(bus.Device(1).Config().held);
  EXPECT_TRUE(bus.Device(1).Config().eeReadFails);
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
