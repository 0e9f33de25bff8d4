#pragma once
// Wraps a driver and logs every call with its arguments, result and time, so
// tests can assert the exact sequence the library makes.

#include <cstdint>
#include <string>
#include <vector>

#include "D2xxApi.h"
#include "SimTime.h"

namespace sim {

struct DriverCall {
  std::string op;              // "Purge", "Write", ...
  std::vector<uint64_t> args;  // the numeric arguments, handle left out
  FT_STATUS status;
  uint64_t atUs;
};

class D2xxSpy final : public D2xxApi {
 public:
  D2xxSpy(D2xxApi& inner, const TimeSource& time) : inner_(inner), time_(time) {}

  // A driver without the bridge's tuning calls (event character, latency
  // timer): they are logged and refused, the bridge left as the site set it.
  bool refuseTuning = false;

  const std::vector<DriverCall>& Calls() const { return calls_; }
  void Clear() { calls_.clear(); }
  // The operation names in order, e.g. "Purge(3) Write(7) GetQueueStatus ...".
  std::string Trace() const;

  FT_STATUS ListDevices(uint32_t* count) override;
  FT_STATUS Open(int index, FT_HANDLE* handle) override;
  FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) override;
  FT_STATUS Close(FT_HANDLE handle) override;
  FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override;
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                   uint8_t parity) override;
  FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) override;
  FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override;
  FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override;
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override;
  FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount) override;
  FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) override;
  FT_STATUS EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) override;
  FT_STATUS EeProgram(FT_HANDLE handle, FT_PROGRAM_DATA* data) override;
  FT_STATUS SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnabled, uint8_t errorChar,
                     uint8_t errorEnabled) override;
  FT_STATUS GetLatencyTimer(FT_HANDLE handle, uint8_t* timerMs) override;
  FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t timerMs) override;
  FT_STATUS SetVidPid(uint32_t vid, uint32_t pid) override;
  FT_STATUS GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serialNumber,
                          char* description) override;
  FT_STATUS EeUASize(FT_HANDLE handle, uint32_t* size) override;
  FT_STATUS EeUARead(FT_HANDLE handle, unsigned char* data, uint32_t length, uint32_t* read) override;

 private:
  FT_STATUS Log(const char* op, std::vector<uint64_t> args, FT_STATUS status);

  D2xxApi& inner_;
  const TimeSource& time_;
  std::vector<DriverCall> calls_;
};

}  // namespace sim
