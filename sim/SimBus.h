#pragma once
// A simulated bus of USB-serial bridges: each device has an EEPROM identity
// and, when it is one of our readers, a simulated reader behind its line.
// SimBus implements the driver interface, so the library runs against it.

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "D2xxApi.h"
#include "SimReader.h"
#include "SimTime.h"

namespace sim {

struct DeviceConfig {
  uint16_t vendorId = 0x0403;
  uint16_t productId = 0;
  std::string manufacturer;
  std::string manufacturerId;
  std::string description;
  std::string serial;  // raw bytes as stored, any values but 0
  bool held = false;   // another process has it open: opening fails
  bool eeReadFails = false;
  bool eeProgramFails = false;
  bool reader = false;             // a simulated reader answers on its line
  bool eeProgramIgnored = false;   // program reports success, the EEPROM keeps its contents
  uint32_t chip = FT_DEVICE_232R;  // FT_GetDeviceInfo's type: what the EEPROM calls do depends on it
  // FT_EE_Read reports the serial's first two characters as ManufacturerId,
  // and the EEPROM does not keep one: the field is a driver's prefix for
  // serial numbers it makes up, stored nowhere in the USB descriptors.
  bool manufacturerIdFromSerial = false;
  std::string userArea;  // the EEPROM's user area, as far as it is written
  bool eeProgramWipesUserArea = false;
  uint32_t eeProgramMs = 0;  // how long a program takes (real EEPROMs: seconds)
  // Attached to the bus only in these spans (empty: always) and, when a path
  // is given, only while that file exists. Unplugged, the device is not
  // listed and its open handles fail until they are closed.
  std::vector<Presence> plugged;
  std::string pluggedWhile;
  // The bridge chip in front of the reader (Ideal: replies whole, writes at
  // once), the latency timer a site set for it (through the driver's INF or
  // the port's settings; the driver applies it at each open), and whether
  // each partial packet waits the timer's worst case.
  Chip bridge = Chip::Ideal;
  uint8_t latencyTimerMs = 16;
  bool latencyWorstCase = false;
};

// Our readers' identity: vendor 0x0403, product 0xE3B5 or 0xE3B6.
bool IsReaderIdentity(uint16_t vendorId, uint16_t productId);

// The EEPROM a chip comes with, in bytes, and the user area a device's
// strings leave free in it.
uint32_t EepromBytes(uint32_t chip);
uint32_t UserAreaBytes(const DeviceConfig& config);

class SimDevice {
 public:
  SimDevice(TimeSource& time, DeviceConfig config);

  DeviceConfig& Config() { return config_; }
  const DeviceConfig& Config() const { return config_; }
  SimReader* Reader() { return reader_.get(); }  // null when no reader answers

  // EEPROM fields beyond the identity, kept as the last program left them.
  FT_PROGRAM_DATA& Extra() { return extra_; }
  int ProgramCount() const { return programCount_; }
  bool IsOpen() const { return open_; }
  // Attached now; each time it comes back it is a new attachment.
  bool Plugged(uint64_t nowUs);
  int Attachment() const { return attachment_; }

 private:
  friend class SimBus;
  DeviceConfig config_;
  int attachment_ = 0;
  int lastSpan_ = -2;  // the span the device was last seen in, -1 unplugged
  std::unique_ptr<SimReader> reader_;
  FT_PROGRAM_DATA extra_{};
  int programCount_ = 0;
  bool open_ = false;
};

class SimBus final : public D2xxApi {
 public:
  explicit SimBus(TimeSource& time);
  ~SimBus() override;

  SimDevice& Add(DeviceConfig config);
  std::size_t Size() const { return devices_.size(); }
  SimDevice& Device(std::size_t index) { return *devices_.at(index); }
  SimDevice* FindBySerial(const std::string& serial);

  bool listFails = false;  // the driver cannot count devices
  // The Linux and macOS driver: it lists and opens only its maker's own
  // product ids and the one custom pair SetVidPid set last. Otherwise the
  // Windows driver, which lists every device and has no such call.
  bool linuxDriver = false;
  // Spends a program's time (DeviceConfig::eeProgramMs) in the calling
  // thread, as the driver does; none: a program takes no time.
  std::function<void(uint32_t ms)> programWait;
  // Other processes on the same simulated machine: an open first claims the
  // device for this process (false: another one has it open), a close lets
  // it go. None: this process alone.
  std::function<bool(std::size_t device)> claim;
  std::function<void(std::size_t device)> release;
  int OpenHandles() const { return static_cast<int>(sessions_.size()); }

  // D2xxApi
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

  // Index of the device an open by this index reaches, or Size() for none.
  std::size_t ListedAt(int index);
  FT_STATUS GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serialNumber,
                          char* description) override;
  FT_STATUS EeUASize(FT_HANDLE handle, uint32_t* size) override;
  FT_STATUS EeUARead(FT_HANDLE handle, unsigned char* data, uint32_t length, uint32_t* read) override;

  // Line settings last applied to a device, for tests.
  struct LineSettings {
    uint32_t baud = 0;
    uint8_t wordLength = 0, stopBits = 0xFF, parity = 0xFF;
    uint16_t flow = 0xFFFF;
    uint32_t readTimeout = 0xFFFFFFFF, writeTimeout = 0xFFFFFFFF;
    uint8_t latencyMs = 0;
    uint8_t eventChar = 0;
    bool eventEnabled = false;
    int latencySets = 0;  // FT_SetLatencyTimer calls that took
  };
  LineSettings Line(std::size_t index) const { return lines_.at(index); }

 private:
  struct Session {
    std::size_t device;
    int attachment;
  };
  Session* Find(FT_HANDLE handle);
  // A handle whose device is attached as it was when opened; else null.
  Session* Live(FT_HANDLE handle);
  // Index of the n-th listed device, or Size() when there is none.
  std::size_t Attached(std::size_t n);
  // Attached and, on the Linux driver, of a product id it lists.
  bool Listed(std::size_t index);
  FT_STATUS OpenDevice(std::size_t index, FT_HANDLE* handle);

  TimeSource& time_;
  uint32_t customVid_ = 0, customPid_ = 0;  // none until SetVidPid
  std::vector<std::unique_ptr<SimDevice>> devices_;
  std::vector<LineSettings> lines_;
  std::set<Session*> sessions_;
};

}  // namespace sim
