#pragma once
// UTF-8 texts of the sources to the UTF-16 the forms hold.

#include <string>
#include <string_view>

std::u16string Utf16(std::string_view utf8);
