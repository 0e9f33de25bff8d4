#include "DeviceScan.h"

#include <cstdio>
#include <cstring>

#include "SerNumUSB.h"

TDeviceId DeviceRecord::Id() const {
  const auto byte = [&](std::size_t i) {
    return static_cast<uint16_t>(i < serialNumber.size() ? static_cast<unsigned char>(serialNumber[i]) : 0);
  };
  return {ProductId, static_cast<uint16_t>(byte(0) << 8 | byte(1))};
}

DeviceRecord RecordOf(const EepromRecord& record) {
  DeviceRecord r;
  r.VendorId = record.data.VendorId;
  r.ProductId = record.data.ProductId;
  std::memcpy(r.options.data(), reinterpret_cast<const unsigned char*>(&record.data) + kEeOptionsBegin,
              r.options.size());
  r.manufacturer = record.Manufacturer();
  r.manufacturerId = EepromRecord::Text(record.manufacturerId, sizeof record.manufacturerId);
  r.description = record.Description();
  r.serialNumber = record.SerialNumber();
  return r;
}

DeviceRecord Reprogrammed(const DeviceRecord& device, TDeviceId id) {
  DeviceRecord r = device;
  r.ProductId = id.PID;
  // The two bytes go over the first two of the serial buffer, so a shorter
  // string grows to them; the new SPID bytes are never zero.
  std::string serial{static_cast<char>(id.SPID >> 8), static_cast<char>(id.SPID & 0xFF)};
  if (device.serialNumber.size() > 2) serial += device.serialNumber.substr(2);
  r.serialNumber = serial;
  return r;
}

ReadResult ReadDevice(D2xxApi& d2xx, EepromRecord& record, int index, DeviceInfo& info) {
  record.Clear();
  record.SetHeader();
  FT_HANDLE handle = nullptr;
  if (d2xx.Open(index, &handle) != FT_OK) return ReadResult::NotOpenable;
  const FT_STATUS status = d2xx.EeRead(handle, &record.data);
  d2xx.Close(handle);
  if (status != FT_OK || record.data.VendorId != kFtdiVendorId) return ReadResult::Skipped;

  info.record = RecordOf(record);
  info.serialText = SerialText(record.SerialNumber(), SerialBase(record.data.ProductId));
  return ReadResult::Ok;
}

std::string HexId(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}
