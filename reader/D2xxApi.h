#pragma once
// The driver operations the product uses, as an interface: the Windows build
// forwards to ftd2xx.dll, the Linux build to libftd2xx.so, tests and the demo
// plug in the simulated bus.

#include "d2xx.h"

class D2xxApi {
 public:
  virtual ~D2xxApi() = default;

  // Number of attached devices (the driver's count-only listing).
  virtual FT_STATUS ListDevices(uint32_t* count) = 0;
  virtual FT_STATUS Open(int index, FT_HANDLE* handle) = 0;
  virtual FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) = 0;
  virtual FT_STATUS Close(FT_HANDLE handle) = 0;
  virtual FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) = 0;
  virtual FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                           uint8_t parity) = 0;
  virtual FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) = 0;
  virtual FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) = 0;
  virtual FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) = 0;
  virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) = 0;
  virtual FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount) = 0;
  virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) = 0;
  virtual FT_STATUS EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) = 0;
  virtual FT_STATUS EeProgram(FT_HANDLE handle, FT_PROGRAM_DATA* data) = 0;

  // Calls that only tune the bridge: a driver without them works as before,
  // so they answer FT_NOT_SUPPORTED unless a driver offers them.
  virtual FT_STATUS SetChars(FT_HANDLE, uint8_t /*eventChar*/, uint8_t /*eventEnabled*/,
                             uint8_t /*errorChar*/, uint8_t /*errorEnabled*/) {
    return FT_NOT_SUPPORTED;
  }
  virtual FT_STATUS GetLatencyTimer(FT_HANDLE, uint8_t* /*timerMs*/) { return FT_NOT_SUPPORTED; }
  virtual FT_STATUS SetLatencyTimer(FT_HANDLE, uint8_t /*timerMs*/) { return FT_NOT_SUPPORTED; }
  // The Linux and macOS drivers list and open only their maker's own product
  // ids and one custom pair, which this call sets (the last call wins). The
  // Windows driver takes its ids from its INF and has no such call.
  virtual FT_STATUS SetVidPid(uint32_t /*vid*/, uint32_t /*pid*/) { return FT_NOT_SUPPORTED; }
  // The corrector's alone; elsewhere unsupported. type: an FT_DEVICE_ value.
  // serialNumber and description take 16 and 64 bytes at least.
  virtual FT_STATUS GetDeviceInfo(FT_HANDLE, uint32_t* type, uint32_t* id, char* serialNumber,
                                  char* description) {
    (void)type, (void)id, (void)serialNumber, (void)description;
    return FT_NOT_SUPPORTED;
  }
  // The EEPROM's user area: its size, and up to length bytes of it.
  virtual FT_STATUS EeUASize(FT_HANDLE, uint32_t* size) {
    (void)size;
    return FT_NOT_SUPPORTED;
  }
  virtual FT_STATUS EeUARead(FT_HANDLE, unsigned char* data, uint32_t length, uint32_t* read) {
    (void)data, (void)length, (void)read;
    return FT_NOT_SUPPORTED;
  }
};

#if defined(_WIN32) || defined(__linux__)
// The installed driver library: linked at load time on Windows, loaded by
// name on first use on Linux.
D2xxApi& SystemD2xx();
#endif
