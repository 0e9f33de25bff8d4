#include "DoProgDevice.h"

#include <vector>

#include "EepromRecord.h"

namespace {

// Closes the device on every way out.
struct OpenDevice {
  D2xxApi& d2xx;
  FT_HANDLE handle = nullptr;
  ~OpenDevice() {
    if (handle) d2xx.Close(handle);
  }
};

// The EEPROM's user area (AN_121: after the last string on an FT232R), whole.
FT_STATUS ReadUserArea(D2xxApi& d2xx, FT_HANDLE handle, std::vector<unsigned char>& area) {
  uint32_t size = 0;
  if (const FT_STATUS s = d2xx.EeUASize(handle, &size); s != FT_OK) return s;
  area.assign(size, 0);
  uint32_t read = 0;
  if (size == 0) return FT_OK;
  if (const FT_STATUS s = d2xx.EeUARead(handle, area.data(), size, &read); s != FT_OK) return s;
  area.resize(read);
  return FT_OK;
}

}  // namespace

FT_STATUS DoProgDevice(D2xxApi& d2xx, int deviceNumber, const DeviceRecord& scanned, uint16_t PID,
                       uint16_t SPID) {
  // A zero byte would end the serial number string there: the EEPROM could
  // not hold that SPID, and the device serial number after it would be lost.
  if ((SPID >> 8) == 0 || (SPID & 0xFF) == 0) return kUnstorableSpid;
  EepromRecord record;
  record.SetHeader();
  OpenDevice device{d2xx};
  if (const FT_STATUS s = d2xx.Open(deviceNumber, &device.handle); s != FT_OK) {
    device.handle = nullptr;
    return s;
  }
  // Only a chip the version-2 record describes; the driver's word for it.
  uint32_t chip = FT_DEVICE_UNKNOWN, id = 0;
  char serial[kEeBufferSize] = {}, description[kEeBufferSize] = {};
  if (d2xx.GetDeviceInfo(device.handle, &chip, &id, serial, description) != FT_OK || !ProgrammableChip(chip))
    return kUnsupportedChip;
  if (const FT_STATUS s = d2xx.EeRead(device.handle, &record.data); s != FT_OK) return s;

  // The number is only the driver's index at scan time: make sure it still
  // names the device the user chose before anything is written. Converted
  // already counts only for the whole record this conversion writes: a device
  // left with the new identity by a write that failed its read-back is not
  // done, and no longer the scanned device either.
  const DeviceRecord found = RecordOf(record);
  if (found == Reprogrammed(scanned, {PID, SPID})) return FT_OK;
  if (found != scanned) return kNotTheScannedDevice;

  // Whether a program keeps the user area is not documented: what it holds
  // now must still be there afterwards.
  std::vector<unsigned char> areaBefore, areaAfter;
  if (const FT_STATUS s = ReadUserArea(d2xx, device.handle, areaBefore); s != FT_OK) return s;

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
  if (RecordOf(check) != RecordOf(record)) return kVerifyFailed;
  if (const FT_STATUS s = ReadUserArea(d2xx, device.handle, areaAfter); s != FT_OK) return s;
  return areaAfter == areaBefore ? FT_OK : kVerifyFailed;
}
