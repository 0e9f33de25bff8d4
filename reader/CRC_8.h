#pragma once
// The frame check byte: reflected CRC-8 with polynomial 0x8C, started at 0x5A,
// no final inversion.

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t kCrc8Init = 0x5A;

namespace crc8_detail {
constexpr std::array<uint8_t, 256> MakeTable() {
  std::array<uint8_t, 256> t{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned v = i;
    for (int bit = 0; bit < 8; ++bit) v = (v & 1) ? (v >> 1) ^ 0x8C : v >> 1;
    t[i] = static_cast<uint8_t>(v);
  }
  return t;
}
}  // namespace crc8_detail

inline constexpr std::array<uint8_t, 256> Crc8Table = crc8_detail::MakeTable();

// One step over byte b for a check value held by the caller.
constexpr uint8_t Crc8Update(uint8_t crc, uint8_t b) { return Crc8Table[crc ^ b]; }

// The check value of n bytes, from the given start value.
constexpr uint8_t Crc8(const uint8_t* p, std::size_t n, uint8_t crc = kCrc8Init) {
  for (std::size_t i = 0; i < n; ++i) crc = Crc8Update(crc, p[i]);
  return crc;
}

static_assert(Crc8Table[1] == 0x5E && Crc8Table[7] == 0x83 && Crc8Table[255] == 0x35);
