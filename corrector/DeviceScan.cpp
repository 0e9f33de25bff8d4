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
  uint32_t chip = FT_DEVICE_UNKNOWN, id = 0;
  char serial[kEeBufferSize] = {}, description[kEeBufferSize] = {};
  if (status == FT_OK && d2xx.GetDeviceInfo(handle, &chip, &id, serial, description) != FT_OK)
    chip = FT_DEVICE_UNKNOWN;
  d2xx.Close(handle);
  if (status != FT_OK || record.data.VendorId != kFtdiVendorId) return ReadResult::Skipped;

  info.chip = chip;
  info.record = RecordOf(record);
  info.serialText = SerialText(record.SerialNumber(), SerialBase(record.data.ProductId));
  return ReadResult::Ok;
}

bool ProgrammableChip(uint32_t type) { return type == FT_DEVICE_BM || type == FT_DEVICE_232R; }

std::string ChipName(uint32_t type) {
  switch (type) {
    case FT_DEVICE_BM:
      return "FT232BM";
    case FT_DEVICE_AM:
      return "FT8U232AM";
    case FT_DEVICE_100AX:
      return "FT8U100AX";
    case FT_DEVICE_2232C:
      return "FT2232C";
    case FT_DEVICE_232R:
      return "FT232R";
    case FT_DEVICE_2232H:
      return "FT2232H";
    case FT_DEVICE_4232H:
      return "FT4232H";
    case FT_DEVICE_232H:
      return "FT232H";
    case FT_DEVICE_X_SERIES:
      return "FT-X";
    default:
      return "неизвестного типа";
  }
}

std::string HexId(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}
