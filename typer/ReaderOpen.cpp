#include "ReaderOpen.h"

#include <vector>

namespace {

constexpr uint16_t kDescSize = 64;  // the first reader's description; its content is not used

}  // namespace

namespace {

bool OpenFirstZxx12(Zxx12Api& zxx12) {
  std::vector<uint8_t> desc(kDescSize);
  return zxx12.GetFirstReader(desc.data(), kDescSize) == 0 && zxx12.OpenReader(0) == 0;
}

bool OpenFirstZxd25(Zxd25Api& zxd25) {
  std::vector<uint8_t> desc(kDescSize);
  return zxd25.GetFirstReader(desc.data(), kDescSize) == 0 && zxd25.OpenByNum(0) == 0;
}

}  // namespace

uint8_t OpenFirstReader(Zxx12Api& zxx12, Zxd25Api& zxd25) {
  if (zxx12.Enumerate() > 0) return OpenFirstZxx12(zxx12) ? 1 : 0;
  if (zxd25.Enumerate() == 0) return 0;
  return OpenFirstZxd25(zxd25) ? 2 : 0;
}

bool ReopenFirstReader(uint8_t readerLib, Zxx12Api& zxx12, Zxd25Api& zxd25) {
  if (readerLib == 1) return zxx12.Enumerate() > 0 && OpenFirstZxx12(zxx12);
  if (readerLib == 2) return zxd25.Enumerate() != 0 && OpenFirstZxd25(zxd25);
  return false;
}

void CloseReaderOf(uint8_t readerLib, Zxx12Api& zxx12, Zxd25Api& zxd25) {
  if (readerLib == 1) {
    zxx12.CloseReader(0);
  } else if (readerLib == 2) {
    zxd25.CloseByNum(0);
  }
}
