// Fuzz target for the corrector's EEPROM record handling: a device of any
// identity, strings and chip options is scanned (ReadDevice), then
// reprogrammed (DoProgDevice) while the driver and the bus do what the input
// says: another device took the number, the write fails, does not take, or
// takes wrongly, the read-back fails. Beyond memory errors it checks what
// DoProgDevice promises: success only when the EEPROM now holds exactly the
// record the conversion writes, nothing written to a device that is not the
// scanned one, every handle closed, and every record handed to the driver with
// its header set and each string ending inside its buffer.
//
// Input: the device (identity choice, SPID, chip options, strings), the new
// identity (a conversion of the scanned one, or any), what happened to the
// device before the reprogramming, and how the driver behaves.

#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "DeviceIds.h"
#include "DeviceScan.h"
#include "DoProgDevice.h"
#include "EepromRecord.h"
#include "FuzzSupport.h"
#include "SerNumUSB.h"
#include "SimBus.h"

namespace {

using fuzz::Input;

// The maker's identities and a few others, so that conversions are met often.
constexpr uint16_t kPids[] = {0xE37C, 0xE37D, 0xE37E, 0xE37F, 0xE3B0, 0xE3B2,
                              0xE3B4, 0xE379, 0xE3B5, 0xAA10, 0x6001};

// The driver between the corrector and the bus: checks what it is handed and
// misbehaves as told.
class Driver final : public D2xxApi {
 public:
  explicit Driver(sim::SimBus& bus) : bus_(bus) {}

  int failReadNumber = -1;  // this EeRead (0 = the first) fails
  bool mangle = false;      // the program takes one chip option wrongly
  int programs = 0;

  FT_STATUS ListDevices(uint32_t* count) override { return bus_.ListDevices(count); }
  FT_STATUS Open(int index, FT_HANDLE* handle) override { return bus_.Open(index, handle); }
  FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) override {
    return bus_.OpenEx(arg, flags, handle);
  }
  FT_STATUS Close(FT_HANDLE handle) override { return bus_.Close(handle); }
  FT_STATUS SetBaudRate(FT_HANDLE h, uint32_t b) override { return bus_.SetBaudRate(h, b); }
  FT_STATUS SetDataCharacteristics(FT_HANDLE h, uint8_t w, uint8_t s, uint8_t p) override {
    return bus_.SetDataCharacteristics(h, w, s, p);
  }
  FT_STATUS SetFlowControl(FT_HANDLE h, uint16_t f, uint8_t x, uint8_t y) override {
    return bus_.SetFlowControl(h, f, x, y);
  }
  FT_STATUS SetTimeouts(FT_HANDLE h, uint32_t r, uint32_t w) override { return bus_.SetTimeouts(h, r, w); }
  FT_STATUS Purge(FT_HANDLE h, uint32_t m) override { return bus_.Purge(h, m); }
  FT_STATUS Write(FT_HANDLE h, const void* b, uint32_t c, uint32_t* w) override {
    return bus_.Write(h, b, c, w);
  }
  FT_STATUS GetQueueStatus(FT_HANDLE h, uint32_t* r) override { return bus_.GetQueueStatus(h, r); }
  FT_STATUS Read(FT_HANDLE h, void* b, uint32_t c, uint32_t* r) override { return bus_.Read(h, b, c, r); }
  FT_STATUS GetDeviceInfo(FT_HANDLE h, uint32_t* t, uint32_t* id, char* sn, char* d) override {
    return bus_.GetDeviceInfo(h, t, id, sn, d);
  }
  FT_STATUS EeUASize(FT_HANDLE h, uint32_t* s) override { return bus_.EeUASize(h, s); }
  FT_STATUS EeUARead(FT_HANDLE h, unsigned char* b, uint32_t n, uint32_t* r) override {
    return bus_.EeUARead(h, b, n, r);
  }
  FT_STATUS EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    CheckRecord(*data, false);
    if (reads_++ == failReadNumber) return FT_EEPROM_READ_FAILED;
    return bus_.EeRead(handle, data);
  }
  FT_STATUS EeProgram(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    CheckRecord(*data, true);
    ++programs;
    if (!mangle) return bus_.EeProgram(handle, data);
    FT_PROGRAM_DATA wrong = *data;
    wrong.Cbus2 = static_cast<uint8_t>(wrong.Cbus2 ^ 0x04);
    return bus_.EeProgram(handle, &wrong);
  }

 private:
  // The header asks for a layout we declare; the strings have buffers and,
  // for a program (the driver reads them up to their terminator), end there.
  static void CheckRecord(const FT_PROGRAM_DATA& d, bool strings) {
    FUZZ_CHECK(d.Signature1 == FT_PROGRAM_DATA_SIGNATURE1 && d.Signature2 == FT_PROGRAM_DATA_SIGNATURE2 &&
               d.Version == FT_PROGRAM_DATA_VERSION);
    FUZZ_CHECK(d.Manufacturer && d.ManufacturerId && d.Description && d.SerialNumber);
    if (!strings) return;
    FUZZ_CHECK(std::memchr(d.Manufacturer, 0, kEeManufacturerSize));
    FUZZ_CHECK(std::memchr(d.ManufacturerId, 0, kEeManufacturerIdSize));
    FUZZ_CHECK(std::memchr(d.Description, 0, kEeDescriptionSize));
    FUZZ_CHECK(std::memchr(d.SerialNumber, 0, kEeSerialNumberSize));
  }

  sim::SimBus& bus_;
  int reads_ = 0;
};

