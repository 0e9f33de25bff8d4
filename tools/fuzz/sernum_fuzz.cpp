// Fuzz target for the serial number coding: any serial string (any length,
// any bytes) and any product id. Beyond memory errors: only the first eight
// bytes count, and of them not s[4] nor bit 7 of s[3]; every number prints as
// three groups that read back as the number; the corrector's older printing
// gives the same groups as the library's number wherever the digits are
// digits; the zero padding only ever pads.
//
// Input: a product id word, a pad width byte, then the serial string.

#include <algorithm>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "SerNumUSB.h"

namespace {

using fuzz::Input;

bool AllDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return !s.empty();
}

// "A-B-C" printed by SerialToStr: A at least 3 digits, B 2, C 4; gives A*10^6
// + B*10^4 + C (modulo 2^32, as the number is).
uint32_t ReadPrinted(const std::string& text, std::size_t lastGroup) {
  const std::size_t a = text.find('-');
  FUZZ_CHECK(a != std::string::npos && a >= 3);
  const std::size_t b = text.find('-', a + 1);
  FUZZ_CHECK(b != std::string::npos && b - a - 1 >= 2);
  FUZZ_CHECK(text.size() - b - 1 == lastGroup);
  const std::string_view v(text);
  FUZZ_CHECK(AllDigits(v.substr(0, a)) && AllDigits(v.substr(a + 1, b - a - 1)) &&
             AllDigits(v.substr(b + 1)));
  return static_cast<uint32_t>(std::stoull(text.substr(0, a)) * 1000000 +
                               std::stoull(text.substr(a + 1, b - a - 1)) * 10000 +
                               std::stoull(text.substr(b + 1)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint16_t productId = in.Word();
  const std::size_t width = in.Byte();
  const std::string s = in.TakeString(in.Left());

  const uint32_t n = DecodeSerial(s);
  if (s.size() < kSerialStringLength) {
    FUZZ_CHECK(n == 0);
  } else {
    std::string t = s.substr(0, kSerialStringLength);
    FUZZ_CHECK(DecodeSerial(t) == n);
    t[4] = static_cast<char>(t[4] ^ 0x5A);
    t[3] = static_cast<char>(t[3] ^ 0x80);
    FUZZ_CHECK(DecodeSerial(t) == n);
  }

  // The printed number reads back as the number: the decoded one and the
  // input's first four bytes taken as one.
  const std::string printed = SerialToStr(n);
  FUZZ_CHECK(ReadPrinted(printed, 4) == n);
  uint32_t raw = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i) raw |= uint32_t{data[i]} << (8 * i);
  FUZZ_CHECK(ReadPrinted(SerialToStr(raw), 4) == raw);

  const std::string padded = ZeroPad(s, width);
  FUZZ_CHECK(padded.size() == std::max(s.size(), width));
  const std::size_t pad = padded.size() - s.size();
  FUZZ_CHECK(padded == std::string(pad, '0') + s);

  const std::string text = SerialText(s, SerialBase(productId));
  if (s.size() != kSerialStringLength) {
    FUZZ_CHECK(text == "000-00-0000");
    return 0;
  }
  // With the library's base for the string's prefix and digits that are
  // digits (nibbles 1 to 10), the older printing's groups add up to the
  // library's number.
  const std::string baseOnly = s.substr(0, 2) + std::string("\0\0\0\x11\x11\x11", 6);
  const uint32_t readerBase = DecodeSerial(baseOnly) / 1000000;
  bool digits = true;
  for (std::size_t i = 5; i < 8; ++i) {
    const unsigned hi = static_cast<uint8_t>(s[i]) >> 4, lo = static_cast<uint8_t>(s[i]) & 0x0F;
    digits = digits && hi >= 1 && hi <= 10 && lo >= 1 && lo <= 10;
  }
  const std::string older = SerialText(s, readerBase);
  if (digits) {
    FUZZ_CHECK(ReadPrinted(older, 6) == n);
  } else {
    FUZZ_CHECK(older.size() == older.find_last_of('-') + 7);
  }
  return 0;
}
