#include "DoProgDevice.h"

#include <cstddef>
#include <cstring>

#include "DeviceScan.h"
#include "EepromRecord.h"

namespace {

// Everything the EEPROM holds besides the string pointers and the header:
// the identity, then the packed chip options from MaxPower to RIsD2XX.
bool SameContents(const EepromRecord& a, const EepromRecord& b) {
  constexpr std::size_t first = offsetof(FT_PROGRAM_DATA, MaxPower);
  constexpr std::size_t end = offsetof(FT_PROGRAM_DATA, RIsD2XX) + sizeof(FT_PROGRAM_DATA::RIsD2XX);
  const auto* pa = reinterpret_cast<const unsigned char*>(&a.data);
  const auto* pb = reinterpret_cast<const unsigned char*>(&b.data);
  return a.data.VendorId == b.data.VendorId && a.data.ProductId == b.data.ProductId &&
         std::memcmp(pa + first, pb + first, end - first) == 0 && a.Manufacturer() == b.Manufacturer() &&
         EepromRecord::Text(a.manufacturerId, sizeof a.manufacturerId) ==
             EepromRecord::Text(b.manufacturerId, sizeof b.manufacturerId) &&
         a.Description() == b.Description() && a.SerialNumber() == b.SerialNumber();
}

// Closes the device on every way out.
struct OpenDevice {
  D2xxApi& d2xx;
  FT_HANDLE handle = nullptr;
  ~OpenDevice() {
    if (handle) d2xx.Close(handle);
  }
};

}  // namespace

FT_STATUS DoProgDevice(D2xxApi& d2xx, int deviceNumber, const DeviceIdentity& scanned, uint16_t PID,
                       uint16_t SPID) {
  EepromRecord record;
  record.SetHeader();
  OpenDevice device{d2xx};
  if (const FT_STATUS s = d2xx.Open(deviceNumber, &device.handle); s != FT_OK) {
    device.handle = nullptr;
    return s;
  }
  if (const FT_STATUS s = d2xx.EeRead(device.handle, &record.data); s != FT_OK) return s;

  // The number is only the driver's index at scan time: make sure it still
  // names the device the user chose before anything is written.
  const DeviceIdentity found = IdentityOf(record);
  if (found == Reprogrammed(scanned, {PID, SPID})) return FT_OK;
  if (found != scanned) return kNotTheScannedDevice;

  record.SetHeader();
  record.data.ProductId = PID;
  record.serialNumber[0] = static_cast<char>(SPID >> 8);
  record.serialNumber[1] = static_cast<char>(SPID & 0xFF);
  if (const FT_STATUS s = d2xx.EeProgram(device.handle, &record.data); s != FT_OK) return s;

  // A program call that reports success is not proof the EEPROM took it:
  // read it back before calling the device converted.
  EepromRecord check;
  check.SetHeader();
  if (const FT_STATUS s = d2xx.EeRead(device.handle, &check.data); s != FT_OK) return s;
  return SameContents(record, check) ? FT_OK : kVerifyFailed;
}
