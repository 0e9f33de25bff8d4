#pragma once
// Reading one device's EEPROM, and the texts a device row shows.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "D2xxApi.h"
#include "DeviceIds.h"
#include "EepromRecord.h"

// The chip options of the record, MaxPower to RIsD2XX: one run of fields
// with no padding between them, kept as the bytes the driver filled.
inline constexpr std::size_t kEeOptionsBegin = offsetof(FT_PROGRAM_DATA, MaxPower);
inline constexpr std::size_t kEeOptionsEnd =
    offsetof(FT_PROGRAM_DATA, RIsD2XX) + sizeof(FT_PROGRAM_DATA::RIsD2XX);

// A device's EEPROM as one read returned it: the vendor and product ids, the
// chip options and the four strings (each up to its first zero byte, as the
// driver hands it over). The header and the string pointers belong to the
// caller, not to the EEPROM, and are left out.
//
// A device number passes to another device as soon as devices are plugged or
// unplugged; the record is what tells the scanned device from the one that
// took its number. Two devices with equal records cannot be told apart.
struct DeviceRecord {
  uint16_t VendorId = 0;
  uint16_t ProductId = 0;
  std::array<unsigned char, kEeOptionsEnd - kEeOptionsBegin> options{};
  // manufacturerId is written back as read but never compared: the driver's
  // documentation gives it only as the prefix from which it makes up serial
  // numbers, the USB descriptors hold no such string, and a driver may
  // report one derived from the stored serial.
  std::string manufacturer, manufacturerId, description, serialNumber;

  // PID and SPID; a serial string shorter than two bytes gives zero SPID bytes.
  TDeviceId Id() const;
  // What the EEPROM stores is the same: everything but manufacturerId.
  friend bool operator==(const DeviceRecord& a, const DeviceRecord& b) {
    return a.VendorId == b.VendorId && a.ProductId == b.ProductId && a.options == b.options &&
           a.manufacturer == b.manufacturer && a.description == b.description &&
           a.serialNumber == b.serialNumber;
  }
};

// The chips a version-2 program-data record describes, the only ones the
// corrector writes: FT232BM and FT232R. Newer chips keep settings the record
// does not carry, which a program through it would write from nothing.
bool ProgrammableChip(uint32_t type);
// "FT232R", "FT232H", ... for the user; "неизвестного типа" when the driver cannot tell.
std::string ChipName(uint32_t type);

// The record of an EEPROM read the driver filled.
DeviceRecord RecordOf(const EepromRecord& record);

// The record a conversion to `id` writes over `device`: the new PID and SPID
// bytes, everything else as it was.
DeviceRecord Reprogrammed(const DeviceRecord& device, TDeviceId id);

struct DeviceInfo {
  DeviceRecord record;                // description: 8-bit text in code page 1251
  std::string serialText;             // "845-12-000235", or "000-00-0000"
  uint32_t chip = FT_DEVICE_UNKNOWN;  // FT_GetDeviceInfo's type; unknown when it failed
};

enum class ReadResult {
  Ok,           // an FTDI device: info filled
  NotOpenable,  // the driver could not open it (another program holds it)
  Skipped,      // the EEPROM could not be read, or another vendor's device
};

// Reads device `index` through `record`, which is cleared first and may be
// reused for every device of a scan, and the chip type. The device is closed
// again in every case.
ReadResult ReadDevice(D2xxApi& d2xx, EepromRecord& record, int index, DeviceInfo& info);

// "0x" and four upper-case hex digits: the PID and SPID columns.
std::string HexId(uint16_t value);
