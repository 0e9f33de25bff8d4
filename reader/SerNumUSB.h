#pragma once
// The maker's 8-byte serial number strings: decoding and printed form.
//
// String bytes: s[0..1] product prefix, s[2] added to the product's base for
// the first group, s[3] bits 0..6 the middle group, s[4] unused, s[5..7] six
// decimal digits, each nibble holding digit + 1.

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::size_t kSerialStringLength = 8;

// The reader library's serial number. Strings shorter than 8 bytes carry no
// serial number and decode to 0; only the first 8 bytes of longer ones count.
uint32_t DecodeSerial(std::string_view s);

// "815-12-0235": first group at least 3 digits, then 2, then 4.
std::string SerialToStr(uint32_t n);

// Puts "0" in front of text until it is at least width long; never cuts.
std::string ZeroPad(std::string_view text, std::size_t width);

// Corrector's older coding: the base comes from the device's USB product id,
// no number is formed, and the last group has six digits.
uint32_t SerialBase(uint16_t productId);
std::string SerialText(std::string_view s, uint32_t base);
