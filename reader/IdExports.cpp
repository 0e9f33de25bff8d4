// One-call identifier readers: one request without data, the identifier back.
#include <cstring>

#include "Exports.h"
#include "zxd25.h"

using exports::Exchange;
using exports::Stamped;
using exports::StatusRule;

namespace {

int32_t ReadIdentifier(ReaderLibrary& lib, uint8_t command, uint16_t bound, uint16_t* len, uint8_t* data) {
  if (!len) return kBadReply;
  *len = 0;
  if (!data) return kBadReply;
  const int32_t r = StatusRule(Exchange(lib, command), lib.port);
  if (r != 0) return r;
  const int32_t n = exports::CarriedDLen(lib);
  if (n < 1 || n > bound) return kBadReply;
  *len = static_cast<uint16_t>(n);
  std::memcpy(data, lib.port.Data, static_cast<std::size_t>(n));
  return 0;
}

}  // namespace

#define ZXD25_ID_READER(name, command, bound)                                                           \
  uint16_t ZXD25_CALL name(uint16_t* len, uint8_t* data) {                                              \
    return Stamped([&](ReaderLibrary& lib) { return ReadIdentifier(lib, command, bound, len, data); }); \
  }

extern "C" {
ZXD25_ID_READER(ReadBankAsn, 0x50, 8)
ZXD25_ID_READER(ReadBankAsnCoded, 0x51, 8)
ZXD25_ID_READER(ReadArduneSmart, 0x52, 8)
ZXD25_ID_READER(ReadCardB, 0x53, 8)
ZXD25_ID_READER(ReadCardBCoded, 0x54, 8)
ZXD25_ID_READER(ReadCardICode, 0x55, 8)
ZXD25_ID_READER(ReadBankCardPan, 0x56, 8)
ZXD25_ID_READER(ReadCardPanHash, 0x57, 8)
ZXD25_ID_READER(ReadCardEM, 0x60, 8)
ZXD25_ID_READER(ReadCardHid, 0x61, 8)
ZXD25_ID_READER(ReadCardCP, 0x62, 8)
ZXD25_ID_READER(ReadCardPanFull, 0x65, 18)
}
