#pragma once
// A program-data record with its own string buffers, as the driver wants it:
// everything zeroed before use and the header set before every read or program.

#include <cstring>
#include <string>

#include "d2xx.h"

struct EepromRecord {
  FT_PROGRAM_DATA data;
  // Larger than the driver's example sizes: it writes whatever the EEPROM
  // holds without looking at them.
  char manufacturer[kEeBufferSize];
  char manufacturerId[kEeBufferSize];
  char description[kEeBufferSize];
  char serialNumber[kEeBufferSize];

  EepromRecord() { Clear(); }
  EepromRecord(const EepromRecord&) = delete;
  EepromRecord& operator=(const EepromRecord&) = delete;

  void Clear() {
    std::memset(&data, 0, sizeof data);
    std::memset(manufacturer, 0, sizeof manufacturer);
    std::memset(manufacturerId, 0, sizeof manufacturerId);
    std::memset(description, 0, sizeof description);
    std::memset(serialNumber, 0, sizeof serialNumber);
    data.Manufacturer = manufacturer;
    data.ManufacturerId = manufacturerId;
    data.Description = description;
    data.SerialNumber = serialNumber;
  }

  void SetHeader() {
    data.Signature1 = FT_PROGRAM_DATA_SIGNATURE1;
    data.Signature2 = FT_PROGRAM_DATA_SIGNATURE2;
    data.Version = FT_PROGRAM_DATA_VERSION;
  }

  // The strings as the driver left them; never past their buffers.
  static std::string Text(const char* buf, std::size_t size) { return std::string(buf, strnlen(buf, size)); }
  std::string Description() const { return Text(description, sizeof description); }
  std::string SerialNumber() const { return Text(serialNumber, sizeof serialNumber); }
  std::string Manufacturer() const { return Text(manufacturer, sizeof manufacturer); }
};
