#pragma once
// Framing of TPortData records on the reader's serial line: escaping, check
// byte, start and end bytes. Pure functions over caller buffers; shared by the
// library and the simulated reader.

#include <cstddef>
#include <cstdint>

#include "PortData.h"

namespace frame {

inline constexpr uint8_t kEscape = 0xFA;
inline constexpr uint8_t kRequestStart = 0xFB;
inline constexpr uint8_t kRequestEnd = 0xFD;
inline constexpr uint8_t kReplyEnd = 0xFE;

// Bytes of this value and above never travel unescaped inside a frame.
inline constexpr uint8_t kFirstReserved = kEscape;

// The serial buffers on both sides hold at most this many raw bytes.
inline constexpr std::size_t kMaxFrame = 512;

// Escapes n body bytes into out (capacity cap). Returns the escaped length, or
// 0 when the result would not fit; out is then left partly written.
std::size_t Stuff(const uint8_t* body, std::size_t n, uint8_t* out, std::size_t cap);

// Undoes the escaping in place, left to right, and returns the new length.
// A lone escape byte at the very end has no partner and is kept as it is.
std::size_t Unstuff(uint8_t* buf, std::size_t n);

// True when the check byte closing an unescaped body matches: the CRC over
// all n bytes, the check byte included, is 0. An empty body never matches.
bool CheckCrc(const uint8_t* body, std::size_t n);

// Builds the frame of a record: start byte, escaped body and check byte, end
// byte. Returns the frame length, or 0 when the record's DLen exceeds its Data
// or the frame would not fit cap bytes.
std::size_t BuildFrame(const TPortData& rec, uint8_t start, uint8_t end, uint8_t* out, std::size_t cap);

inline std::size_t BuildRequestFrame(const TPortData& rec, uint8_t* out, std::size_t cap) {
  return BuildFrame(rec, kRequestStart, kRequestEnd, out, cap);
}

enum class Unpack { Ok, NoReply, BadCheck };

struct UnpackResult {
  Unpack status;
  std::size_t recordBytes;  // with Ok: the record bytes now at raw[0 ..)
};

// Unpacks a received frame in place: drops its first and last byte whatever
// they are, unescapes the rest and checks it. With Ok the record bytes
// (Addr, CmdRes, DLen, data; the check byte dropped) stand at raw[0 ..).
// Fewer than 5 raw bytes is no reply.
UnpackResult UnpackFrame(uint8_t* raw, std::size_t count);

// Copies unpacked record bytes over the first n bytes of a record; bytes past
// the record's size are not copied.
void CopyIntoRecord(const uint8_t* bytes, std::size_t n, TPortData& rec);

}  // namespace frame
