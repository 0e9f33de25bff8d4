#pragma once
// Reading the identity of one device from its EEPROM, and the texts a device
// row shows.

#include <cstdint>
#include <string>

#include "D2xxApi.h"
#include "DeviceIds.h"
#include "EepromRecord.h"

struct DeviceInfo {
  DeviceIdentity identity;
  std::string description;  // as stored: 8-bit text in the system code page
  std::string serialText;   // "845-12-000235", or "000-00-0000"
};

enum class ReadResult {
  Ok,           // an FTDI device: info filled
  NotOpenable,  // the driver could not open it (another program holds it)
  Skipped,      // the EEPROM could not be read, or another vendor's device
};

// Reads device `index` through `record`, which is cleared first and may be
// reused for every device of a scan. The device is closed again in every case.
ReadResult ReadDevice(D2xxApi& d2xx, EepromRecord& record, int index, DeviceInfo& info);

// VID, PID, SPID and serial number string of a record the driver filled.
// The buffers were zeroed, so a short serial string gives zero SPID bytes.
DeviceIdentity IdentityOf(const EepromRecord& record);

// "0x" and four upper-case hex digits: the PID and SPID columns.
std::string HexId(uint16_t value);