// A string as an EEPROM holds it: no zero byte inside.
std::string EepromString(Input& in, std::size_t max) {
  std::string s = in.TakeString(in.Byte() % (max + 1));
  return s.substr(0, s.find('\0'));
}

sim::DeviceConfig ReadConfig(Input& in) {
  sim::DeviceConfig c;
  const uint8_t id = in.Byte();
  c.vendorId = id & 0x80 ? in.Word() : 0x0403;
  c.productId = (id & 0x7F) < std::size(kPids) ? kPids[id & 0x7F] : in.Word();
  c.manufacturer = EepromString(in, kEeManufacturerSize);
  c.manufacturerId = EepromString(in, kEeManufacturerIdSize);
  c.description = EepromString(in, kEeDescriptionSize);
  // Serial: the SPID (often the PID, as old devices have it), then the rest.
  const uint8_t spid = in.Byte();
  const uint16_t spidValue = spid < 0x80 ? c.productId : in.Word();
  std::string serial{static_cast<char>(spidValue >> 8), static_cast<char>(spidValue & 0xFF)};
  serial += EepromString(in, kEeSerialNumberSize);
  if (spid & 0x40) serial.resize(spid & 3);  // a short serial string
  c.serial = serial.substr(0, serial.find('\0'));
  return c;
}

// The device's whole record as a fresh read gives it.
DeviceRecord Current(sim::SimBus& bus, int number) {
  EepromRecord ee;
  ee.SetHeader();
  FT_HANDLE h = nullptr;
  FUZZ_CHECK(bus.Open(number, &h) == FT_OK);
  FUZZ_CHECK(bus.EeRead(h, &ee.data) == FT_OK);
  bus.Close(h);
  return RecordOf(ee);
}

// The identity this conversion gives, as the wizard chooses it, or any.
TDeviceId NewIdentity(Input& in, TDeviceId scanned) {
  const uint8_t how = in.Byte();
  std::optional<TDeviceId> id;
  switch (how % 5) {
    case 0:
      id = OldToNew(scanned);
      break;
    case 1:
      id = NeedsRole(scanned) ? RoleIdentity(how & 0x80 ? KL12Role::L12 : KL12Role::K12) : NewToOld(scanned);
      break;
    case 2:
      if (IsRestorableToKL12(scanned)) id = kNativeKL12;
      break;
    case 3:
      id = TDeviceId{in.Word(), in.Word()};
      break;
    default:
      break;
  }
  return id.value_or(TDeviceId{kPids[how % std::size(kPids)], kPids[(how >> 4) % std::size(kPids)]});
}

