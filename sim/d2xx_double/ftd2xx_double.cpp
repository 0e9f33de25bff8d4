// A test double of the USB-serial bridge driver (ftd2xx.dll) for running our
// real Windows binaries under Wine without hardware, and, built as
// libftd2xx.so, our Linux library natively. It serves the simulated bus
// described by the scenario file named in ZXSIM_SCENARIO. Test and demo
// asset only: it never ships. With ZXSIM_LOG set it appends one line per
// listing, open, close and write to that file ("write FB 01 11 ..."; an open
// names the device it reached by vendor and product, "open 1 0 0403:6001"), so
// a black-box test can tell what a program did to which device and in which
// order. Processes that share a scenario and a log are one machine: there, as
// with the real driver, a device is open in one process at a time (Windows).

#define D2XX_NO_IMPORTS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Scenario.h"
#include "SimBus.h"

#ifdef _WIN32
#include <windows.h>

#include <map>
#endif

namespace {

#ifdef _WIN32
// A named object per device of the machine: whoever created it holds the
// device until the handle is closed (at the latest when the process ends).
class MachineClaims {
 public:
  MachineClaims(const char* scenario, const char* log) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a of both paths
    for (const char* s : {scenario, "|", log})
      for (; *s; ++s) h = (h ^ static_cast<unsigned char>(*s)) * 1099511628211ull;
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "Local\\zxsim-%016llx-", static_cast<unsigned long long>(h));
    prefix_ = prefix;
  }
  bool Claim(std::size_t device) {
    const std::string name = prefix_ + std::to_string(device);
    HANDLE h = CreateMutexA(nullptr, FALSE, name.c_str());
    if (!h) return false;
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
      CloseHandle(h);
      return false;
    }
    held_[device] = h;
    return true;
  }
  void Release(std::size_t device) {
    auto it = held_.find(device);
    if (it == held_.end()) return;
    CloseHandle(it->second);
    held_.erase(it);
  }

 private:
  std::string prefix_;
  std::map<std::size_t, HANDLE> held_;
};
#endif

struct World {
  sim::SteadyTime time;
  sim::SimBus bus{time};
  std::recursive_mutex lock;

