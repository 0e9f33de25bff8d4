#pragma once
// Shared steps of the exports: time stamps, the request record, result rules.

#include <cstdint>
#include <initializer_list>

#include "ReaderLibrary.h"

namespace exports {

// Runs one export's work between the start and end stamps. Nothing escapes:
// an unexpected failure inside comes out as `onFailure`.
template <class Work>
uint16_t Stamped(Work&& work, uint16_t onFailure = kBadReply) {
  ReaderLibrary& lib = TheReaderLibrary();
  lib.startStamp = lib.clock.TickCount();
  uint16_t result;
  try {
    result = static_cast<uint16_t>(work(lib));
  } catch (...) {
    result = onFailure;
  }
  // Nothing of this request or its reply is left for a later call to read back.
  lib.port = TPortData{};
  lib.endStamp = lib.clock.TickCount();
  return result;
}

// Fills the request record (Addr 1) and exchanges it with the current reader.
int32_t Exchange(ReaderLibrary& lib, uint8_t command, const uint8_t* data, uint16_t len);
int32_t Exchange(ReaderLibrary& lib, uint8_t command, std::initializer_list<uint8_t> data = {});

// Link rule: the exchange's result. Status rule: the exchange's result, else
// the reader's status byte, else 0 (only then are reply data delivered).
inline int32_t StatusRule(int32_t sent, const TPortData& reply) { return sent != 0 ? sent : reply.CmdRes; }

// Reply data bytes the last exchange really carried: bytes of the record past
// what the reply replaced are left from earlier requests and never count.
inline std::size_t ReplyDataCarried(const ReaderLibrary& lib) {
  const std::size_t n = lib.list.ReplyBytes();
  return n > kPortHeaderSize ? n - kPortHeaderSize : 0;
}

// The reply's DLen when the reply really carried that many data bytes; -1
// when it claims more than it carried.
inline int32_t CarriedDLen(const ReaderLibrary& lib) {
  return lib.port.DLen <= ReplyDataCarried(lib) ? lib.port.DLen : -1;
}

// |a - b| of two tick values, the difference taken as 32-bit signed.
uint32_t TickDistance(uint32_t later, uint32_t earlier);

}  // namespace exports
