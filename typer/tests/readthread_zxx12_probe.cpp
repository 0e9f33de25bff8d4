// Touches every ZXx12 call so the import table names them all.
// Built, never run: its import table is what the test reads.
#include "ReaderLibs.h"

int main(int argc, char**) {
  if (argc > 100) {
    Zxx12Api& z = SystemZxx12();
    uint8_t buffer[64] = {};
    uint16_t type = 0;
    int16_t length = 0;
    z.Enumerate();
    z.GetFirstReader(buffer, sizeof buffer);
    z.OpenReader(0);
    z.ReadCardNumberRaw(0, &type, buffer, &length);
    z.ReadMifareSecur(0, &type, buffer, &length);
    z.ReadBankCardEx(0, &type, buffer, &length);
    z.BeepBlink(0);
    z.CloseReader(0);
  }
  return 0;
}
