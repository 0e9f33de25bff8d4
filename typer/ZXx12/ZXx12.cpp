// Stand-in for the maker's ZX-x12 reader library. It serves no reader, so the card
// typer finds none here and uses ZXD25. Exported through ZXx12.def; the 32-bit
// build uses cdecl.

#include <cstdint>

namespace {

// No ZX-x12 reader is attached: every call that needs one fails with this.
constexpr uint16_t kNoReader = 167;

}  // namespace

extern "C" {

int16_t Enumerate() { return 0; }

uint16_t GetFirstReader(uint8_t* /*buffer*/, uint16_t /*size*/) { return kNoReader; }

uint16_t OpenReader(int16_t /*num*/) { return kNoReader; }

uint16_t CloseReader(int16_t /*num*/) { return kNoReader; }

uint16_t ReadCardNumberRaw(int16_t /*num*/, uint16_t* /*type*/, uint8_t* /*buffer*/, int16_t* /*length*/) {
  return kNoReader;
}

uint16_t ReadMifareSecur(int16_t /*num*/, uint16_t* /*type*/, uint8_t* /*buffer*/, int16_t* /*length*/) {
  return kNoReader;
}

uint16_t ReadBankCardEx(int16_t /*num*/, uint16_t* /*type*/, uint8_t* /*buffer*/, int16_t* /*length*/) {
  return kNoReader;
}

uint16_t BeepBlink(int16_t /*num*/) { return kNoReader; }

}  // extern "C"
