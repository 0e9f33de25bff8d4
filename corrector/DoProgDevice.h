#pragma once
// Rewrites a device's USB identity in its EEPROM: the ProductId and the two
// SPID bytes at the start of the serial number string. Everything else is
// written back exactly as read.

#include <cstdint>

#include "D2xxApi.h"

// Returned when the program call succeeded but the EEPROM read back afterwards
// does not hold what was written.
inline constexpr FT_STATUS kVerifyFailed = FT_EEPROM_WRITE_FAILED;

// Opens the device by its index, reads, programs, reads again and compares.
// 0 only when the EEPROM now holds the new identity and nothing else changed.
FT_STATUS DoProgDevice(D2xxApi& d2xx, int deviceNumber, uint16_t PID, uint16_t SPID);
