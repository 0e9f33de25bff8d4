#pragma once
// Opening and closing the first reader that either library serves.

#include <cstdint>

#include "ReaderLibs.h"

// The library that opened reader 0: 1 ZXx12, 2 ZXD25; 0 when none could. A
// library that reports readers is the one used, even when it then cannot
// list or open the first of them.
uint8_t OpenFirstReader(Zxx12Api& zxx12, Zxd25Api& zxd25);

// Lists the readers of one library (1 ZXx12, 2 ZXD25) afresh and opens its
// first one: a reader plugged back in. True when it is open.
bool ReopenFirstReader(uint8_t readerLib, Zxx12Api& zxx12, Zxd25Api& zxd25);

// Closes reader 0 on the library that opened it (results are of no use here).
void CloseReaderOf(uint8_t readerLib, Zxx12Api& zxx12, Zxd25Api& zxd25);
