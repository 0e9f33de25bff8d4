#include "FrameCodec.h"

#include <cstring>

#include "CRC_8.h"

namespace frame {

std::size_t Stuff(const uint8_t* body, std::size_t n, uint8_t* out, std::size_t cap) {
  std::size_t len = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const uint8_t b = body[i];
    if (b < kFirstReserved) {
      if (len + 1 > cap) return 0;
      out[len++] = b;
    } else {
      if (len + 2 > cap) return 0;
      out[len++] = kEscape;
      out[len++] = static_cast<uint8_t>(b & 0x0F);
    }
  }
  return len;
}

std::size_t Unstuff(uint8_t* buf, std::size_t n) {
  std::size_t w = 0;
  for (std::size_t r = 0; r < n; ++r) {
    if (buf[r] == kEscape && r + 1 < n) {
      buf[w++] = static_cast<uint8_t>(buf[r + 1] + 0xF0);
      ++r;
    } else {
      buf[w++] = buf[r];
    }
  }
  return w;
}

bool CheckCrc(const uint8_t* body, std::size_t n) { return n > 0 && Crc8(body, n) == 0; }

std::size_t BuildFrame(const TPortData& rec, uint8_t start, uint8_t end, uint8_t* out, std::size_t cap) {
  if (rec.DLen > sizeof rec.Data || cap < 2) return 0;
  // Body: header and data as they stand in the record, then the check byte.
  uint8_t body[sizeof(TPortData) + 1];
  const std::size_t n = kPortHeaderSize + rec.DLen;
  std::memcpy(body, &rec, n);
  body[n] = Crc8(body, n);
  const std::size_t escaped = Stuff(body, n + 1, out + 1, cap - 2);
  if (escaped == 0) return 0;
  out[0] = start;
  out[escaped + 1] = end;
  return escaped + 2;
}

UnpackResult UnpackFrame(uint8_t* raw, std::size_t count) {
  if (count < 5) return {Unpack::NoReply, 0};
  // Drop the start byte and whatever byte came last (normally the end byte).
  std::memmove(raw, raw + 1, count - 2);
  const std::size_t n = Unstuff(raw, count - 2);
  if (!CheckCrc(raw, n)) return {Unpack::BadCheck, 0};
  return {Unpack::Ok, n - 1};
}

void CopyIntoRecord(const uint8_t* bytes, std::size_t n, TPortData& rec) {
  if (n > sizeof rec) n = sizeof rec;
  std::memcpy(&rec, bytes, n);
}

}  // namespace frame
