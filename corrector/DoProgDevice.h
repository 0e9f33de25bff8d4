#pragma once
// Rewrites a device's USB identity in its EEPROM: the ProductId and the two
// SPID bytes at the start of the serial number string. Everything else is
// written back exactly as read.

#include <cstdint>

#include "D2xxApi.h"
#include "DeviceScan.h"

// Returned when the program call succeeded but the EEPROM read back afterwards
// does not hold what was written.
inline constexpr FT_STATUS kVerifyFailed = FT_EEPROM_WRITE_FAILED;

// Returned, with nothing written, when the device now at the scanned device
// number is not the device the scan saw there.
inline constexpr FT_STATUS kNotTheScannedDevice = FT_DEVICE_NOT_FOUND;

// Returned, with nothing opened, for an SPID with a zero byte: the serial
// number string would end at it.
inline constexpr FT_STATUS kUnstorableSpid = FT_INVALID_PARAMETER;

// Returned, with nothing written, for a chip the record does not describe
// (see ProgrammableChip) or one whose type the driver does not tell.
inline constexpr FT_STATUS kUnsupportedChip = FT_NOT_SUPPORTED;

// Opens the device by its number, reads, programs, reads again and compares.
// Only the device whose whole record `scanned` holds is written: anything
// else now at that number is left alone and reported as a failure. A device
// whose record already is, field by field, the one this conversion writes is
// not written again and counts as done, so a batch repeated after a failure
// is harmless; one that holds the new identity but differs elsewhere (a write
// that went wrong) is neither and fails. Records compare by what the EEPROM
// stores (DeviceRecord's ==). The EEPROM's user area is read before the
// program and must read the same after it. 0 only when the EEPROM now holds
// the new identity and nothing else changed.
FT_STATUS DoProgDevice(D2xxApi& d2xx, int deviceNumber, const DeviceRecord& scanned, uint16_t PID,
                       uint16_t SPID);
