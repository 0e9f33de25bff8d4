// Mifare Classic and Mifare Plus SL3: authentication, block and sector access,
// key memory. Crypto1, AES and the card protocols run in the reader; here we
// only build requests and unpack replies.
#include <algorithm>
#include <cstring>

#include "Exports.h"
#include "zxd25.h"

using exports::Stamped;
using exports::StatusRule;

namespace {

enum : uint8_t {
  kWriteAesKeyToEe = 0x17,
  kMfcAuthentKeyNo = 0x30,
  kMfcAuthenticateKey = 0x31,
  kMfcReadBlock = 0x32,
  kMfcWriteBlock = 0x33,
  kMfcStoreKeyE2 = 0x34,
  kMfcReadSector = 0x35,
  kMfcWriteSector = 0x36,
  kWritePerso = 0x40,
  kCommitPerso = 0x41,
  kMifPlusAuthSl3 = 0x42,
  kMifPlusAuthSl3Key = 0x43,
  kMifPlusReadBlocks = 0x44,
  kMifPlusWriteBlocks = 0x45,
  kMifPlusReadSector = 0x46,
  kMifPlusWriteSector = 0x47,
  kMifPlusChangeAesKey = 0x48,
};

constexpr std::size_t kBlock = 16;
constexpr std::size_t kClassicKey = 6;
constexpr std::size_t kAesKey = 16;
constexpr uint16_t kSectors = 40;
constexpr uint16_t kSmallSectors = 32;  // 4 blocks each; the rest have 16
constexpr uint8_t kMaxStoredKeys = 21;  // count x 6 must stay below 128
constexpr uint8_t kAesSlots = 16;

// Data bytes of a sector without its trailer: 3 or 15 blocks.
std::size_t SectorDataBytes(uint16_t sector) { return (sector < kSmallSectors ? 3 : 15) * kBlock; }

// A request built straight in the shared record, so that the record is the
// only place the caller's keys and block bytes are copied to.
class Request {
 public:
  explicit Request(ReaderLibrary& lib) : lib_(lib) {}
  Request(const Request&) = delete;
  Request& operator=(const Request&) = delete;
  // Nothing the caller sent (keys, personalisation values, block data) stays
  // in the record after the call, whether the exchange worked or not.
  ~Request() {
    if (wipe_) {
      volatile uint8_t* p = lib_.port.Data;
      for (std::size_t i = 0; i < len_; ++i) p[i] = 0;
    }
  }

  Request& Byte(uint8_t b) {
    lib_.port.Data[len_++] = b;
    return *this;
  }
  Request& Word(uint16_t w) {
    return Byte(static_cast<uint8_t>(w & 0xFF)).Byte(static_cast<uint8_t>(w >> 8));
  }
  Request& Copy(const uint8_t* p, std::size_t n) {
    std::memcpy(lib_.port.Data + len_, p, n);
    len_ += n;
    wipe_ = true;
    return *this;
  }

  // One exchange under the status rule.
  int32_t Send(uint8_t command) {
    lib_.port.Addr = 1;
    lib_.port.CmdRes = command;
    lib_.port.DLen = static_cast<uint16_t>(len_);
    return StatusRule(lib_.list.Send(&lib_.port), lib_.port);
  }

 private:
  ReaderLibrary& lib_;
  std::size_t len_ = 0;
  bool wipe_ = false;
};

// Replies of the sector reads: the reply's DLen bytes, when it carried them
// and they fit the sector's data. The caller's buffer is sized for that, so a
// longer reply (a faulty or forged reader) is refused, never copied.
int32_t TakeSector(ReaderLibrary& lib, uint16_t sector, uint16_t* len, uint8_t* data) {
  const int32_t n = exports::CarriedDLen(lib);
  if (n < 0 || static_cast<std::size_t>(n) > SectorDataBytes(sector)) return kBadReply;
  *len = static_cast<uint16_t>(n);
  std::memcpy(data, lib.port.Data, static_cast<std::size_t>(n));
  return 0;
}

}  // namespace

extern "C" {

// ---- Mifare Classic ---------------------------------------------------------

uint16_t ZXD25_CALL BlockToSector4k(uint16_t block) {
  return Stamped([&](ReaderLibrary&) -> int32_t { return block < 128 ? block / 4 : block / 16 + 24; });
}

uint16_t ZXD25_CALL SectorToBlock4k(uint16_t sector) {
  return Stamped([&](ReaderLibrary&) -> int32_t {
    return static_cast<uint16_t>(sector < 32 ? sector * 4 : (sector - 32) * 16 + 128);
  });
}

uint16_t ZXD25_CALL MfcAuthenticateKey(uint16_t block, uint8_t autmode, const uint8_t* snr,
                                       const uint8_t* key) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!snr || !key) return kBadReply;
    Request r(lib);
    r.Word(block).Byte(autmode).Copy(snr, 4).Copy(key, kClassicKey);
    return r.Send(kMfcAuthenticateKey);
  });
}

uint16_t ZXD25_CALL MfcAuthentKeyNo(uint16_t block, uint8_t autmode, const uint8_t* snr, uint16_t keyno,
                                    uint16_t keyaux) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!snr) return kBadReply;
    Request r(lib);
    r.Word(block).Byte(autmode).Copy(snr, 4).Word(keyno).Word(keyaux);
    return r.Send(kMfcAuthentKeyNo);
  });
}

