#include "D2xxSpy.h"

namespace sim {

FT_STATUS D2xxSpy::Log(const char* op, std::vector<uint64_t> args, FT_STATUS status) {
  calls_.push_back({op, std::move(args), status, time_.NowUs()});
  return status;
}

std::string D2xxSpy::Trace() const {
  std::string out;
  for (const DriverCall& c : calls_) {
    if (!out.empty()) out += ' ';
    out += c.op;
    if (!c.args.empty()) {
      out += '(';
      for (std::size_t i = 0; i < c.args.size(); ++i) {
        if (i) out += ',';
        out += std::to_string(c.args[i]);
      }
      out += ')';
    }
  }
  return out;
}

FT_STATUS D2xxSpy::ListDevices(uint32_t* count) {
  const FT_STATUS st = inner_.ListDevices(count);
  return Log("ListDevices", {}, st);
}
FT_STATUS D2xxSpy::Open(int index, FT_HANDLE* handle) {
  return Log("Open", {static_cast<uint64_t>(index)}, inner_.Open(index, handle));
}
FT_STATUS D2xxSpy::OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) {
  return Log("OpenEx", {flags}, inner_.OpenEx(arg, flags, handle));
}
FT_STATUS D2xxSpy::Close(FT_HANDLE handle) { return Log("Close", {}, inner_.Close(handle)); }
FT_STATUS D2xxSpy::SetBaudRate(FT_HANDLE handle, uint32_t baud) {
  return Log("SetBaudRate", {baud}, inner_.SetBaudRate(handle, baud));
}
FT_STATUS D2xxSpy::SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                          uint8_t parity) {
  return Log("SetDataCharacteristics", {wordLength, stopBits, parity},
             inner_.SetDataCharacteristics(handle, wordLength, stopBits, parity));
}
FT_STATUS D2xxSpy::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
  return Log("SetFlowControl", {flow, xon, xoff}, inner_.SetFlowControl(handle, flow, xon, xoff));
}
FT_STATUS D2xxSpy::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
  return Log("SetTimeouts", {readMs, writeMs}, inner_.SetTimeouts(handle, readMs, writeMs));
}
FT_STATUS D2xxSpy::Purge(FT_HANDLE handle, uint32_t mask) {
  return Log("Purge", {mask}, inner_.Purge(handle, mask));
}
FT_STATUS D2xxSpy::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
  return Log("Write", {count}, inner_.Write(handle, buffer, count, written));
}
FT_STATUS D2xxSpy::GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount) {
  return Log("GetQueueStatus", {}, inner_.GetQueueStatus(handle, rxCount));
}
FT_STATUS D2xxSpy::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) {
  return Log("Read", {count}, inner_.Read(handle, buffer, count, received));
}
FT_STATUS D2xxSpy::EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  return Log("EeRead", {}, inner_.EeRead(handle, data));
}
FT_STATUS D2xxSpy::EeProgram(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  return Log("EeProgram", {}, inner_.EeProgram(handle, data));
}
FT_STATUS D2xxSpy::GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serialNumber,
                                 char* description) {
  return Log("GetDeviceInfo", {}, inner_.GetDeviceInfo(handle, type, id, serialNumber, description));
}
FT_STATUS D2xxSpy::EeUASize(FT_HANDLE handle, uint32_t* size) {
  return Log("EeUASize", {}, inner_.EeUASize(handle, size));
}
FT_STATUS D2xxSpy::EeUARead(FT_HANDLE handle, unsigned char* data, uint32_t length, uint32_t* read) {
  return Log("EeUARead", {length}, inner_.EeUARead(handle, data, length, read));
}

FT_STATUS D2xxSpy::SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnabled, uint8_t errorChar,
                            uint8_t errorEnabled) {
  return Log("SetChars", {eventChar, eventEnabled, errorChar, errorEnabled},
             refuseTuning ? FT_NOT_SUPPORTED
                          : inner_.SetChars(handle, eventChar, eventEnabled, errorChar, errorEnabled));
}
FT_STATUS D2xxSpy::GetLatencyTimer(FT_HANDLE handle, uint8_t* timerMs) {
  return Log("GetLatencyTimer", {},
             refuseTuning ? FT_NOT_SUPPORTED : inner_.GetLatencyTimer(handle, timerMs));
}
FT_STATUS D2xxSpy::SetLatencyTimer(FT_HANDLE handle, uint8_t timerMs) {
  return Log("SetLatencyTimer", {timerMs},
             refuseTuning ? FT_NOT_SUPPORTED : inner_.SetLatencyTimer(handle, timerMs));
}
FT_STATUS D2xxSpy::SetVidPid(uint32_t vid, uint32_t pid) {
  return Log("SetVidPid", {vid, pid}, inner_.SetVidPid(vid, pid));
}

}  // namespace sim
