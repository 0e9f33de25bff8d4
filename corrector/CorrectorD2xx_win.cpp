// The driver operations the corrector uses, straight from ftd2xx.dll: count,
// open by index, chip type, EEPROM and user-area read, program, close. The line operations belong
// to the reader library and are not imported here.

#include "CorrectorD2xx.h"

namespace {

class CorrectorDriver final : public D2xxApi {
 public:
  FT_STATUS ListDevices(uint32_t* count) override {
    return FT_ListDevices(count, nullptr, FT_LIST_NUMBER_ONLY);
  }
  FT_STATUS Open(int index, FT_HANDLE* handle) override { return FT_Open(index, handle); }
  FT_STATUS Close(FT_HANDLE handle) override { return FT_Close(handle); }
  FT_STATUS EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) override { return FT_EE_Read(handle, data); }
  FT_STATUS EeProgram(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    return FT_EE_Program(handle, data);
  }
  FT_STATUS GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serialNumber,
                          char* description) override {
    return FT_GetDeviceInfo(handle, type, id, serialNumber, description, nullptr);
  }
  FT_STATUS EeUASize(FT_HANDLE handle, uint32_t* size) override { return FT_EE_UASize(handle, size); }
  FT_STATUS EeUARead(FT_HANDLE handle, unsigned char* data, uint32_t length, uint32_t* read) override {
    return FT_EE_UARead(handle, data, length, read);
  }

  FT_STATUS OpenEx(const char*, uint32_t, FT_HANDLE*) override { return FT_INVALID_PARAMETER; }
  FT_STATUS SetBaudRate(FT_HANDLE, uint32_t) override { return FT_INVALID_PARAMETER; }
  FT_STATUS SetDataCharacteristics(FT_HANDLE, uint8_t, uint8_t, uint8_t) override {
    return FT_INVALID_PARAMETER;
  }
  FT_STATUS SetFlowControl(FT_HANDLE, uint16_t, uint8_t, uint8_t) override { return FT_INVALID_PARAMETER; }
  FT_STATUS SetTimeouts(FT_HANDLE, uint32_t, uint32_t) override { return FT_INVALID_PARAMETER; }
  FT_STATUS Purge(FT_HANDLE, uint32_t) override { return FT_INVALID_PARAMETER; }
  FT_STATUS Write(FT_HANDLE, const void*, uint32_t, uint32_t*) override { return FT_INVALID_PARAMETER; }
  FT_STATUS GetQueueStatus(FT_HANDLE, uint32_t*) override { return FT_INVALID_PARAMETER; }
  FT_STATUS Read(FT_HANDLE, void*, uint32_t, uint32_t*) override { return FT_INVALID_PARAMETER; }
};

}  // namespace

D2xxApi& CorrectorD2xx() {
  static CorrectorDriver api;
  return api;
}
