#include <gtest/gtest.h>

#include <cstring>

#include "Texts.h"
#include "corrector_fixture.h"

namespace {

using corrector_test::CorrectorTest;

// The bus, but the device whose description is `weak` has a weak EEPROM
// cell: its program call succeeds and the description takes one bit wrong.
class WeakCellBus final : public D2xxApi {
 public:
  explicit WeakCellBus(sim::SimBus& bus) : bus_(bus) {}
  std::string weak;

  FT_STATUS ListDevices(uint32_t* count) override { return bus_.ListDevices(count); }
  FT_STATUS Open(int index, FT_HANDLE* handle) override { return bus_.Open(index, handle); }
  FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) override {
    return bus_.OpenEx(arg, flags, handle);
  }
  FT_STATUS Close(FT_HANDLE handle) override { return bus_.Close(handle); }
  FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override { return bus_.SetBaudRate(handle, baud); }
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                   uint8_t parity) override {
    return bus_.SetDataCharacteristics(handle, wordLength, stopBits, parity);
  }
  FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) override {
    return bus_.SetFlowControl(handle, flow, xon, xoff);
  }
  FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override {
    return bus_.SetTimeouts(handle, readMs, writeMs);
  }
  FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override { return bus_.Purge(handle, mask); }
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override {
    return bus_.Write(handle, buffer, count, written);
  }
  FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount) override {
    return bus_.GetQueueStatus(handle, rxCount);
  }
  FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) override {
    return bus_.Read(handle, buffer, count, received);
  }
  FT_STATUS EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) override { return bus_.EeRead(handle, data); }
  FT_STATUS GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serialNumber,
                          char* description) override {
    return bus_.GetDeviceInfo(handle, type, id, serialNumber, description);
  }
  FT_STATUS EeUASize(FT_HANDLE handle, uint32_t* size) override { return bus_.EeUASize(handle, size); }
  FT_STATUS EeUARead(FT_HANDLE handle, unsigned char* data, uint32_t length, uint32_t* read) override {
    return bus_.EeUARead(handle, data, length, read);
  }
  FT_STATUS EeProgram(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    if (weak.empty() || !data || !data->Description ||
        EepromRecord::Text(data->Description, kEeDescriptionSize) != weak)
      return bus_.EeProgram(handle, data);
    // The caller's record stays as it was: only the EEPROM gets it wrong.
    char description[kEeDescriptionSize];
    std::memcpy(description, data->Description, sizeof description);
    description[0] ^= 0x04;
    FT_PROGRAM_DATA damaged = *data;
    damaged.Description = description;
    return bus_.EeProgram(handle, &damaged);
  }

 private:
  sim::SimBus& bus_;
};

class BatchTest : public CorrectorTest {
 protected:
  std::vector<TDeviceId> Ids() {
    std::vector<TDeviceId> ids;
    for (std::size_t i = 0; i < bus.Size(); ++i) ids.push_back(IdOf(i));
    return ids;
  }
};

