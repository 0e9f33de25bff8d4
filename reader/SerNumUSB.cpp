#include "SerNumUSB.h"

namespace {

uint32_t ReaderBase(unsigned prefix) {
  switch (prefix) {
    case 0xE3B5:
      return 810;
    case 0xE3B6:
      return 840;
    default:
      return 0;
  }
}

uint8_t At(std::string_view s, std::size_t i) { return static_cast<uint8_t>(s[i]); }

}  // namespace

uint32_t DecodeSerial(std::string_view s) {
  if (s.size() < kSerialStringLength) return 0;
  // Nibbles are taken as stored; a nibble 0 counts as digit -1.
  int64_t d = 0;
  for (std::size_t i = 5; i < 8; ++i) {
    const int hi = At(s, i) >> 4, lo = At(s, i) & 0x0F;
    d = d * 100 + (hi - 1) * 10 + (lo - 1);
  }
  const uint32_t base = ReaderBase(At(s, 0) * 256u + At(s, 1));
  const int64_t n = (int64_t{base} + At(s, 2)) * 1000000 + int64_t{At(s, 3) & 0x7F} * 10000 + d;
  return static_cast<uint32_t>(n);  // modulo 2^32, like the 32-bit original
}

std::string ZeroPad(std::string_view text, std::size_t width) {
  std::string out;
  if (text.size() < width) out.assign(width - text.size(), '0');
  out.append(text);
  return out;
}

std::string SerialToStr(uint32_t n) {
  return ZeroPad(std::to_string(n / 1000000), 3) + "-" + ZeroPad(std::to_string(n % 1000000 / 10000), 2) +
         "-" + ZeroPad(std::to_string(n % 10000), 4);
}

uint32_t SerialBase(uint16_t productId) {
  switch (productId) {
    case 0xAA10:
      return 20;
    case 0xE37C:
      return 872;
    case 0xE37D:
      return 60;
    case 0xE37E:
      return 830;
    case 0xE37F:
      return 850;
    case 0xE3B0:
      return 872;
    case 0xE3B1:
      return 46;
    case 0xE3B2:
      return 60;
    case 0xE3B3:
      return 840;
    default:
      return 0;
  }
}

std::string SerialText(std::string_view s, uint32_t base) {
  if (s.size() != kSerialStringLength) return "000-00-0000";
  std::string text =
      ZeroPad(std::to_string(base + At(s, 2)), 3) + "-" + ZeroPad(std::to_string(At(s, 3) & 0x7F), 2) + "-";
  for (std::size_t i = 5; i < 8; ++i) {
    text += static_cast<char>((At(s, i) >> 4) + 47);
    text += static_cast<char>((At(s, i) & 0x0F) + 47);
  }
  return text;
}
