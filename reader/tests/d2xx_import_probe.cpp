// Touches every driver entry point so the import table names them all.
// Built, never run: its import table is what the test reads.
#include "D2xxApi.h"

int main(int argc, char**) {
  if (argc > 100) {
    D2xxApi& d = SystemD2xx();
    uint32_t n = 0;
    FT_HANDLE h = nullptr;
    uint8_t b = 0;
    FT_PROGRAM_DATA pd{};
    d.ListDevices(&n);
    d.Open(0, &h);
    d.OpenEx("x", FT_OPEN_BY_SERIAL_NUMBER, &h);
    d.SetBaudRate(h, 115200);
    d.SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
    d.SetFlowControl(h, FT_FLOW_NONE, 0, 0);
    d.SetTimeouts(h, 5, 0);
    d.Purge(h, FT_PURGE_RX | FT_PURGE_TX);
    d.Write(h, &b, 1, &n);
    d.GetQueueStatus(h, &n);
    d.Read(h, &b, 1, &n);
    d.EeRead(h, &pd);
    d.EeProgram(h, &pd);
    d.Close(h);
  }
  return 0;
}
