#include "DeviceScan.h"

#include <cstdio>

#include "SerNumUSB.h"

DeviceIdentity IdentityOf(const EepromRecord& record) {
  const auto byte = [&](int i) {
    return static_cast<uint16_t>(static_cast<unsigned char>(record.serialNumber[i]));
  };
  return {record.data.VendorId,
          {record.data.ProductId, static_cast<uint16_t>(byte(0) << 8 | byte(1))},
          record.SerialNumber()};
}

ReadResult ReadDevice(D2xxApi& d2xx, EepromRecord& record, int index, DeviceInfo& info) {
  record.Clear();
  record.SetHeader();
  FT_HANDLE handle = nullptr;
  if (d2xx.Open(index, &handle) != FT_OK) return ReadResult::NotOpenable;
  const FT_STATUS status = d2xx.EeRead(handle, &record.data);
  d2xx.Close(handle);
  if (status != FT_OK || record.data.VendorId != kFtdiVendorId) return ReadResult::Skipped;

  info.identity = IdentityOf(record);
  info.description = record.Description();
  info.serialText = SerialText(record.SerialNumber(), SerialBase(record.data.ProductId));
  return ReadResult::Ok;
}

std::string HexId(uint16_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value));
  return text;
}
