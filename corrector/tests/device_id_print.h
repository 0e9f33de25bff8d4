#pragma once
// Test failures print a USB identity as "PID E37E SPID E3B4".

#include <cstdio>
#include <ostream>

#include "DeviceIds.h"

inline void PrintTo(const TDeviceId& id, std::ostream* os) {
  char text[32];
  std::snprintf(text, sizeof text, "PID %04X SPID %04X", static_cast<unsigned>(id.PID),
                static_cast<unsigned>(id.SPID));
  *os << text;
}
