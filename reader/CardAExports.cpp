// ISO 14443-A: activation to level 3 or 4, halt, byte and APDU exchange.
#include <cstring>

#include "Exports.h"
#include "zxd25.h"

using exports::Exchange;
using exports::Stamped;
using exports::StatusRule;

namespace {

enum : uint8_t {
  kActivateA3 = 0x20,
  kActivateA4 = 0x21,
  kActivateA3Ex = 0x22,
  kActivateA4Ex = 0x23,
  kHaltA = 0x24,
  kExchange3A = 0x25,
  kExchangeApdu = 0x26,
};

constexpr std::size_t kUidBuffer = 7;
constexpr uint16_t kMaxSend = 256;

// Where a reply keeps its parts, by export.
struct ActivationLayout {
  uint8_t command;
  bool level4;  // request starts with `option`; reply byte 0 unused
  bool hasPair;
  int exts;  // 2 or 7
};

void Put(uint8_t* out, uint8_t value) {
  if (out) *out = value;  // an ext or pair byte the caller did not ask for
}

// One activation: request, exchange, checks, then the out-parameters.
int32_t Activate(ReaderLibrary& lib, const ActivationLayout& l, uint8_t option, uint8_t* uidlen, uint8_t* uid,
                 uint8_t* pair, uint8_t* const* ext) {
  if (!uidlen) return kBadReply;
  TPortData& p = lib.port;
  std::memset(p.Data, 0, sizeof p.Data);
  std::size_t at = 0;
  if (l.level4) p.Data[at++] = option;
  p.Data[at++] = *uidlen;
  if (uid && *uidlen >= 1 && *uidlen <= 7)
    std::memcpy(p.Data + at, uid, kUidBuffer);  // all 7, whatever *uidlen says
  const uint16_t dlen = static_cast<uint16_t>(at + kUidBuffer);

  const int32_t r = StatusRule(Exchange(lib, l.command, p.Data, dlen), p);
  if (r != 0) return r;

  // The reply must carry the length byte and the UID itself: past what it
  // carried the record still holds the request, and the caller would get its
  // own bytes back as the card's UID. Bytes after the UID that a short reply
  // left out lie beyond the request and read as the cleared record's zeros.
  const std::size_t lenAt = l.level4 ? 1 : 0;
  const std::size_t afterUid = lenAt + 1 + kUidBuffer;
  const std::size_t carried = exports::ReplyDataCarried(lib);
  if (carried <= lenAt) return kBadReply;
  const uint8_t n = p.Data[lenAt];
  if (n != 4 && n != 7) return kBadReply;
  if (carried < lenAt + 1 + n) return kBadReply;
  const bool ex = l.hasPair;
  if (ex && !uid) return kBadReply;

  *uidlen = n;
  if (uid) std::memcpy(uid, p.Data + lenAt + 1, n);
  std::size_t at2 = afterUid;
  if (l.hasPair) {
    Put(pair, p.Data[at2]);
    Put(pair ? pair + 1 : nullptr, p.Data[at2 + 1]);
    at2 += 2;
  }
  for (int i = 0; i < l.exts; ++i) Put(ext[i], p.Data[at2 + static_cast<std::size_t>(i)]);
  return 0;
}

int32_t Transceive(ReaderLibrary& lib, uint8_t command, const uint8_t* send, uint16_t slen, uint8_t* recv,
                   uint16_t* rlen) {
  if (!send || !recv || !rlen || slen == 0 || slen > kMaxSend) return kBadReply;
  TPortData& p = lib.port;
  uint8_t request[2 + kMaxSend];
  request[0] = static_cast<uint8_t>(slen & 0xFF);
  request[1] = static_cast<uint8_t>(slen >> 8);
  std::memcpy(request + 2, send, slen);
  const int32_t r = StatusRule(Exchange(lib, command, request, static_cast<uint16_t>(slen + 2)), p);
  if (r != 0) return r;
  const std::size_t carried = exports::ReplyDataCarried(lib);
  if (carried < 2) return kBadReply;
  const uint16_t n = static_cast<uint16_t>(p.Data[0] | (p.Data[1] << 8));
  // A length word past the answer bytes the reply carried is an unusable reply.
  if (n > carried - 2) return kBadReply;
  *rlen = n;
  if (n > 0) std::memcpy(recv, p.Data + 2, n);
  return 0;
}

}  // namespace

extern "C" {

uint16_t ZXD25_CALL ActivateCardA3(uint8_t* uidlen, uint8_t* uid, uint8_t* ext1, uint8_t* ext2) {
  uint8_t* ext[] = {ext1, ext2};
  return Stamped([&](ReaderLibrary& lib) {
    return Activate(lib, {kActivateA3, false, false, 2}, 0, uidlen, uid, nullptr, ext);
  });
}

uint16_t ZXD25_CALL ActivateCardA3Ex(uint8_t* uidlen, uint8_t* uid, uint8_t* pair, uint8_t* ext1,
                                     uint8_t* ext2) {
  uint8_t* ext[] = {ext1, ext2};
  return Stamped([&](ReaderLibrary& lib) {
    return Activate(lib, {kActivateA3Ex, false, true, 2}, 0, uidlen, uid, pair, ext);
  });
}

uint16_t ZXD25_CALL ActivateCardA4(uint8_t option, uint8_t* uidlen, uint8_t* uid, uint8_t* ext1,
                                   uint8_t* ext2, uint8_t* ext3, uint8_t* ext4, uint8_t* ext5, uint8_t* ext6,
                                   uint8_t* ext7) {
  uint8_t* ext[] = {ext1, ext2, ext3, ext4, ext5, ext6, ext7};
  return Stamped([&](ReaderLibrary& lib) {
    return Activate(lib, {kActivateA4, true, false, 7}, option, uidlen, uid, nullptr, ext);
  });
}

uint16_t ZXD25_CALL ActivateCardA4Ex(uint8_t option, uint8_t* uidlen, uint8_t* uid, uint8_t* pair,
                                     uint8_t* ext1, uint8_t* ext2, uint8_t* ext3, uint8_t* ext4,
                                     uint8_t* ext5, uint8_t* ext6, uint8_t* ext7) {
  uint8_t* ext[] = {ext1, ext2, ext3, ext4, ext5, ext6, ext7};
  return Stamped([&](ReaderLibrary& lib) {
    return Activate(lib, {kActivateA4Ex, true, true, 7}, option, uidlen, uid, pair, ext);
  });
}

uint16_t ZXD25_CALL HaltA(void) {
  return Stamped([](ReaderLibrary& lib) { return StatusRule(Exchange(lib, kHaltA), lib.port); });
}

uint16_t ZXD25_CALL Exchange3A(const uint8_t* send, uint16_t slen, uint8_t* recv, uint16_t* rlen) {
  return Stamped([&](ReaderLibrary& lib) { return Transceive(lib, kExchange3A, send, slen, recv, rlen); });
}

uint16_t ZXD25_CALL ExchangeApdu(const uint8_t* send, uint16_t slen, uint8_t* recv, uint16_t* rlen) {
  return Stamped([&](ReaderLibrary& lib) { return Transceive(lib, kExchangeApdu, send, slen, recv, rlen); });
}

}  // extern "C"
