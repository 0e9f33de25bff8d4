#include <gtest/gtest.h>

#include "DeviceScan.h"
#include "Texts.h"
#include "corrector_fixture.h"

namespace {

using corrector_test::CorrectorTest;
using corrector_test::Serial;

TEST_F(CorrectorTest, FullScanListsFtdiDevicesWithTheirIdentities) {
  Add("ZX-K12 Reader", 0xE37E, 0xE37E);
  sim::DeviceConfig foreign;
  foreign.vendorId = 0x1234;
  foreign.productId = 0xE37C;
  foreign.description = "Other maker";
  foreign.serial = Serial(0xE37C);
  bus.Add(foreign);
  sim::SimDevice& converted = Add("ZX-KL12 Reader", 0xE3B4, 0xE379);
  converted.Config().serial = Serial(0xE379, std::string("\x01\x81\x41\x12\x34\x56", 6));

  wizard.FormShow();

  EXPECT_EQ(ui.page, Page::Intro);
  EXPECT_EQ(ui.status[0], "Всего устройств: 3") << "the foreign device counts";
  EXPECT_EQ(ui.status[1], "");
  const std::vector<DeviceRow>& rows = ui.rows[DeviceList::All];
  ASSERT_EQ(rows.size(), 2u) << "the foreign device gets no row";
  EXPECT_EQ(rows[0].deviceNumber, 0);
  EXPECT_EQ(rows[0].description, "ZX-K12 Reader");
  EXPECT_EQ(rows[0].serialText, "835-12-000235");  // base of 0xE37E is 830
  EXPECT_EQ(rows[0].id, (TDeviceId{0xE37E, 0xE37E}));
  EXPECT_EQ(rows[1].deviceNumber, 2);
  EXPECT_EQ(rows[1].serialText, "001-01-012345");  // 0xE3B4 has no base
  EXPECT_EQ(rows[1].id, (TDeviceId{0xE3B4, 0xE379}));
  EXPECT_EQ(HexId(rows[1].id.PID), "0xE3B4");
  EXPECT_EQ(HexId(rows[1].id.SPID), "0xE379");
  EXPECT_EQ(HexId(0x00AB), "0x00AB");
  EXPECT_EQ(ui.log, (std::vector<std::string>{"page: intro"})) << "no message";
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(CorrectorTest, SerialStringsOfOtherLengthsPrintAsZeros) {
  for (const char* serial : {"", "\xE3\x7E", "\xE3\x7E\x05\x0C\x41\x11\x13\x46\x47"}) {
    sim::DeviceConfig c;
    c.productId = 0xE37E;
    c.description = "odd";
    c.serial = serial;
    bus.Add(c);
  }
  wizard.RefreshDeviceList();
  ASSERT_EQ(ui.rows[DeviceList::All].size(), 3u);
  for (const DeviceRow& row : ui.rows[DeviceList::All]) EXPECT_EQ(row.serialText, "000-00-0000");
  EXPECT_EQ(ui.rows[DeviceList::All][0].id.SPID, 0) << "an empty serial has no SPID bytes";
}

TEST_F(CorrectorTest, NoDevicesAtAll) {
  wizard.FormShow();
  EXPECT_TRUE(ui.rows[DeviceList::All].empty());
  EXPECT_EQ(ui.status[0], "Всего устройств: 0");
  EXPECT_EQ(ui.log, (std::vector<std::string>{"page: intro"}));

  wizard.btnOldToNewClick();
  wizard.btnNewToOldClick();
  EXPECT_EQ(ui.log,
            (std::vector<std::string>{"page: intro", "error: Старых устройств для обновления не найдено.",
                                      "error: Новых устройств для перепрошивки не найдено."}));
  EXPECT_EQ(ui.page, Page::Intro);
  EXPECT_EQ(ui.status[0], "");
}

TEST_F(CorrectorTest, CandidateScansFindTheirDevices) {
  struct Case {
    void (Wizard::*scan)();
    DeviceList list;
    Page page;
    std::vector<std::string> listed;
    const char* status;
  };
  const Case cases[] = {
      {&Wizard::btnOldToNewClick,
       DeviceList::Old,
       Page::OldToNew,
       {"K12", "D12 both", "C old"},
       "Найдено устройств для обновления: 3"},
      {&Wizard::btnNewToOldClick,
       DeviceList::New,
       Page::NewToOld,
       {"D12 both", "KL12", "L12 converted"},
       "Найдено устройств для перепрошивки: 3"},
  };
  Add("K12", 0xE37E, 0xE37E);
  Add("D12 both", 0xE3B2, 0xE3B2);  // in both tables
  Add("D25", 0xE3B5, 0xE3B5);
  Add("KL12", 0xE3B4, 0xE3B4);
  Add("C old", 0xE37C, 0xE37C);
  Add("L12 converted", 0xE3B4, 0xE37F);
  Add("mismatch", 0xE37C, 0xE37D);
  for (const Case& c : cases) {
    ui.log.clear();
    ui.status[0] = "old text";
    wizard.miDeviceRefreshClick();
    (wizard.*c.scan)();
    EXPECT_EQ(ui.Descriptions(c.list), c.listed);
    EXPECT_EQ(ui.page, c.page);
    EXPECT_EQ(ui.status[0], c.status);
    EXPECT_EQ(ui.selection[c.list], (std::vector<int>{0}));
    EXPECT_EQ(ui.log.back(), "select first");
  }
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(CorrectorTest, NothingConvertibleKeepsTheStartPage) {
  Add("D25", 0xE3B5, 0xE3B5);
  Add("mismatch", 0xE37C, 0xE37D);
  wizard.btnOldToNewClick();
  wizard.btnNewToOldClick();
  EXPECT_EQ(ui.log, (std::vector<std::string>{"error: Нет устройств для перепрошивки !",
                                              "error: Нет устройств для перепрошивки !"}));
  EXPECT_EQ(ui.page, Page::Intro);
}

TEST_F(CorrectorTest, UnopenableDevice) {
  const std::string openFailed =
      "error: Найдено 3 устройств(а), но открыть их невозможно\r\n"
      "Возможно, их занимает другая программа или сервис.";
  Add("K12 held", 0xE37E, 0xE37E).Config().held = true;
  Add("K12", 0xE37E, 0xE37E);
  Add("L12", 0xE37F, 0xE37F);

  // The full scan stops at it: nothing after it is listed, but the count is shown.
  wizard.RefreshDeviceList();
  EXPECT_TRUE(ui.rows[DeviceList::All].empty());
  EXPECT_EQ(ui.status[0], "Всего устройств: 3");
  EXPECT_EQ(ui.log, (std::vector<std::string>{openFailed}));

  // A candidate scan goes on past it but shows no page.
  ui.log.clear();
  wizard.btnOldToNewClick();
  EXPECT_EQ(ui.log, (std::vector<std::string>{openFailed}));
  EXPECT_EQ(ui.page, Page::Intro);

  // A later device held: the rows before it stay.
  bus.Device(0).Config().held = false;
  bus.Device(2).Config().held = true;
  wizard.RefreshDeviceList();
  EXPECT_EQ(ui.Descriptions(DeviceList::All), (std::vector<std::string>{"K12 held", "K12"}));
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(CorrectorTest, DriverFailures) {
  Add("K12 unreadable", 0xE37E, 0xE37E).Config().eeReadFails = true;
  Add("L12", 0xE37F, 0xE37F);
  wizard.btnOldToNewClick();
  EXPECT_EQ(ui.Descriptions(DeviceList::Old), (std::vector<std::string>{"L12"})) << "unreadable: left out";
  EXPECT_EQ(ui.status[0], "Найдено устройств для обновления: 1");

  bus.listFails = true;
  ui.log.clear();
  ui.status[0] = "kept";
  wizard.RefreshDeviceList();
  EXPECT_TRUE(ui.log.empty()) << "the full scan fails silently";
  EXPECT_EQ(ui.status[0], "kept");
  wizard.btnNewToOldClick();
  EXPECT_EQ(ui.log,
            (std::vector<std::string>{
                "error: Ошибка получения количества устройств. Проверьте правильность установки дрйверов."}));
  EXPECT_EQ(bus.OpenHandles(), 0);
}

// More devices than the old fixed table had room for: all listed and converted.
TEST_F(CorrectorTest, ManyDevicesFitTheTables) {
  const int count = 40;
  for (int i = 0; i < count; ++i) Add(std::to_string(i), 0xE37D, 0xE37D);
  wizard.RefreshDeviceList();
  EXPECT_EQ(ui.rows[DeviceList::All].size(), static_cast<std::size_t>(count));
  wizard.btnOldToNewClick();
  ASSERT_EQ(ui.rows[DeviceList::Old].size(), static_cast<std::size_t>(count));
  ui.selection[DeviceList::Old] = {0, 32, 33, 39};
  wizard.btnUpdateOldClick();
  for (int i : {0, 32, 33, 39}) EXPECT_EQ(IdOf(i), (TDeviceId{0xE3B2, 0xE3B2})) << i;
  EXPECT_EQ(IdOf(34), (TDeviceId{0xE37D, 0xE37D}));
}

}  // namespace