void CheckConversionTables(TDeviceId id) {
  if (const std::optional<TDeviceId> n = OldToNew(id)) {
    FUZZ_CHECK(IsNewIdentity(*n) && NewToOld(*n) == id);
  }
  if (const std::optional<TDeviceId> o = NewToOld(id)) {
    FUZZ_CHECK(IsOldIdentity(*o) && OldToNew(*o) == id);
  }
  FUZZ_CHECK(!NeedsRole(id) || (IsNewIdentity(id) && !NewToOld(id)));
  FUZZ_CHECK(!IsRestorableToKL12(id) || IsOldIdentity(id));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  sim::VirtualClock clock;
  sim::SimBus bus(clock);
  Driver driver(bus);

  const uint8_t layout = in.Byte();
  sim::DeviceConfig config = ReadConfig(in);
  if (layout & 1) bus.Add(ReadConfig(in));  // another device before it
  const int number = static_cast<int>(bus.Size());
  sim::SimDevice& device = bus.Add(config);
  const std::vector<uint8_t> options = in.Take(kEeOptionsEnd - kEeOptionsBegin);
  if (!options.empty())
    std::memcpy(reinterpret_cast<uint8_t*>(&device.Extra()) + kEeOptionsBegin, options.data(),
                options.size());

  // The scan, as the wizard reads each device.
  EepromRecord scanRecord;
  DeviceInfo info;
  const ReadResult read = ReadDevice(driver, scanRecord, number, info);
  FUZZ_CHECK(bus.OpenHandles() == 0);
  if (config.vendorId != kFtdiVendorId) {
    FUZZ_CHECK(read == ReadResult::Skipped);
    return 0;
  }
  FUZZ_CHECK(read == ReadResult::Ok);
  FUZZ_CHECK(info.record == Current(bus, number));
  FUZZ_CHECK(info.serialText == SerialText(config.serial, SerialBase(config.productId)));
  const DeviceRecord scanned = info.record;
  CheckConversionTables(scanned.Id());

  const TDeviceId id = NewIdentity(in, scanned.Id());
  CheckConversionTables(id);
  const DeviceRecord target = Reprogrammed(scanned, id);

  // Between the scan and the reprogramming.
  const uint8_t meanwhile = in.Byte();
  switch (meanwhile % 4) {
    case 1: {  // another device took the number
      sim::DeviceConfig other = config;
      other.description += "*";
      device.Config() = other;
      break;
    }
    case 2:  // converted already, by an earlier run of the batch
      device.Config().productId = id.PID;
      device.Config().serial = target.serialNumber.substr(0, target.serialNumber.find('\0'));
      break;
    case 3:  // one of its chip options changed
      device.Extra().Cbus0 = static_cast<uint8_t>(device.Extra().Cbus0 + 1);
      break;
    default:
      break;
  }
  device.Config().eeProgramFails = meanwhile & 0x20;
  device.Config().eeProgramIgnored = meanwhile & 0x40;
  driver.mangle = meanwhile & 0x80;
  // Which of DoProgDevice's reads fails, if any: its first or the read-back.
  const uint8_t failRead = in.Byte() % 4;
  driver.failReadNumber = failRead == 1 || failRead == 2 ? failRead : -1;

  const DeviceRecord before = Current(bus, number);
  const int programsBefore = driver.programs;
  const bool held = meanwhile & 0x10;  // another program has it open
  device.Config().held = held;
  const FT_STATUS status = DoProgDevice(driver, number, scanned, id.PID, id.SPID);
  device.Config().held = false;
  const DeviceRecord after = Current(bus, number);

  FUZZ_CHECK(bus.OpenHandles() == 0);
  FUZZ_CHECK(driver.programs - programsBefore <= 1);
  if (status == FT_OK) FUZZ_CHECK(after == target);
  // An SPID byte of zero would end the serial string: never written.
  if ((id.SPID >> 8) == 0 || (id.SPID & 0xFF) == 0) {
    FUZZ_CHECK(status == kUnstorableSpid && driver.programs == programsBefore);
    return 0;
  }
  // Nothing is written to a device that is neither the scanned one nor
  // converted already.
  if (before != scanned && before != target) {
    FUZZ_CHECK(status != FT_OK && driver.programs == programsBefore && after == before);
  }
  // Converted already: done, and not written again.
  if (before == target && !held && driver.failReadNumber != 1) {
    FUZZ_CHECK(status == FT_OK && driver.programs == programsBefore);
  }
  return 0;
}
