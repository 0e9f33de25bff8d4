// Reader service commands: reset, transmission test, beep, registers, RF
// field, identification, sepro record.
#include <cstring>

#include "Exports.h"
#include "zxd25.h"

using exports::Exchange;
using exports::Stamped;
using exports::StatusRule;

namespace {
enum : uint8_t {
  kSoftReset = 0x0F,
  kTestTranceive = 0x10,
  kBeepBlink = 0x11,
  kReadRegister = 0x12,
  kWriteRegister = 0x13,
  kFieldMode1 = 0x14,
  kFieldMode0 = 0x15,
  kFieldMode2 = 0x16,
  kGetReaderId = 0x18,
  kInitSepro = 0x19,
  kGetSepro = 0x1A,
};
}  // namespace

extern "C" {

uint16_t ZXD25_CALL ReaderSoftReset(void) {
  return Stamped([](ReaderLibrary& lib) { return Exchange(lib, kSoftReset); });
}

uint16_t ZXD25_CALL TestTranceive(const uint16_t* len, const uint8_t* data) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!len || (*len > 0 && !data)) return kBadReply;
    return Exchange(lib, kTestTranceive, data, *len);
  });
}

uint16_t ZXD25_CALL BeepBlink(uint8_t b0, uint8_t b1, uint8_t b2) {
  return Stamped([&](ReaderLibrary& lib) { return Exchange(lib, kBeepBlink, {b0, b1, b2}); });
}

uint16_t ZXD25_CALL ReadRegister(uint8_t reg, uint16_t* value) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!value) return kBadReply;
    const int32_t r = StatusRule(Exchange(lib, kReadRegister, {reg}), lib.port);
    if (r != 0) return r;
    // A reply without its data byte would hand back the register number sent.
    if (exports::ReplyDataCarried(lib) < 1) return kBadReply;
    *value = lib.port.Data[0];
    return 0;
  });
}

uint16_t ZXD25_CALL WriteRegister(uint8_t reg, uint8_t value) {
  return Stamped([&](ReaderLibrary& lib) {
    return StatusRule(Exchange(lib, kWriteRegister, {reg, value}), lib.port);
  });
}

uint16_t ZXD25_CALL RfFieldControl(uint8_t mode) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    switch (mode) {
      case 0:
        return Exchange(lib, kFieldMode0);
      case 1:
        return Exchange(lib, kFieldMode1);
      case 2:
        return Exchange(lib, kFieldMode2);
      default:
        return kBadReply;
    }
  });
}

uint16_t ZXD25_CALL GetReaderId(uint8_t* id) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!id) return kBadReply;
    const int32_t r = StatusRule(Exchange(lib, kGetReaderId), lib.port);
    if (r != 0) return r;
    // No length goes back: an empty identification would pass for one.
    const int32_t n = exports::CarriedDLen(lib);
    if (n < 1) return kBadReply;
    std::memcpy(id, lib.port.Data, static_cast<std::size_t>(n));
    return 0;
  });
}

uint16_t ZXD25_CALL InitReaderSeproData(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  return Stamped([&](ReaderLibrary& lib) {
    return StatusRule(Exchange(lib, kInitSepro, {b0, b1, b2, b3}), lib.port);
  });
}

uint16_t ZXD25_CALL GetReaderSeproData(uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3) {
  return Stamped([&](ReaderLibrary& lib) -> int32_t {
    if (!b0 || !b1 || !b2 || !b3) return kBadReply;
    const int32_t r = StatusRule(Exchange(lib, kGetSepro), lib.port);
    if (r != 0) return r;
    // Four bytes whatever the reply's length word, but only bytes it carried.
    if (exports::ReplyDataCarried(lib) < 4) return kBadReply;
    *b0 = lib.port.Data[0];
    *b1 = lib.port.Data[1];
    *b2 = lib.port.Data[2];
    *b3 = lib.port.Data[3];
    return 0;
  });
}

}  // extern "C"
