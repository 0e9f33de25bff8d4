#pragma once
// The record exchanged with the reader, the same layout for requests and replies.

#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little, "TPortData carries DLen little-endian as stored");

#pragma pack(push, 1)
struct TPortData {
  uint8_t Addr;    // 1 in every request; passed back as received
  uint8_t CmdRes;  // request: command code; reply: reader status, 0 = success
  uint16_t DLen;   // meaningful bytes in Data
  uint8_t Data[512];
};
#pragma pack(pop)

using PPortData = TPortData*;

static_assert(sizeof(TPortData) == 516);
static_assert(offsetof(TPortData, Addr) == 0);
static_assert(offsetof(TPortData, CmdRes) == 1);
static_assert(offsetof(TPortData, DLen) == 2);
static_assert(offsetof(TPortData, Data) == 4);

// Record header: Addr, CmdRes and the two DLen bytes.
inline constexpr std::size_t kPortHeaderSize = 4;
