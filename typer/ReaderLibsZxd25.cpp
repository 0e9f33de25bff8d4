// The typer's calls into our reader library. On Windows they go to ZXD25.dll,
// linked at load time; natively to the same exports built over the simulator.

#include "ReaderLibs.h"
#include "zxd25.h"

namespace {

// The methods share the exports' names: the calls name the global ones explicitly.
class LinkedZxd25 final : public Zxd25Api {
 public:
  uint16_t Enumerate() override { return ::Enumerate(); }
  uint16_t GetFirstReader(uint8_t* desc, uint16_t maxlen) override {
    return ::GetFirstReader(reinterpret_cast<char*>(desc), maxlen);
  }
  uint16_t OpenByNum(int16_t num) override { return ::OpenByNum(num); }
  uint16_t CloseByNum(int16_t num) override { return ::CloseByNum(num); }
  uint16_t RfFieldControl(uint8_t mode) override { return ::RfFieldControl(mode); }
  uint16_t GetReaderSeproData(uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3) override {
    return ::GetReaderSeproData(b0, b1, b2, b3);
  }
  uint16_t ActivateCardA3(uint8_t* uidlen, uint8_t* uid, uint8_t* ext1, uint8_t* ext2) override {
    return ::ActivateCardA3(uidlen, uid, ext1, ext2);
  }
  uint16_t MfcAuthentKeyNo(uint16_t block, uint8_t autmode, uint8_t* snr, uint16_t keyno,
                           uint16_t keyaux) override {
    return ::MfcAuthentKeyNo(block, autmode, snr, keyno, keyaux);
  }
  uint16_t MfcReadBlock(uint16_t block, uint8_t* data) override { return ::MfcReadBlock(block, data); }
  uint16_t ReadCardICode(uint16_t* len, uint8_t* data) override { return ::ReadCardICode(len, data); }
  uint16_t ReadCardEM(uint16_t* len, uint8_t* data) override { return ::ReadCardEM(len, data); }
  uint16_t ReadCardHid(uint16_t* len, uint8_t* data) override { return ::ReadCardHid(len, data); }
  uint16_t BeepBlink(uint8_t b0, uint8_t b1, uint8_t b2) override { return ::BeepBlink(b0, b1, b2); }
};

}  // namespace

Zxd25Api& SystemZxd25() {
  static LinkedZxd25 library;
  return library;
}