TEST_F(BatchTest, OldToNewConvertsTheSelectedRowsInOrder) {
  Add("C", 0xE37C, 0xE37C);
  Add("D", 0xE37D, 0xE37D);
  Add("D25", 0xE3B5, 0xE3B5);
  Add("K12", 0xE37E, 0xE37E);
  Add("L12", 0xE37F, 0xE37F);
  Add("D12", 0xE3B2, 0xE3B2);
  wizard.FormShow();
  wizard.btnOldToNewClick();
  ASSERT_EQ(ui.rows[DeviceList::Old].size(), 5u);
  ui.selection[DeviceList::Old] = {0, 2, 3, 4};  // all but "D"
  ui.log.clear();
  ui.followUp = FollowUpAnswer::ToStart;

  wizard.btnUpdateOldClick();

  EXPECT_EQ(Ids(), (std::vector<TDeviceId>{{0xE3B0, 0xE3B0},
                                           {0xE37D, 0xE37D},
                                           {0xE3B5, 0xE3B5},
                                           {0xE3B4, 0xE37E},
                                           {0xE3B4, 0xE37F},
                                           {0xE3B4, 0xE379}}));
  for (std::size_t i = 0; i < bus.Size(); ++i)
    EXPECT_EQ(bus.Device(i).ProgramCount(), i == 1 || i == 2 ? 0 : 1) << "each device once: " << i;
  // "На стартовую": fresh scan on the start page with the new identities.
  EXPECT_EQ(ui.log, (std::vector<std::string>{"follow-up", "page: intro"}));
  EXPECT_EQ(ui.page, Page::Intro);
  EXPECT_EQ(ui.status[0], "Всего устройств: 6");
  EXPECT_EQ(ui.status[1], "") << "emptied by the refresh";
  EXPECT_EQ(ui.rows[DeviceList::All][3].id, (TDeviceId{0xE3B4, 0xE37E}));
  EXPECT_EQ(ui.waitDepth, 0);
  EXPECT_FALSE(ui.closed);
}

TEST_F(BatchTest, StatusShowsTheLastResultAndQuitClosesTheWindow) {
  Add("C", 0xE37C, 0xE37C);
  Add("D", 0xE37D, 0xE37D);
  wizard.btnOldToNewClick();
  ui.selection[DeviceList::Old] = {0, 1};
  ui.followUp = FollowUpAnswer::Quit;
  ui.log.clear();
  wizard.btnUpdateOldClick();
  EXPECT_EQ(ui.status[1], "Перепрошито успешно");
  EXPECT_EQ(ui.log, (std::vector<std::string>{"follow-up", "close"}));
  EXPECT_TRUE(ui.closed);
}