  World() {
    const char* path = std::getenv("ZXSIM_SCENARIO");
#ifndef _WIN32
    bus.linuxDriver = true;  // lists only the ids it knows and the one it is told of
#endif
    if (!path || !*path) return;  // an empty bus
    try {
      sim::LoadScenarioFile(path, bus);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ftd2xx double: %s\n", e.what());
    }
    SaveEeproms();
    bus.programWait = [](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
#ifdef _WIN32
    // Without a log, each process is a machine of its own: tests that share
    // a scenario run side by side.
    const char* log = std::getenv("ZXSIM_LOG");
    if (log && *log) {
      claims = std::make_unique<MachineClaims>(path, log);
      bus.claim = [this](std::size_t d) { return claims->Claim(d); };
      bus.release = [this](std::size_t d) { claims->Release(d); };
    }
#endif
  }
#ifdef _WIN32
  std::unique_ptr<MachineClaims> claims;
#endif

  // With ZXSIM_EEPROM_OUT set, the devices' EEPROMs go to that file as a
  // scenario at load and after every program, so a test in another process
  // can see what a program wrote.
  void SaveEeproms() {
    const char* path = std::getenv("ZXSIM_EEPROM_OUT");
    if (!path || !*path) return;
    const std::string text = sim::DevicesScenarioText(bus);
    if (FILE* f = std::fopen(path, "wb")) {
      std::fwrite(text.data(), 1, text.size(), f);
      std::fclose(f);
    }
  }
};

World& TheWorld() {
  static World world;
  return world;
}

// Called with the world locked.
void LogLine(const std::string& line) {
  const char* path = std::getenv("ZXSIM_LOG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "ab")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string HexLine(const char* op, const void* bytes, uint32_t count) {
  std::string line = op;
  char b[4];
  for (uint32_t i = 0; i < count; ++i) {
    std::snprintf(b, sizeof b, " %02X", static_cast<const uint8_t*>(bytes)[i]);
    line += b;
  }
  return line;
}

// Vendor and product of the device an open by index reaches: the index
// counts only the devices listed now.
std::string IdentityAt(sim::SimBus& bus, int index) {
  const std::size_t i = bus.ListedAt(index);
  if (i == bus.Size()) return "-";
  sim::SimDevice& d = bus.Device(i);
  char id[16];
  std::snprintf(id, sizeof id, "%04X:%04X", d.Config().vendorId, d.Config().productId);
  return id;
}

template <class F>
FT_STATUS Locked(F&& f) {
  World& w = TheWorld();
  std::lock_guard<std::recursive_mutex> guard(w.lock);
  try {
    return f(w.bus);
  } catch (...) {
    return FT_IO_ERROR;
  }
}

}  // namespace

#ifdef _WIN32
#define D2XX_EXPORT __declspec(dllexport)
#else
#define D2XX_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {

D2XX_EXPORT FT_STATUS D2XX_API FT_ListDevices(void* arg1, void*, uint32_t flags) {
  if (flags != FT_LIST_NUMBER_ONLY) return FT_INVALID_PARAMETER;
  return Locked([&](sim::SimBus& b) {
    const FT_STATUS st = b.ListDevices(static_cast<uint32_t*>(arg1));
    LogLine("list " + std::to_string(st == FT_OK ? *static_cast<uint32_t*>(arg1) : 0));
    return st;
  });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_Open(int index, FT_HANDLE* handle) {
  return Locked([&](sim::SimBus& b) {
    const std::string device = IdentityAt(b, index);
    const FT_STATUS st = b.Open(index, handle);
    LogLine("open " + std::to_string(index) + " " + std::to_string(st) + " " + device);
    return st;
  });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_OpenEx(void* arg, uint32_t flags, FT_HANDLE* handle) {
  return Locked([&](sim::SimBus& b) {
    const FT_STATUS st = b.OpenEx(static_cast<const char*>(arg), flags, handle);
    LogLine("open-ex " + std::to_string(st));
    return st;
  });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_Close(FT_HANDLE handle) {
  return Locked([&](sim::SimBus& b) {
    LogLine("close");
    return b.Close(handle);
  });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_SetBaudRate(FT_HANDLE handle, uint32_t baud) {
  return Locked([&](sim::SimBus& b) { return b.SetBaudRate(handle, baud); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength,
                                                         uint8_t stopBits, uint8_t parity) {
  return Locked(
      [&](sim::SimBus& b) { return b.SetDataCharacteristics(handle, wordLength, stopBits, parity); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
  return Locked([&](sim::SimBus& b) { return b.SetFlowControl(handle, flow, xon, xoff); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
  return Locked([&](sim::SimBus& b) { return b.SetTimeouts(handle, readMs, writeMs); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_Purge(FT_HANDLE handle, uint32_t mask) {
  return Locked([&](sim::SimBus& b) { return b.Purge(handle, mask); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_Write(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* written) {
  return Locked([&](sim::SimBus& b) {
    LogLine(HexLine("write", buffer, count));
    return b.Write(handle, buffer, count, written);
  });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount) {
  return Locked([&](sim::SimBus& b) { return b.GetQueueStatus(handle, rxCount); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) {
  return Locked([&](sim::SimBus& b) { return b.Read(handle, buffer, count, received); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_EE_Read(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  return Locked([&](sim::SimBus& b) { return b.EeRead(handle, data); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_EE_Program(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  return Locked([&](sim::SimBus& b) {
    const FT_STATUS status = b.EeProgram(handle, data);
    if (status == FT_OK) TheWorld().SaveEeproms();
    return status;
  });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id,
                                                char* serialNumber, char* description, void*) {
  return Locked([&](sim::SimBus& b) { return b.GetDeviceInfo(handle, type, id, serialNumber, description); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_EE_UASize(FT_HANDLE handle, uint32_t* size) {
  return Locked([&](sim::SimBus& b) { return b.EeUASize(handle, size); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_EE_UARead(FT_HANDLE handle, unsigned char* data, uint32_t length,
                                            uint32_t* read) {
  return Locked([&](sim::SimBus& b) { return b.EeUARead(handle, data, length, read); });
}

D2XX_EXPORT FT_STATUS D2XX_API FT_SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnabled,
                                           uint8_t errorChar, uint8_t errorEnabled) {
  return Locked(
      [&](sim::SimBus& b) { return b.SetChars(handle, eventChar, eventEnabled, errorChar, errorEnabled); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_GetLatencyTimer(FT_HANDLE handle, uint8_t* timerMs) {
  return Locked([&](sim::SimBus& b) { return b.GetLatencyTimer(handle, timerMs); });
}
D2XX_EXPORT FT_STATUS D2XX_API FT_SetLatencyTimer(FT_HANDLE handle, uint8_t timerMs) {
  return Locked([&](sim::SimBus& b) { return b.SetLatencyTimer(handle, timerMs); });
}
#ifndef _WIN32
// Linux and macOS only: the Windows driver takes its ids from its INF.
D2XX_EXPORT FT_STATUS FT_SetVIDPID(uint32_t vid, uint32_t pid) {
  return Locked([&](sim::SimBus& b) { return b.SetVidPid(vid, pid); });
}
#endif

}  // extern "C"
