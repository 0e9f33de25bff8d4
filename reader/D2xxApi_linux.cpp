// The bridge maker's Linux driver library, libftd2xx.so, loaded by that name
// on first use rather than linked at build time: a program using our library
// then still starts on a machine without the driver (Enumerate finds no
// reader), and nothing of the driver is needed to build or ship ours.
#include <dlfcn.h>

#include "D2xxApi.h"

namespace {

constexpr const char* kDriverLibrary = "libftd2xx.so";

// The entry points as the Linux library exports them: plain C functions with
// the same parameters as on Windows (its 32-bit words are unsigned int, its
// EEPROM record has the 64-bit layout d2xx.h checks).
struct Entries {
  FT_STATUS (*ListDevices)(void* arg1, void* arg2, uint32_t flags);
  FT_STATUS (*Open)(int index, FT_HANDLE* handle);
  FT_STATUS (*OpenEx)(void* arg, uint32_t flags, FT_HANDLE* handle);
  FT_STATUS (*Close)(FT_HANDLE handle);
  FT_STATUS (*SetBaudRate)(FT_HANDLE handle, uint32_t baud);
  FT_STATUS (*SetDataCharacteristics)(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits, uint8_t parity);
  FT_STATUS (*SetFlowControl)(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff);
  FT_STATUS (*SetTimeouts)(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs);
  FT_STATUS (*Purge)(FT_HANDLE handle, uint32_t mask);
  FT_STATUS (*Write)(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* written);
  FT_STATUS (*GetQueueStatus)(FT_HANDLE handle, uint32_t* rxCount);
  FT_STATUS (*Read)(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received);
  FT_STATUS (*EeRead)(FT_HANDLE handle, FT_PROGRAM_DATA* data);
  FT_STATUS (*EeProgram)(FT_HANDLE handle, FT_PROGRAM_DATA* data);
  // Optional: a driver without them lists, opens and talks as before.
  FT_STATUS(*SetChars)
  (FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnabled, uint8_t errorChar, uint8_t errorEnabled);
  FT_STATUS (*GetLatencyTimer)(FT_HANDLE handle, uint8_t* timerMs);
  FT_STATUS (*SetLatencyTimer)(FT_HANDLE handle, uint8_t timerMs);
  FT_STATUS (*SetVIDPID)(uint32_t vid, uint32_t pid);
};

template <class Fn>
bool Resolve(void* module, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(module, name));
  return fn != nullptr;
}