uint16_t ZXD25_CALL MfcReadBlock(uint16_t block, uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!data) return kBadReply;
    const int32_t res = Request(lib).Word(block).Send(kMfcReadBlock);
    if (res != 0) return res;
    if (exports::CarriedDLen(lib) < 0) return kBadReply;
    // Always 16 bytes; any the reply did not carry come as zeros, never as
    // leftovers of earlier requests.
    const std::size_t n = std::min(exports::ReplyDataCarried(lib), kBlock);
    std::memcpy(data, lib.port.Data, n);
    std::memset(data + n, 0, kBlock - n);
    return 0;
  });
}

uint16_t ZXD25_CALL MfcWriteBlock(uint16_t block, const uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!data) return kBadReply;
    Request r(lib);
    r.Word(block).Copy(data, kBlock);
    return r.Send(kMfcWriteBlock);
  });
}

uint16_t ZXD25_CALL MfcStoreKeyE2(uint8_t b0, uint8_t count, const uint8_t* keys) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!keys || count > kMaxStoredKeys) return kBadReply;
    Request r(lib);
    r.Byte(b0).Byte(count).Copy(keys, count * kClassicKey);
    return r.Send(kMfcStoreKeyE2);
  });
}

uint16_t ZXD25_CALL MfcReadSector(uint16_t sector, uint16_t* len, uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (sector >= kSectors) return kOutOfRange;
    if (!data || !len) return kBadReply;
    const int32_t res = Request(lib).Word(sector).Send(kMfcReadSector);
    return res != 0 ? res : TakeSector(lib, sector, len, data);
  });
}

uint16_t ZXD25_CALL MfcWriteSector(uint16_t sector, const uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (sector >= kSectors) return kOutOfRange;
    if (!data) return kBadReply;
    Request r(lib);
    r.Word(sector).Copy(data, SectorDataBytes(sector));
    return r.Send(kMfcWriteSector);
  });
}

// ---- Mifare Plus SL3 ----------------------------------------------------------

uint16_t ZXD25_CALL WritePerso(uint16_t addr, const uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!data) return kBadReply;
    Request r(lib);
    r.Word(addr).Copy(data, kBlock);
    return r.Send(kWritePerso);
  });
}

uint16_t ZXD25_CALL CommitPerso(void) {
  return Stamped([](ReaderLibrary& lib) { return Request(lib).Send(kCommitPerso); });
}

uint16_t ZXD25_CALL MifPlusAuthSl3(uint8_t b0, uint16_t keyblock, uint16_t keyno) {
  return Stamped([&](ReaderLibrary& lib) {
    return Request(lib).Byte(b0).Word(keyblock).Word(keyno).Send(kMifPlusAuthSl3);
  });
}

uint16_t ZXD25_CALL MifPlusAuthSl3Key(uint8_t b0, uint16_t keyblock, const uint8_t* key) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!key) return kBadReply;
    Request r(lib);
    r.Byte(b0).Word(keyblock).Copy(key, kAesKey);
    return r.Send(kMifPlusAuthSl3Key);
  });
}

uint16_t ZXD25_CALL MifPlusReadBlocks(uint8_t b0, uint8_t b1, uint8_t b2, uint16_t block, uint8_t count,
                                      uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (count < 1 || count > 3) return kOutOfRange;
    if (!data) return kBadReply;
    const int32_t res =
        Request(lib).Byte(b0).Byte(b1).Byte(b2).Word(block).Byte(count).Send(kMifPlusReadBlocks);
    if (res != 0) return res;
    const std::size_t want = count * kBlock;
    if (exports::CarriedDLen(lib) != static_cast<int32_t>(want)) return kBadReply;
    std::memcpy(data, lib.port.Data, want);
    return 0;
  });
}

uint16_t ZXD25_CALL MifPlusWriteBlocks(uint8_t b0, uint8_t b1, uint16_t block, uint8_t count,
                                       const uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (count < 1 || count > 3) return kOutOfRange;
    if (!data) return kBadReply;
    Request r(lib);
    r.Byte(b0).Byte(b1).Word(block).Byte(count).Copy(data, count * kBlock);
    return r.Send(kMifPlusWriteBlocks);
  });
}

uint16_t ZXD25_CALL MifPlusReadSector(uint8_t b0, uint8_t b1, uint8_t b2, uint16_t sector, uint16_t* len,
                                      uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (sector >= kSectors) return kOutOfRange;
    if (!data || !len) return kBadReply;
    const int32_t res = Request(lib).Byte(b0).Byte(b1).Byte(b2).Word(sector).Send(kMifPlusReadSector);
    return res != 0 ? res : TakeSector(lib, sector, len, data);
  });
}

uint16_t ZXD25_CALL MifPlusWriteSector(uint8_t b0, uint8_t b1, uint16_t sector, const uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (sector >= kSectors) return kOutOfRange;
    if (!data) return kBadReply;
    Request r(lib);
    r.Byte(b0).Byte(b1).Word(sector).Copy(data, SectorDataBytes(sector));
    return r.Send(kMifPlusWriteSector);
  });
}

uint16_t ZXD25_CALL MifPlusChangeAesKey(uint8_t b0, uint16_t keyblock, const uint8_t* key) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!key) return kBadReply;
    Request r(lib);
    r.Byte(b0).Word(keyblock).Copy(key, kAesKey);
    return r.Send(kMifPlusChangeAesKey);
  });
}

uint16_t ZXD25_CALL WriteAesKeyToEe(uint8_t keyno, uint8_t b1, const uint8_t* key) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (keyno >= kAesSlots) return kOutOfRange;
    if (!key) return kBadReply;
    Request r(lib);
    r.Byte(keyno).Byte(b1).Copy(key, kAesKey);
    return r.Send(kWriteAesKeyToEe);
  });
}

}  // extern "C"
