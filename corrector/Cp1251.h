#pragma once
// The devices' own texts (EEPROM strings) are the corrector's code page,
// Windows 1251, whatever the system's code page is.

#include <string>
#include <string_view>

std::string Cp1251ToUtf8(std::string_view text);