class LoadedDriver final : public D2xxApi {
 public:
  // Enumerate is where a host starts, so that is where the driver is looked
  // for, again on each call until it is found (it may be installed while the
  // host runs). Every other call needs a handle, which only a loaded driver
  // gives out.
  FT_STATUS ListDevices(uint32_t* count) override {
    if (!Load()) return FT_DEVICE_NOT_FOUND;
    return fn_.ListDevices(count, nullptr, FT_LIST_NUMBER_ONLY);
  }
  FT_STATUS Open(int index, FT_HANDLE* handle) override {
    return loaded_ ? fn_.Open(index, handle) : FT_DEVICE_NOT_FOUND;
  }
  FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) override {
    return loaded_ ? fn_.OpenEx(const_cast<char*>(arg), flags, handle) : FT_DEVICE_NOT_FOUND;
  }
  FT_STATUS Close(FT_HANDLE handle) override { return loaded_ ? fn_.Close(handle) : FT_INVALID_HANDLE; }
  FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override {
    return loaded_ ? fn_.SetBaudRate(handle, baud) : FT_INVALID_HANDLE;
  }
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                   uint8_t parity) override {
    return loaded_ ? fn_.SetDataCharacteristics(handle, wordLength, stopBits, parity) : FT_INVALID_HANDLE;
  }
  FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) override {
    return loaded_ ? fn_.SetFlowControl(handle, flow, xon, xoff) : FT_INVALID_HANDLE;
  }
  FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) override {
    return loaded_ ? fn_.SetTimeouts(handle, readMs, writeMs) : FT_INVALID_HANDLE;
  }
  FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override {
    return loaded_ ? fn_.Purge(handle, mask) : FT_INVALID_HANDLE;
  }
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) override {
    return loaded_ ? fn_.Write(handle, const_cast<void*>(buffer), count, written) : FT_INVALID_HANDLE;
  }
  FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount) override {
    return loaded_ ? fn_.GetQueueStatus(handle, rxCount) : FT_INVALID_HANDLE;
  }
  FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) override {
    return loaded_ ? fn_.Read(handle, buffer, count, received) : FT_INVALID_HANDLE;
  }
  FT_STATUS EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    return loaded_ ? fn_.EeRead(handle, data) : FT_INVALID_HANDLE;
  }
  FT_STATUS EeProgram(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    return loaded_ ? fn_.EeProgram(handle, data) : FT_INVALID_HANDLE;
  }
  FT_STATUS SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnabled, uint8_t errorChar,
                     uint8_t errorEnabled) override {
    if (!loaded_ || !fn_.SetChars) return FT_NOT_SUPPORTED;
    return fn_.SetChars(handle, eventChar, eventEnabled, errorChar, errorEnabled);
  }
  FT_STATUS GetLatencyTimer(FT_HANDLE handle, uint8_t* timerMs) override {
    return loaded_ && fn_.GetLatencyTimer ? fn_.GetLatencyTimer(handle, timerMs) : FT_NOT_SUPPORTED;
  }
  FT_STATUS SetLatencyTimer(FT_HANDLE handle, uint8_t timerMs) override {
    return loaded_ && fn_.SetLatencyTimer ? fn_.SetLatencyTimer(handle, timerMs) : FT_NOT_SUPPORTED;
  }
  // The driver lists only its maker's product ids and the one custom pair
  // set here: our readers' ids are not among its own. Called before the
  // listing, so it too looks for the driver.
  FT_STATUS SetVidPid(uint32_t vid, uint32_t pid) override {
    if (!Load() || !fn_.SetVIDPID) return FT_NOT_SUPPORTED;
    return fn_.SetVIDPID(vid, pid);
  }

 private:
  // The driver stays loaded for the life of the process: handles it gave
  // out may be in use up to the very end.
  bool Load() {
    if (loaded_) return true;
    void* module = dlopen(kDriverLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!module) return false;
    Entries fn{};
    const bool complete =
        Resolve(module, "FT_ListDevices", fn.ListDevices) && Resolve(module, "FT_Open", fn.Open) &&
        Resolve(module, "FT_OpenEx", fn.OpenEx) && Resolve(module, "FT_Close", fn.Close) &&
        Resolve(module, "FT_SetBaudRate", fn.SetBaudRate) &&
        Resolve(module, "FT_SetDataCharacteristics", fn.SetDataCharacteristics) &&
        Resolve(module, "FT_SetFlowControl", fn.SetFlowControl) &&
        Resolve(module, "FT_SetTimeouts", fn.SetTimeouts) && Resolve(module, "FT_Purge", fn.Purge) &&
        Resolve(module, "FT_Write", fn.Write) && Resolve(module, "FT_GetQueueStatus", fn.GetQueueStatus) &&
        Resolve(module, "FT_Read", fn.Read) && Resolve(module, "FT_EE_Read", fn.EeRead) &&
        Resolve(module, "FT_EE_Program", fn.EeProgram);
    Resolve(module, "FT_SetChars", fn.SetChars);
    Resolve(module, "FT_GetLatencyTimer", fn.GetLatencyTimer);
    Resolve(module, "FT_SetLatencyTimer", fn.SetLatencyTimer);
    Resolve(module, "FT_SetVIDPID", fn.SetVIDPID);
    if (!complete) {
      // A library of that name without the driver's entry points is not it.
      dlclose(module);
      return false;
    }
    fn_ = fn;
    loaded_ = true;
    return true;
  }

  Entries fn_{};
  bool loaded_ = false;
};

}  // namespace

D2xxApi& SystemD2xx() {
  static LoadedDriver driver;
  return driver;
}
