#pragma once
// A simulated bus of the maker's devices and a scripted stand-in for the
// wizard's windows that records what the user would have seen.

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "D2xxSpy.h"
#include "DeviceScan.h"
#include "EepromRecord.h"
#include "SimBus.h"
#include "Wizard.h"
#include "WizardUi.h"
#include "device_id_print.h"

// "0403 E37E serial E3 7E 05 0C ... "ZX-K12 Reader"" in failure messages;
// the rest of the record only when it is not what a new device holds.
inline void PrintTo(const DeviceRecord& d, std::ostream* os) {
  char text[8];
  for (uint16_t v : {d.VendorId, d.ProductId}) {
    std::snprintf(text, sizeof text, "%04X ", static_cast<unsigned>(v));
    *os << text;
  }
  *os << "serial";
  for (unsigned char c : d.serialNumber) {
    std::snprintf(text, sizeof text, " %02X", static_cast<unsigned>(c));
    *os << text;
  }
  *os << " \"" << d.manufacturer << "\" \"" << d.manufacturerId << "\" \"" << d.description << "\"";
  *os << " options";
  for (unsigned char c : d.options) {
    std::snprintf(text, sizeof text, " %02X", static_cast<unsigned>(c));
    *os << text;
  }
}

namespace corrector_test {

// An 8-byte serial string whose first two bytes are the SPID.
inline std::string Serial(uint16_t spid, std::string rest = std::string("\x05\x0C\x41\x11\x13\x46", 6)) {
  std::string s;
  s += static_cast<char>(spid >> 8);
  s += static_cast<char>(spid & 0xFF);
  return s + rest;
}

// The device as a scan reads it: this configuration alone on a bus, with
// the chip options of a new simulated device unless others are given.
inline DeviceRecord Seen(const sim::DeviceConfig& c, const FT_PROGRAM_DATA* options = nullptr) {
  sim::VirtualClock time;
  sim::SimBus scratch(time);
  sim::DeviceConfig readable = c;
  readable.held = readable.eeReadFails = false;
  readable.plugged.clear();
  readable.pluggedWhile.clear();
  sim::SimDevice& device = scratch.Add(readable);
  if (options) device.Extra() = *options;
  FT_HANDLE h = nullptr;
  EepromRecord ee;
  ee.SetHeader();
  EXPECT_EQ(scratch.Open(0, &h), FT_OK);
  EXPECT_EQ(scratch.EeRead(h, &ee.data), FT_OK);
  scratch.Close(h);
  return RecordOf(ee);
}
// A device on a bus, with the options its EEPROM holds now.
inline DeviceRecord Seen(sim::SimDevice& device) { return Seen(device.Config(), &device.Extra()); }

class ScriptedUi final : public WizardUi {
 public:
  std::vector<std::string> log;  // every message, question and page change, in order
  std::string status[2];
  Page page = Page::Intro;
  std::map<DeviceList, std::vector<DeviceRow>> rows;
  std::map<DeviceList, std::vector<int>> selection;
  std::deque<RoleAnswer> roles;
  std::deque<bool> confirms;
  FollowUpAnswer followUp = FollowUpAnswer::ToStart;
  int waitDepth = 0;
  bool closed = false;
  // A close request arrives while this device (counted from 1) is programmed.
  int closeDuringDevice = 0;
  int devicesRun = 0;
  std::vector<FT_STATUS> statuses;  // of each device programmed
  bool closeRequested = false;

  void ErrorMessage(const std::string& text) override { log.push_back("error: " + text); }
  void SimpleMessage(const std::string& text) override { log.push_back("message: " + text); }
  bool ConfirmWarning(const std::string& text) override {
    log.push_back("confirm: " + text);
    if (confirms.empty()) ADD_FAILURE() << "unexpected confirmation";
    if (confirms.empty()) return false;
    const bool yes = confirms.front();
    confirms.pop_front();
    return yes;
  }
  RoleAnswer AskRole() override {
    log.push_back("role");
    if (roles.empty()) ADD_FAILURE() << "unexpected role dialog";
    if (roles.empty()) return RoleAnswer::Cancel;
    const RoleAnswer r = roles.front();
    roles.pop_front();
    return r;
  }
  FollowUpAnswer AskFollowUp() override {
    EXPECT_EQ(waitDepth, 0) << "follow-up under the hourglass";
    log.push_back("follow-up");
    return followUp;
  }
  void BeginWait() override { ++waitDepth; }
  void EndWait() override { --waitDepth; }
  FT_STATUS RunDevice(const std::function<FT_STATUS()>& work) override {
    EXPECT_GT(waitDepth, 0) << "a device programmed outside a batch";
    if (++devicesRun == closeDuringDevice) closeRequested = true;
    statuses.push_back(work());
    return statuses.back();
  }
  bool CloseRequested() override { return closeRequested; }
  void SetStatus(int panel, const std::string& text) override {
    status[panel] = text;
    if (panel == 0) panel0.push_back(text);
  }
  std::vector<std::string> panel0;  // every text panel 0 showed, in order
  void ShowPage(Page p) override {
    page = p;
    log.push_back(p == Page::Intro ? "page: intro" : p == Page::OldToNew ? "page: old" : "page: new");
  }
  void SetRows(DeviceList list, const std::vector<DeviceRow>& r) override {
    rows[list] = r;
    selection[list].clear();
  }
  std::vector<int> SelectedRows(DeviceList list) override { return selection[list]; }
  void SelectFirstRow(DeviceList list) override {
    selection[list] = {0};
    log.push_back("select first");
  }
  void CloseMain() override {
    closed = true;
    log.push_back("close");
  }

  std::vector<std::string> Descriptions(DeviceList list) {
    std::vector<std::string> d;
    for (const DeviceRow& r : rows[list]) d.push_back(r.description);
    return d;
  }
};

class CorrectorTest : public testing::Test {
 protected:
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  ScriptedUi ui;
  Wizard wizard{bus, ui};

  sim::SimDevice& Add(const std::string& description, uint16_t pid, uint16_t spid) {
    sim::DeviceConfig c;
    c.productId = pid;
    c.manufacturer = "Ardune";
    c.manufacturerId = std::string("AR");  // a move: GCC 12 at -O3 warns falsely on the short assign
    c.description = description;
    c.serial = Serial(spid);
    return bus.Add(c);
  }
  TDeviceId IdOf(std::size_t device) { return Seen(bus.Device(device)).Id(); }
};

}  // namespace corrector_test
