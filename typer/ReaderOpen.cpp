#include "ReaderOpen.h"

#include <vector>

namespace {

constexpr uint16_t kDescSize = 64;  // the first reader's description; its content is not used

}  // namespace

uint8_t OpenFirstReader(Zxx12Api& zxx12, Zxd25Api& zxd25) {
  std::vector<uint8_t> desc(kDescSize);
  if (zxx12.Enumerate() > 0) {
    if (zxx12.GetFirstReader(desc.data(), kDescSize) != 0) return 0;
    if (zxx12.OpenReader(0) != 0) return 0;
    return 1;
  }
  if (zxd25.Enumerate() == 0) return 0;
  if (zxd25.GetFirstReader(desc.data(), kDescSize) != 0) return 0;
  if (zxd25.OpenByNum(0) != 0) return 0;
  return 2;
}

void CloseReaderOf(uint8_t readerLib, Zxx12Api& zxx12, Zxd25Api& zxd25) {
  if (readerLib == 1) {
    zxx12.CloseReader(0);
  } else if (readerLib == 2) {
    zxd25.CloseByNum(0);
  }
}
