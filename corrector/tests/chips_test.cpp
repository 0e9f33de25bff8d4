// The corrector on real chips: the read-back by what the EEPROM stores, the
// chips it writes, the user area, the string buffers, the devices' code page
// and a batch that a close request stops after the device in hand.

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <optional>
#include <string>
#include <vector>

#include "Cp1251.h"
#include "DoProgDevice.h"
#include "corrector_fixture.h"

namespace {

using corrector_test::CorrectorTest;
using corrector_test::Seen;
using corrector_test::Serial;

class ChipsTest : public CorrectorTest {
 protected:
  sim::SimDevice& AddChip(const std::string& description, uint16_t pid, uint16_t spid, uint32_t chip) {
    sim::SimDevice& d = Add(description, pid, spid);
    d.Config().chip = chip;
    return d;
  }
};

// Every conversion the corrector makes, with a driver that reports the
// stored ManufacturerId and one that derives it from the serial: each
// succeeds, and done again it counts as done without a second write.
TEST_F(ChipsTest, EveryConversionSucceedsWhateverTheDriverReportsAsManufacturerId) {
  struct Pair {
    TDeviceId from, to;
  };
  std::vector<Pair> pairs;
  for (uint16_t old : {0xE37C, 0xE37D, 0xE37E, 0xE37F, 0xE3B2}) {
    const TDeviceId id{old, old};
    pairs.push_back({id, *OldToNew(id)});
    pairs.push_back({*OldToNew(id), id});
  }
  pairs.push_back({kNativeKL12, RoleIdentity(KL12Role::K12)});
  pairs.push_back({kNativeKL12, RoleIdentity(KL12Role::L12)});
  pairs.push_back({RoleIdentity(KL12Role::K12), kNativeKL12});
  pairs.push_back({RoleIdentity(KL12Role::L12), kNativeKL12});
  for (bool derived : {false, true}) {
    for (const Pair& p : pairs) {
      SCOPED_TRACE(testing::Message() << std::hex << p.from.PID << "/" << p.from.SPID << " -> " << p.to.PID
                                      << "/" << p.to.SPID << (derived ? " derived" : " stored"));
      sim::VirtualClock time;
      sim::SimBus b(time);
      sim::DeviceConfig c;
      c.productId = p.from.PID;
      c.manufacturer = "Ardune";
      c.manufacturerId = "AR";
      c.description = "reader";
      c.serial = Serial(p.from.SPID);
      c.manufacturerIdFromSerial = derived;
      sim::SimDevice& d = b.Add(c);
      const DeviceRecord scanned = Seen(d);
      EXPECT_EQ(DoProgDevice(b, 0, scanned, p.to.PID, p.to.SPID), FT_OK);
      EXPECT_EQ(Seen(d).Id(), p.to);
      EXPECT_EQ(DoProgDevice(b, 0, scanned, p.to.PID, p.to.SPID), FT_OK) << "already converted";
      EXPECT_EQ(d.ProgramCount(), 1);
    }
  }
}

// Through the wizard, as the technician found it: E37C to E3B0 with the
// derived ManufacturerId, then the same batch again.
TEST_F(ChipsTest, ADerivedManufacturerIdIsNeitherAFailureNorAnotherDevice) {
  Add("C", 0xE37C, 0xE37C).Config().manufacturerIdFromSerial = true;
  wizard.btnOldToNewClick();
  ui.selection[DeviceList::Old] = {0};
  ui.followUp = FollowUpAnswer::Quit;
  for (int press = 1; press <= 2; ++press) {
    SCOPED_TRACE(press);
    wizard.btnUpdateOldClick();
    EXPECT_EQ(ui.status[1], "Перепрошито успешно");
    EXPECT_EQ(IdOf(0), (TDeviceId{0xE3B0, 0xE3B0}));
  }
  EXPECT_EQ(bus.Device(0).ProgramCount(), 1);
}

// An FT232R, an FT232BM, an FT232H and an FT-X device, all of old identities:
// the FT-X, whose EEPROM FT_EE_Read does not serve, is not listed; the
// FT232H is listed, refused with a message naming its chip, never written.
TEST_F(ChipsTest, OnlyFt232bmAndFt232rAreEverProgrammed) {
  AddChip("R", 0xE37C, 0xE37C, FT_DEVICE_232R);
  AddChip("BM", 0xE37D, 0xE37D, FT_DEVICE_BM);
  AddChip("H", 0xE37E, 0xE37E, FT_DEVICE_232H);
  AddChip("X", 0xE37F, 0xE37F, FT_DEVICE_X_SERIES);
  wizard.FormShow();
  EXPECT_EQ(ui.Descriptions(DeviceList::All), (std::vector<std::string>{"R", "BM", "H"}));
  wizard.btnOldToNewClick();
  ASSERT_EQ(ui.Descriptions(DeviceList::Old), (std::vector<std::string>{"R", "BM", "H"}));
  ui.selection[DeviceList::Old] = {0, 1, 2};
  ui.followUp = FollowUpAnswer::Quit;
  ui.log.clear();

  wizard.btnUpdateOldClick();

  EXPECT_EQ(IdOf(0), (TDeviceId{0xE3B0, 0xE3B0}));
  EXPECT_EQ(IdOf(1), (TDeviceId{0xE3B2, 0xE3B2}));
  for (int i : {2, 3}) EXPECT_EQ(bus.Device(i).ProgramCount(), 0) << i;
  ASSERT_EQ(ui.log.size(), 3u);
  EXPECT_EQ(ui.log[0],
            "error: Устройство \"H\" (835-12-000235) собрано на микросхеме FT232H.\r\n"
            "Программа перепрошивает только устройства на микросхемах FT232BM и FT232R: "
            "настройки других микросхем она записала бы заново и испортила бы их.\r\n"
            "Устройство оставлено без изменений.");
  EXPECT_EQ(ui.log[1], "follow-up") << "a refused chip is no failure";

  // Programming itself refuses any other chip, or one the driver cannot name.
  for (uint32_t chip : {FT_DEVICE_232H, FT_DEVICE_2232H, FT_DEVICE_4232H, FT_DEVICE_2232C, FT_DEVICE_AM}) {
    bus.Device(2).Config().chip = chip;
    EXPECT_EQ(DoProgDevice(bus, 2, Seen(bus.Device(2)), 0xE3B4, 0xE37E), kUnsupportedChip) << chip;
  }
  EXPECT_EQ(bus.Device(2).ProgramCount(), 0);
  EXPECT_EQ(bus.OpenHandles(), 0);
}

TEST_F(ChipsTest, TheUserAreaIsKeptOrTheProgramFails) {
  for (uint32_t chip : {FT_DEVICE_232R, FT_DEVICE_BM}) {
    for (bool wipes : {false, true}) {
      SCOPED_TRACE(testing::Message() << "chip " << chip << (wipes ? ", program wipes" : ", program keeps"));
      sim::VirtualClock time;
      sim::SimBus b(time);
      sim::DeviceConfig c;
      c.chip = chip;
      c.productId = 0xE37E;
      c.manufacturer = "Ardune";
      c.description = "K12";
      c.serial = Serial(0xE37E);
      c.userArea = std::string("\x01\x02site 7\xFF\x00\x10", 11);
      c.eeProgramWipesUserArea = wipes;
      sim::SimDevice& d = b.Add(c);
      ASSERT_GE(sim::UserAreaBytes(c), c.userArea.size());
      EXPECT_EQ(DoProgDevice(b, 0, Seen(d), 0xE3B4, 0xE37E), wipes ? kVerifyFailed : FT_OK);
      EXPECT_EQ(d.ProgramCount(), 1);
      EXPECT_EQ(d.Config().userArea.empty(), wipes);
      EXPECT_EQ(b.OpenHandles(), 0);
    }
  }
}

// FT_EE_Read fills the buffers without looking at their sizes: strings
// longer than the driver's example sizes still read whole.
TEST_F(ChipsTest, LongEepromStringsReadWhole) {
  sim::SimDevice& d = Add("ZX-K12 Reader, desk 4", 0xE37E, 0xE37E);
  d.Config().manufacturer = "Ardune Electronics Manufacturing Co.";  // 36
  d.Config().manufacturerId = "ARDUNE-ELECTRO";
  d.Config().serial = Serial(0xE37E, "\x05\x0C\x41\x11\x13\x46-spare-batch");  // 20
  EepromRecord record;
  DeviceInfo info;
  ASSERT_EQ(ReadDevice(bus, record, 0, info), ReadResult::Ok);
  EXPECT_EQ(info.record.manufacturer, d.Config().manufacturer);
  EXPECT_EQ(info.record.manufacturerId, d.Config().manufacturerId);
  EXPECT_EQ(info.record.serialNumber, d.Config().serial);
  EXPECT_EQ(info.chip, FT_DEVICE_232R);
  EXPECT_EQ(DoProgDevice(bus, 0, info.record, 0xE3B4, 0xE37E), FT_OK);
  EXPECT_EQ(Seen(d).manufacturer, d.Config().manufacturer);
}

// The system's own table for code page 1251, one byte: empty for a byte
// that is no character, nothing without a table.
std::optional<std::string> SystemCp1251(char byte) {
#ifdef _WIN32
  wchar_t wide[2] = {};
  if (MultiByteToWideChar(1251, MB_ERR_INVALID_CHARS, &byte, 1, wide, 2) != 1) return {};
  char out[8] = {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide, 1, out, sizeof out, nullptr, nullptr);
  return std::string(out, n > 0 ? n : 0);
#else
  iconv_t cd = iconv_open("UTF-8", "CP1251");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  char in[1] = {byte};
  char out[8] = {};
  char* ip = in;
  char* op = out;
  std::size_t il = 1, ol = sizeof out;
  const bool ok = iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
  iconv_close(cd);
  return ok ? std::string(out, op) : std::string();
#endif
}

// Code page 1251 against the system's own table, every byte. 0x98 is no
// character: Windows gives U+0098, the C library nothing.
TEST(Cp1251, DecodesEveryByteAsTheSystemTableDoes) {
  for (int b = 1; b < 256; ++b) {
    const std::string in(1, static_cast<char>(b));
    const std::optional<std::string> expected = SystemCp1251(in[0]);
    ASSERT_TRUE(expected) << "no table for code page 1251 here";
    EXPECT_EQ(Cp1251ToUtf8(in), expected->empty() && b == 0x98 ? "\xC2\x98" : *expected) << "byte " << b;
  }
}

TEST_F(ChipsTest, RowsShowCyrillicDescriptionsDecoded) {
  Add("\xD1\xF7\xE8\xF2\xFB\xE2\xE0\xF2\xE5\xEB\xFC ZX-K12", 0xE37E, 0xE37E);  // in code page 1251
  wizard.FormShow();
  EXPECT_EQ(ui.Descriptions(DeviceList::All), (std::vector<std::string>{"Считыватель ZX-K12"}));
}

// The status bar counts the devices of a batch; a close request stops it
// after the device in hand, the rest untouched, and closes the window.
TEST_F(ChipsTest, ACloseRequestStopsTheBatchAfterTheDeviceInHand) {
  for (int i = 0; i < 5; ++i) Add(std::to_string(i), 0xE37E, 0xE37E).Config().serial[7] = '0' + i;
  wizard.btnOldToNewClick();
  ui.selection[DeviceList::Old] = {0, 1, 2, 3, 4};
  ui.closeDuringDevice = 2;
  ui.panel0.clear();
  ui.log.clear();

  wizard.btnUpdateOldClick();

  for (int i = 0; i < 5; ++i) EXPECT_EQ(bus.Device(i).ProgramCount(), i < 2 ? 1 : 0) << i;
  EXPECT_EQ(ui.statuses, (std::vector<FT_STATUS>{FT_OK, FT_OK})) << "both verified";
  EXPECT_EQ(ui.panel0,
            (std::vector<std::string>{"Перепрошивка: устройство 1 из 5", "Перепрошивка: устройство 2 из 5",
                                      "Перепрошивка остановлена: обработано 2 из 5"}));
  EXPECT_EQ(ui.log, (std::vector<std::string>{"close"})) << "no follow-up";
  EXPECT_EQ(ui.waitDepth, 0);

  // Asked during the last device: it is finished, and the window closes.
  corrector_test::ScriptedUi last;
  Wizard w(bus, last);
  w.btnOldToNewClick();
  last.selection[DeviceList::Old] = {0};
  last.closeDuringDevice = 1;
  last.log.clear();
  w.btnUpdateOldClick();
  EXPECT_EQ(last.log, (std::vector<std::string>{"close"}));
}

}  // namespace
