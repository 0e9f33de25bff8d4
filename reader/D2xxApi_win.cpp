#include "D2xxApi.h"

namespace {

class SystemDriver final : public D2xxApi {
 public:
  FT_STATUS ListDevices(uint32_t* count) override {
    return FT_ListDevices(count, nullptr, FT_LIST_NUMBER_ONLY);
  }
  FT_STATUS Open(int index, FT_HANDLE* handle) override { return FT_Open(index, handle); }
  FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) override {
    return FT_OpenEx(const_cast<char*>(arg), flags, handle);
  }
  FT_STATUS Close(FT_HANDLE handle) override { return FT_Close(handle); }
  FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override { return FT_SetBaudRate(handle, baud); }
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                   uint8_t parity) override {
    return FT_SetDataCharacteristics(handle, wordLength, stopBits, parity);
  }
  FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) override {
    return FT_SetFlowControl(handle, flow, xon, xoff);
  }
  FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override {
    return FT_SetTimeouts(handle, readMs, writeMs);
  }
  FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override { return FT_Purge(handle, mask); }
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override {
    return FT_Write(handle, const_cast<void*>(buffer), count, written);
  }
  FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount) override {
    return FT_GetQueueStatus(handle, rxCount);
  }
  FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) override {
    return FT_Read(handle, buffer, count, received);
  }
  FT_STATUS EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) override { return FT_EE_Read(handle, data); }
  FT_STATUS EeProgram(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    return FT_EE_Program(handle, data);
  }
  FT_STATUS SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnabled, uint8_t errorChar,
                     uint8_t errorEnabled) override {
    return FT_SetChars(handle, eventChar, eventEnabled, errorChar, errorEnabled);
  }
  FT_STATUS GetLatencyTimer(FT_HANDLE handle, uint8_t* timerMs) override {
    return FT_GetLatencyTimer(handle, timerMs);
  }
  FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t timerMs) override {
    return FT_SetLatencyTimer(handle, timerMs);
  }
};

}  // namespace

D2xxApi& SystemD2xx() {
  static SystemDriver driver;
  return driver;
}