// "Обновить" pressed again after a failure, without a rescan, stops at the
// same device again: devices before it count as done, the ones after it are
// never reached.
TEST_F(BatchTest, AFailureStopsTheBatch) {
  struct Case {
    const char* what;
    void (*fault)(sim::DeviceConfig&);
    bool weakCell;       // the write takes, with the description one bit wrong
    int writes;          // program calls the failing device gets over both presses
    uint16_t productId;  // what the failing device holds afterwards
  };
  const Case cases[] = {
      {"program fails", [](sim::DeviceConfig& c) { c.eeProgramFails = true; }, false, 0, 0xE37D},
      {"write does not take", [](sim::DeviceConfig& c) { c.eeProgramIgnored = true; }, false, 2, 0xE37D},
      {"held since the scan", [](sim::DeviceConfig& c) { c.held = true; }, false, 0, 0xE37D},
      // Damaged by its first write: the new identity, not the whole new
      // record, so it is neither done nor the scanned device any more.
      {"read-back shows a weak cell", [](sim::DeviceConfig&) {}, true, 1, 0xE3B2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::VirtualClock time;
    sim::SimBus b(time);
    WeakCellBus d2xx(b);
    corrector_test::ScriptedUi u;
    Wizard w(d2xx, u);
    for (int i = 0; i < 3; ++i) {
      sim::DeviceConfig config;
      config.productId = 0xE37D;
      config.description = std::to_string(i);
      config.serial = corrector_test::Serial(0xE37D);
      b.Add(config);
    }
    w.btnOldToNewClick();
    ASSERT_EQ(u.rows[DeviceList::Old].size(), 3u);
    c.fault(b.Device(1).Config());
    if (c.weakCell) d2xx.weak = "1";
    u.selection[DeviceList::Old] = {0, 1, 2};
    u.log.clear();

    for (int press = 1; press <= 2; ++press) {
      SCOPED_TRACE(press);
      w.btnUpdateOldClick();
      EXPECT_EQ(b.Device(2).Config().productId, 0xE37D) << "untouched after it";
      EXPECT_EQ(b.Device(2).ProgramCount(), 0);
      EXPECT_EQ(u.status[1], "ОШИБКА перепрошивки");
      EXPECT_TRUE(u.log.empty()) << "no follow-up dialog";
      EXPECT_EQ(u.page, Page::OldToNew) << "the page stays";
      EXPECT_EQ(u.waitDepth, 0) << "cursor restored";
      EXPECT_EQ(b.OpenHandles(), 0);
    }
    EXPECT_EQ(b.Device(0).Config().productId, 0xE3B2) << "converted before the failure";
    EXPECT_EQ(b.Device(0).ProgramCount(), 1) << "and done, not written again";
    EXPECT_EQ(b.Device(1).Config().productId, c.productId);
    EXPECT_EQ(b.Device(1).ProgramCount(), c.writes);
  }
}

TEST_F(BatchTest, NoRowSelectedStillAsksTheFollowUp) {
  Add("C", 0xE37C, 0xE37C);
  Add("KL12", 0xE3B4, 0xE3B4);
  ui.followUp = FollowUpAnswer::Quit;
  wizard.btnOldToNewClick();
  ui.selection[DeviceList::Old].clear();
  ui.log.clear();
  wizard.btnUpdateOldClick();
  wizard.btnNewToOldClick();
  ui.selection[DeviceList::New].clear();
  wizard.btnUpdateNewClick();
  EXPECT_EQ(ui.log, (std::vector<std::string>{"follow-up", "close", "page: new", "select first", "follow-up",
                                              "close"}));
  EXPECT_EQ(bus.Device(0).ProgramCount() + bus.Device(1).ProgramCount(), 0);
}

TEST_F(BatchTest, NewToOldWithTheRoleOfEachNativeKL12) {
  Add("KL12 a", 0xE3B4, 0xE3B4);
  Add("KL12 b", 0xE3B4, 0xE3B4);
  Add("KL12 c", 0xE3B4, 0xE3B4);
  Add("D12", 0xE3B2, 0xE3B2);
  Add("C new", 0xE3B0, 0xE3B0);
  Add("was D12", 0xE3B4, 0xE379);
  wizard.btnNewToOldClick();
  ASSERT_EQ(ui.rows[DeviceList::New].size(), 6u);
  ui.selection[DeviceList::New] = {0, 1, 2, 3, 4, 5};
  ui.roles = {RoleAnswer::K12, RoleAnswer::Cancel, RoleAnswer::L12};
  ui.followUp = FollowUpAnswer::Quit;
  ui.log.clear();

  wizard.btnUpdateNewClick();

  EXPECT_EQ(Ids(), (std::vector<TDeviceId>{{0xE37E, 0xE37E},
                                           {0xE3B4, 0xE3B4},
                                           {0xE37F, 0xE37F},
                                           {0xE37D, 0xE37D},
                                           {0xE37C, 0xE37C},
                                           {0xE3B2, 0xE3B2}}));
  EXPECT_EQ(bus.Device(1).ProgramCount(), 0) << "cancelled: left as it was";
  EXPECT_EQ(ui.log, (std::vector<std::string>{"role", "role", "message: Прошивка считывателя отменена!",
                                              "role", "follow-up", "close"}));
  EXPECT_EQ(ui.status[1], "Перепрошито успешно") << "the rows after the cancel went on";
}

TEST_F(BatchTest, CancelledRoleOnTheLastRowShowsTheCancelStatus) {
  Add("KL12", 0xE3B4, 0xE3B4);
  wizard.btnNewToOldClick();
  ui.roles = {RoleAnswer::Cancel};
  ui.followUp = FollowUpAnswer::Quit;  // the refresh would empty the status
  wizard.btnUpdateNewClick();
  EXPECT_EQ(ui.status[1], "Перепрошивка отменена");
  EXPECT_EQ(IdOf(0), kNativeKL12);
}

TEST_F(BatchTest, TheSameDeviceConvertsByThePageItWasSelectedOn) {
  Add("D12", 0xE3B2, 0xE3B2);
  ui.followUp = FollowUpAnswer::Quit;
  wizard.btnNewToOldClick();
  wizard.btnUpdateNewClick();
  EXPECT_EQ(IdOf(0), (TDeviceId{0xE37D, 0xE37D}));

  bus.Device(0).Config().productId = 0xE3B2;
  bus.Device(0).Config().serial = corrector_test::Serial(0xE3B2);
  wizard.btnOldToNewClick();
  wizard.btnUpdateOldClick();
  EXPECT_EQ(IdOf(0), (TDeviceId{0xE3B4, 0xE379}));
}

TEST_F(BatchTest, KL12RestorationAsksForEachMatchingDevice) {
  Add("K12", 0xE37E, 0xE37E);
  Add("C", 0xE37C, 0xE37C);
  Add("L12", 0xE37F, 0xE37F);
  Add("K12 kept", 0xE37E, 0xE37E);
  wizard.FormShow();
  ui.selection[DeviceList::All] = {0, 1, 2, 3};
  ui.confirms = {true, true, false};
  ui.followUp = FollowUpAnswer::Quit;
  ui.log.clear();

  wizard.miKL12_restoreClick();

  const std::string confirm = "confirm: Вы уверены, что это (эти) устройство(а) требуется перепрошить?";
  EXPECT_EQ(ui.log, (std::vector<std::string>{confirm, confirm, confirm, "follow-up", "close"}))
      << "the non-matching device is skipped without a question";
  EXPECT_EQ(Ids(), (std::vector<TDeviceId>{kNativeKL12, {0xE37C, 0xE37C}, kNativeKL12, {0xE37E, 0xE37E}}));
  EXPECT_EQ(ui.waitDepth, 0);
}

TEST_F(BatchTest, KL12RestorationWithNothingToDo) {
  wizard.FormShow();
  ui.log.clear();
  wizard.miKL12_restoreClick();
  EXPECT_EQ(ui.log, (std::vector<std::string>{"message: НЕТ УСТРОЙСТВ ДЛЯ ПЕРЕПРОШИВКИ"}));

  Add("K12", 0xE37E, 0xE37E);
  Add("C", 0xE37C, 0xE37C);
  wizard.RefreshDeviceList();
  const std::string nothing = "message: Перепрошивок не производилось - возможно, вы не выбрали устройство.";
  struct Case {
    std::vector<int> selected;
    std::deque<bool> confirms;
  };
  const Case cases[] = {{{}, {}}, {{1}, {}}, {{0}, {false}}};
  for (const Case& c : cases) {
    ui.log.clear();
    ui.selection[DeviceList::All] = c.selected;
    ui.confirms = c.confirms;
    wizard.miKL12_restoreClick();
    EXPECT_EQ(ui.log.back(), nothing);
    EXPECT_EQ(ui.waitDepth, 0);
  }
  EXPECT_EQ(bus.Device(0).ProgramCount() + bus.Device(1).ProgramCount(), 0);
}

TEST_F(BatchTest, KL12RestorationStopsAtAFailure) {
  Add("K12", 0xE37E, 0xE37E).Config().eeProgramIgnored = true;
  Add("L12", 0xE37F, 0xE37F);
  wizard.RefreshDeviceList();
  ui.selection[DeviceList::All] = {0, 1};
  ui.confirms = {true};
  ui.log.clear();
  wizard.miKL12_restoreClick();
  EXPECT_EQ(ui.status[1], "ОШИБКА перепрошивки");
  EXPECT_EQ(ui.log.size(), 1u) << "one confirmation, then nothing";
  EXPECT_EQ(IdOf(1), (TDeviceId{0xE37F, 0xE37F}));
}

TEST_F(BatchTest, AUserPageChangeEmptiesTheStatus) {
  Add("C", 0xE37C, 0xE37C);
  wizard.btnOldToNewClick();
  ui.status[1] = "Перепрошито успешно";
  wizard.pgcMainChange();
  EXPECT_EQ(ui.status[0], "");
  EXPECT_EQ(ui.status[1], "");
}

// Between the scan and "Обновить" the user may plug or unplug devices, and a
// device number then names whatever the driver lists at that index now.
TEST_F(BatchTest, OnlyTheChosenDevicesAreEverWritten) {
  const auto device = [](const char* description, uint16_t vid, uint16_t pid, std::string serial) {
    sim::DeviceConfig c;
    c.vendorId = vid;
    c.productId = pid;
    c.description = description;
    c.serial = std::move(serial);
    return c;
  };
  const sim::DeviceConfig k12 = device("K12", 0x0403, 0xE37E, corrector_test::Serial(0xE37E));
  const sim::DeviceConfig l12 = device("L12", 0x0403, 0xE37F, corrector_test::Serial(0xE37F));
  const sim::DeviceConfig cable = device("USB Serial Cable", 0x0403, 0x6001, "A1B2C3D4");
  sim::DeviceConfig foreign = k12;
  foreign.vendorId = 0x1234;
  const sim::DeviceConfig otherK12 = device(
      "K12 b", 0x0403, 0xE37E, corrector_test::Serial(0xE37E, std::string("\x07\x0C\x41\x22\x22\x22", 6)));
  sim::DeviceConfig k12Converted = k12;
  k12Converted.productId = 0xE3B4;

  struct Case {
    const char* what;
    std::vector<sim::DeviceConfig> scanned;  // the bus at the scan; the first two rows selected
    std::vector<sim::DeviceConfig> now;      // the bus at "Обновить"
    std::vector<int> programmed;             // program calls per device number
    bool done;                               // the batch ran to the follow-up dialog
  };
  const Case cases[] = {
      {"another maker's cable at the first number", {k12, l12}, {cable, l12}, {0, 0}, false},
      {"another vendor's device at the first number", {k12, l12}, {foreign, l12}, {0, 0}, false},
      {"the first device converted already", {k12, l12}, {k12Converted, l12}, {0, 1}, true},
      {"shifted by one: the second device at the first number",
       {k12, otherK12, l12},
       {otherK12, l12, cable},
       {0, 0, 0},
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::VirtualClock time;
    sim::SimBus b(time);
    corrector_test::ScriptedUi u;
    u.followUp = FollowUpAnswer::Quit;
    Wizard w(b, u);
    for (const sim::DeviceConfig& config : c.scanned) b.Add(config);
    w.btnOldToNewClick();
    ASSERT_EQ(u.rows[DeviceList::Old].size(), c.scanned.size());  // all old devices
    u.selection[DeviceList::Old] = {0, 1};
    for (std::size_t i = 0; i < c.now.size(); ++i) b.Device(i).Config() = c.now[i];
    u.log.clear();

    w.btnUpdateOldClick();

    for (std::size_t i = 0; i < c.now.size(); ++i) {
      EXPECT_EQ(b.Device(i).ProgramCount(), c.programmed[i]) << "device " << i;
      if (c.programmed[i] == 0) {
        EXPECT_EQ(corrector_test::Seen(b.Device(i)), corrector_test::Seen(c.now[i])) << "device " << i;
      }
    }
    EXPECT_EQ(u.status[1], c.done ? "Перепрошито успешно" : "ОШИБКА перепрошивки");
    const std::vector<std::string> followUp{"follow-up", "close"};
    EXPECT_EQ(u.log, c.done ? followUp : std::vector<std::string>{});
    EXPECT_EQ(b.OpenHandles(), 0);
  }
}

// Two readers whose serial bytes 2-4 are zero read alike to the last byte:
// after a replug either may sit at the number of the other. Neither is
// converted until only one of them is plugged in and the devices rescanned.
TEST_F(BatchTest, AScanWithTwoIdenticalRecordsConvertsNeither) {
  const std::string twins = texts::kTwins;
  Add("L12", 0xE37F, 0xE37F);
  sim::SimDevice& first = Add("K12", 0xE37E, 0xE37E);
  first.Config().serial = corrector_test::Serial(0xE37E, "");
  sim::SimDevice& second = bus.Add(first.Config());

  // The start page lists both and says so.
  wizard.FormShow();
  EXPECT_EQ(ui.rows[DeviceList::All].size(), 3u);
  EXPECT_EQ(ui.status[0], "Всего устройств: 3");
  EXPECT_EQ(ui.status[1], twins);

  // "Далее": no page to convert them on.
  ui.log.clear();
  wizard.btnOldToNewClick();
  EXPECT_EQ(ui.page, Page::Intro);
  EXPECT_EQ(ui.status[1], twins);
  EXPECT_TRUE(ui.log.empty()) << "no page, no message box";
  // Nor does the batch write them, were it reached.
  ui.selection[DeviceList::Old] = {1};
  wizard.btnUpdateOldClick();
  EXPECT_EQ(ui.status[1], twins);
  EXPECT_TRUE(ui.log.empty()) << "no follow-up dialog";

  // The restoration takes the L12 and stops at the first twin, before asking.
  ui.selection[DeviceList::All] = {0, 1, 2};
  ui.confirms = {true};
  wizard.miKL12_restoreClick();
  EXPECT_EQ(IdOf(0), kNativeKL12);
  EXPECT_EQ(ui.log.size(), 1u) << "one question, for the L12";
  EXPECT_EQ(ui.status[1], twins);
  EXPECT_EQ(first.ProgramCount() + second.ProgramCount(), 0);
  EXPECT_EQ(ui.waitDepth, 0);

  // One unplugged and the devices scanned again: the other converts.
  second.Config().pluggedWhile = "/nonexistent/zx-plugged";
  ui.followUp = FollowUpAnswer::Quit;
  ui.log.clear();
  wizard.btnOldToNewClick();
  ASSERT_EQ(ui.page, Page::OldToNew);
  EXPECT_EQ(ui.status[1], "") << "the warning went with the twin";
  wizard.btnUpdateOldClick();
  EXPECT_EQ(IdOf(1), (TDeviceId{0xE3B4, 0xE37E}));
  EXPECT_EQ(ui.log, (std::vector<std::string>{"page: old", "select first", "follow-up", "close"}));
}

// Alike devices the corrector does not convert (blank cables of another
// maker) are no concern of its: no warning for them.
TEST_F(BatchTest, IdenticalDevicesOfOtherKindsRaiseNoWarning) {
  Add("K12", 0xE37E, 0xE37E);
  for (int i = 0; i < 2; ++i) Add("USB Serial Cable", 0x6001, 0x4131);
  wizard.FormShow();
  EXPECT_EQ(ui.rows[DeviceList::All].size(), 3u);
  EXPECT_EQ(ui.status[1], "");
  wizard.btnOldToNewClick();
  EXPECT_EQ(ui.page, Page::OldToNew);
}

TEST_F(BatchTest, RepeatingABatchAfterAFailureFinishesIt) {
  Add("C", 0xE37C, 0xE37C);
  Add("D", 0xE37D, 0xE37D).Config().eeProgramFails = true;
  wizard.btnOldToNewClick();
  ui.selection[DeviceList::Old] = {0, 1};
  ui.followUp = FollowUpAnswer::Quit;
  wizard.btnUpdateOldClick();
  ASSERT_EQ(ui.status[1], "ОШИБКА перепрошивки");

  bus.Device(1).Config().eeProgramFails = false;
  ui.log.clear();
  wizard.btnUpdateOldClick();  // the same rows, without a new scan

  EXPECT_EQ(Ids(), (std::vector<TDeviceId>{{0xE3B0, 0xE3B0}, {0xE3B2, 0xE3B2}}));
  EXPECT_EQ(bus.Device(0).ProgramCount(), 1) << "converted once, not again";
  EXPECT_EQ(ui.status[1], "Перепрошито успешно");
  EXPECT_EQ(ui.log, (std::vector<std::string>{"follow-up", "close"}));
}

}  // namespace
