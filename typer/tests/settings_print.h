#pragma once
// Test failures print the settings as their keys and values, from the table.

#include <cwchar>
#include <ostream>
#include <string>

#include "Settings.h"

inline void PrintTo(const TyperSettings& s, std::ostream* os) {
  *os << "{";
  const char* gap = "";
  for (const SettingKey& k : kSettingKeys) {
    *os << gap << std::string(k.key, k.key + std::wcslen(k.key)) << "=" << k.get(s);
    gap = ", ";
  }
  *os << "}";
}
