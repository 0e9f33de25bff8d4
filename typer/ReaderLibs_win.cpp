#include "ReaderLibs.h"
#include "ZXx12/ZXx12Imports.h"

namespace {

class LinkedZxx12 final : public Zxx12Api {
 public:
  int16_t Enumerate() override { return Zxx12Enumerate(); }
  uint16_t GetFirstReader(uint8_t* buffer, uint16_t size) override {
    return Zxx12GetFirstReader(buffer, size);
  }
  uint16_t OpenReader(int16_t num) override { return Zxx12OpenReader(num); }
  uint16_t CloseReader(int16_t num) override { return Zxx12CloseReader(num); }
  uint16_t ReadCardNumberRaw(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) override {
    return Zxx12ReadCardNumberRaw(num, type, buffer, length);
  }
  uint16_t ReadMifareSecur(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) override {
    return Zxx12ReadMifareSecur(num, type, buffer, length);
  }
  uint16_t ReadBankCardEx(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) override {
    return Zxx12ReadBankCardEx(num, type, buffer, length);
  }
  uint16_t BeepBlink(int16_t num) override { return Zxx12BeepBlink(num); }
};

}  // namespace

Zxx12Api& SystemZxx12() {
  static LinkedZxx12 library;
  return library;
}
