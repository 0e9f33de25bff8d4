#include "SimBus.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <iterator>

namespace sim {

namespace {

// The record's header: the signature pair and a version. Taking versions 0
// to 2 only, the layouts we declare, is the double's check on our callers and
// stricter than the bridge's driver, which accepts later ones: a caller that
// sends a version we never meant is caught here.
bool HeaderOk(const FT_PROGRAM_DATA* d) {
  return d->Signature1 == FT_PROGRAM_DATA_SIGNATURE1 && d->Signature2 == FT_PROGRAM_DATA_SIGNATURE2 &&
         d->Version <= FT_PROGRAM_DATA_VERSION;
}

// The record's fields that each version adds, as byte ranges: version 0 the
// identity, the power options and the B-chip extensions, version 1 the
// dual-channel ones, version 2 the R-chip ones. The string pointers lie inside
// version 0's range but belong to the caller; they are never copied.
struct FieldRange {
  std::size_t begin, end;
};
constexpr FieldRange kVersionFields[] = {
    {offsetof(FT_PROGRAM_DATA, VendorId), offsetof(FT_PROGRAM_DATA, Rev5)},
    {offsetof(FT_PROGRAM_DATA, Rev5), offsetof(FT_PROGRAM_DATA, UseExtOsc)},
    {offsetof(FT_PROGRAM_DATA, UseExtOsc),
     offsetof(FT_PROGRAM_DATA, RIsD2XX) + sizeof(FT_PROGRAM_DATA::RIsD2XX)},
};
static_assert(std::size(kVersionFields) == FT_PROGRAM_DATA_VERSION + 1);

// Copies the fields of versions 0 .. version from src to dst, string pointers excepted.
void CopyFields(FT_PROGRAM_DATA& dst, const FT_PROGRAM_DATA& src, uint32_t version) {
  char* const pointers[] = {dst.Manufacturer, dst.ManufacturerId, dst.Description, dst.SerialNumber};
  for (uint32_t v = 0; v <= version; ++v) {
    const FieldRange r = kVersionFields[v];
    std::memcpy(reinterpret_cast<char*>(&dst) + r.begin, reinterpret_cast<const char*>(&src) + r.begin,
                r.end - r.begin);
  }
  dst.Manufacturer = pointers[0];
  dst.ManufacturerId = pointers[1];
  dst.Description = pointers[2];
  dst.SerialNumber = pointers[3];
}

bool BuffersOk(const FT_PROGRAM_DATA* d) {
  return d->Manufacturer && d->ManufacturerId && d->Description && d->SerialNumber;
}

// The longest string an EEPROM of ours holds, with its terminator.
constexpr std::size_t kLongestString = kEeBufferSize;

// Copies a string into a caller buffer, terminated. FT_EE_Read does not check
// the sizes of the caller's buffers (D2XX Programmer's Guide): the whole
// string goes in, however small the buffer.
void Put(char* dst, const std::string& s) {
  const std::size_t n = std::min(s.size(), kLongestString - 1);
  std::memcpy(dst, s.data(), n);
  dst[n] = '\0';
}

std::string Get(const char* src) { return std::string(src, strnlen(src, kLongestString - 1)); }

// FT-X chips are not served by FT_EE_Read and FT_EE_Program (D2XX
// Programmer's Guide: their EEPROM is reached through FT_EEPROM_Read); nor
// are the later chips numbered after them.
bool OldEepromCalls(uint32_t chip) { return chip < FT_DEVICE_X_SERIES; }

// The record's versions a chip's EEPROM has fields for: a version-2 record
// describes the FT232BM (version 0) and the FT232R (version 2); of the
// others' settings it carries the common part only, the rest it writes from
// nothing.
uint32_t ChipVersion(uint32_t chip) { return chip == FT_DEVICE_232R ? 2 : 0; }

}  // namespace

bool IsReaderIdentity(uint16_t vendorId, uint16_t productId) {
  return vendorId == 0x0403 && (productId == 0xE3B5 || productId == 0xE3B6);
}

uint32_t EepromBytes(uint32_t chip) {
  switch (chip) {
    case FT_DEVICE_2232H:
    case FT_DEVICE_4232H:
    case FT_DEVICE_232H:
      return 256;  // a 93C56 beside the chip
    case FT_DEVICE_X_SERIES:
      return 2048;  // the chip's own MTP memory
    default:
      return 128;  // the FT232R's own EEPROM; a 93C46 beside the older chips (AN_121)
  }
}

// AN_121 for the FT232R: the strings take up to 48 of the EEPROM's 64 words,
// and the user area is what they leave, in bytes. The double takes the same
// rule for every chip, by its EEPROM's size.
uint32_t UserAreaBytes(const DeviceConfig& c) {
  const std::size_t chars = c.manufacturer.size() + c.description.size() + c.serial.size() +
                            (c.manufacturerIdFromSerial ? 0 : c.manufacturerId.size());
  const std::size_t words = EepromBytes(c.chip) / 2 - 16;
  return chars >= words ? 0 : static_cast<uint32_t>((words - chars) * 2);
}

SimDevice::SimDevice(TimeSource& time, DeviceConfig config) : config_(std::move(config)) {
  if (config_.reader) {
    reader_ = std::make_unique<SimReader>(time);
    reader_->Bridge().SetChip(config_.bridge);
    reader_->Bridge().SetWorstCaseTimer(config_.latencyWorstCase);
    reader_->Bridge().SetLatencyMs(config_.latencyTimerMs);
  }
  extra_.MaxPower = 90;
  extra_.SerNumEnableR = 1;
  extra_.RIsD2XX = 1;
}

bool SimDevice::Plugged(uint64_t nowUs) {
  int span = -1;
  if (config_.pluggedWhile.empty() || std::filesystem::exists(config_.pluggedWhile)) {
    if (config_.plugged.empty()) span = 0;
    for (std::size_t i = 0; i < config_.plugged.size() && span < 0; ++i)
      if (nowUs >= config_.plugged[i].fromUs && nowUs < config_.plugged[i].toUs) span = static_cast<int>(i);
  }
  if (span != lastSpan_ && lastSpan_ != -2) ++attachment_;
  lastSpan_ = span;
  return span >= 0;
}

SimBus::SimBus(TimeSource& time) : time_(time) {}

SimBus::~SimBus() {
  for (Session* s : sessions_) delete s;
}

SimDevice& SimBus::Add(DeviceConfig config) {
  devices_.push_back(std::make_unique<SimDevice>(time_, std::move(config)));
  lines_.emplace_back();
  return *devices_.back();
}

SimDevice* SimBus::FindBySerial(const std::string& serial) {
  for (auto& d : devices_)
    if (d->config_.serial == serial) return d.get();
  return nullptr;
}

SimBus::Session* SimBus::Find(FT_HANDLE handle) {
  auto* s = static_cast<Session*>(handle);
  return sessions_.count(s) ? s : nullptr;
}

SimBus::Session* SimBus::Live(FT_HANDLE handle) {
  Session* s = Find(handle);
  if (!s) return nullptr;
  SimDevice& d = *devices_[s->device];
  return d.Plugged(time_.NowUs()) && d.attachment_ == s->attachment ? s : nullptr;
}

bool SimBus::Listed(std::size_t index) {
  SimDevice& d = *devices_[index];
  if (!d.Plugged(time_.NowUs())) return false;
  if (!linuxDriver) return true;
  const uint16_t vid = d.config_.vendorId, pid = d.config_.productId;
  // D2XX guide, FT_SetVIDPID: the Linux driver lists its maker's own ids and one custom pair.
  // The Linux driver's ReadMe: its own ids are 0403:6001, 6010, 6011, 6014 and 6015.
  if (vid == 0x0403 && (pid == 0x6001 || pid == 0x6010 || pid == 0x6011 || pid == 0x6014 || pid == 0x6015))
    return true;
  return vid == customVid_ && pid == customPid_;
}

std::size_t SimBus::Attached(std::size_t n) {
  for (std::size_t i = 0; i < devices_.size(); ++i)
    if (Listed(i) && n-- == 0) return i;
  return devices_.size();
}

std::size_t SimBus::ListedAt(int index) {
  return index < 0 ? devices_.size() : Attached(static_cast<std::size_t>(index));
}

FT_STATUS SimBus::ListDevices(uint32_t* count) {
  if (listFails || !count) return FT_IO_ERROR;
  uint32_t n = 0;
  for (std::size_t i = 0; i < devices_.size(); ++i) n += Listed(i) ? 1 : 0;
  *count = n;
  return FT_OK;
}

FT_STATUS SimBus::SetVidPid(uint32_t vid, uint32_t pid) {
  if (!linuxDriver) return FT_NOT_SUPPORTED;  // the Windows driver has no such call
  // D2XX guide, FT_SetVIDPID: one custom pair at a time, the last call wins.
  customVid_ = vid;
  customPid_ = pid;
  return FT_OK;
}

FT_STATUS SimBus::OpenDevice(std::size_t index, FT_HANDLE* handle) {
  SimDevice& d = *devices_[index];
  if (d.config_.held || d.open_) return FT_DEVICE_NOT_OPENED;
  if (claim && !claim(index)) return FT_DEVICE_NOT_OPENED;
  d.open_ = true;
  // D2XX guide and the driver's INF: each open starts with the latency timer
  // the site set for the port and no event character.
  LineSettings& line = lines_[index];
  line.latencyMs = d.config_.latencyTimerMs;
  line.eventChar = 0;
  line.eventEnabled = false;
  if (SimReader* r = d.Reader()) {
    r->Bridge().SetLatencyMs(line.latencyMs);
    r->Bridge().SetEventChar(0, false);
  }
  auto* s = new Session{index, d.attachment_};
  sessions_.insert(s);
  *handle = s;
  return FT_OK;
}

FT_STATUS SimBus::Open(int index, FT_HANDLE* handle) {
  if (!handle) return FT_INVALID_PARAMETER;
  if (index < 0) return FT_DEVICE_NOT_FOUND;
  const std::size_t device = Attached(static_cast<std::size_t>(index));
  if (device == devices_.size()) return FT_DEVICE_NOT_FOUND;
  return OpenDevice(device, handle);
}

FT_STATUS SimBus::OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) {
  if (!handle || !arg || flags != FT_OPEN_BY_SERIAL_NUMBER) return FT_INVALID_PARAMETER;
  for (std::size_t i = 0; i < devices_.size(); ++i)
    if (devices_[i]->config_.serial == arg && Listed(i)) return OpenDevice(i, handle);
  return FT_DEVICE_NOT_FOUND;
}

FT_STATUS SimBus::Close(FT_HANDLE handle) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  devices_[s->device]->open_ = false;
  if (release) release(s->device);
  sessions_.erase(s);
  delete s;
  return FT_OK;
}

FT_STATUS SimBus::SetBaudRate(FT_HANDLE handle, uint32_t baud) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  lines_[s->device].baud = baud;
  return FT_OK;
}

FT_STATUS SimBus::SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                         uint8_t parity) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  lines_[s->device].wordLength = wordLength;
  lines_[s->device].stopBits = stopBits;
  lines_[s->device].parity = parity;
  return FT_OK;
}

FT_STATUS SimBus::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t, uint8_t) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  lines_[s->device].flow = flow;
  return FT_OK;
}

FT_STATUS SimBus::SetTimeouts(FT_HANDLE handle, uint32_t readMs, uint32_t writeMs) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  lines_[s->device].readTimeout = readMs;
  lines_[s->device].writeTimeout = writeMs;
  return FT_OK;
}

FT_STATUS SimBus::Purge(FT_HANDLE handle, uint32_t mask) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (SimReader* r = devices_[s->device]->Reader()) r->Purge(mask);
  return FT_OK;
}

FT_STATUS SimBus::Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (!buffer || !written) return FT_INVALID_PARAMETER;
  SimReader* r = devices_[s->device]->Reader();
  if (!r) {  // nothing listens: the bytes go nowhere
    *written = count;
    return FT_OK;
  }
  const SimReader::WriteResult w = r->HostWrite(static_cast<const uint8_t*>(buffer), count);
  time_.WaitUntilUs(w.returnsUs);
  *written = w.written;
  return w.ok ? FT_OK : FT_IO_ERROR;
}

FT_STATUS SimBus::GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (!rxCount) return FT_INVALID_PARAMETER;
  SimReader* r = devices_[s->device]->Reader();
  *rxCount = r ? r->RxAvailable() : 0;
  return FT_OK;
}

FT_STATUS SimBus::Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (!buffer || !received) return FT_INVALID_PARAMETER;
  SimReader* r = devices_[s->device]->Reader();
  // The line's read timeout is not simulated: a read takes what has arrived.
  *received = r ? r->HostRead(static_cast<uint8_t*>(buffer), count) : 0;
  return FT_OK;
}

FT_STATUS SimBus::SetChars(FT_HANDLE handle, uint8_t eventChar, uint8_t eventEnabled, uint8_t, uint8_t) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  LineSettings& line = lines_[s->device];
  line.eventChar = eventChar;
  line.eventEnabled = eventEnabled != 0;
  if (SimReader* r = devices_[s->device]->Reader()) r->Bridge().SetEventChar(eventChar, eventEnabled != 0);
  return FT_OK;
}

FT_STATUS SimBus::GetLatencyTimer(FT_HANDLE handle, uint8_t* timerMs) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (!timerMs) return FT_INVALID_PARAMETER;
  *timerMs = lines_[s->device].latencyMs;
  return FT_OK;
}

FT_STATUS SimBus::SetLatencyTimer(FT_HANDLE handle, uint8_t timerMs) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  // D2XX guide, FT_SetLatencyTimer: the valid range is 2 to 255 ms.
  if (timerMs < 2) return FT_INVALID_PARAMETER;
  LineSettings& line = lines_[s->device];
  line.latencyMs = timerMs;
  ++line.latencySets;
  if (SimReader* r = devices_[s->device]->Reader()) r->Bridge().SetLatencyMs(timerMs);
  return FT_OK;
}

FT_STATUS SimBus::EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (!data || !HeaderOk(data) || !BuffersOk(data)) return FT_INVALID_PARAMETER;
  SimDevice& d = *devices_[s->device];
  if (!OldEepromCalls(d.config_.chip)) return FT_NOT_SUPPORTED;
  if (d.config_.eeReadFails) return FT_EEPROM_READ_FAILED;
  // Only the fields of the version asked for; the rest of the record may be
  // shorter than ours and is left alone. Fields the chip has no use for read
  // as zero.
  FT_PROGRAM_DATA stored = d.extra_;
  stored.VendorId = d.config_.vendorId;
  stored.ProductId = d.config_.productId;
  FT_PROGRAM_DATA chipFields{};
  CopyFields(chipFields, stored, ChipVersion(d.config_.chip));
  CopyFields(*data, chipFields, data->Version);
  Put(data->Manufacturer, d.config_.manufacturer);
  Put(data->ManufacturerId,
      d.config_.manufacturerIdFromSerial ? d.config_.serial.substr(0, 2) : d.config_.manufacturerId);
  Put(data->Description, d.config_.description);
  Put(data->SerialNumber, d.config_.serial);
  // The double's rule, not the driver's: the header is the caller's request,
  // not EEPROM contents, and the driver's documentation says nothing of it
  // after a call. The double spends it, so a caller that hands a record back
  // without setting its header again is caught.
  data->Signature2 = 0;
  return FT_OK;
}

FT_STATUS SimBus::EeProgram(FT_HANDLE handle, FT_PROGRAM_DATA* data) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (!data || !HeaderOk(data) || !BuffersOk(data)) return FT_INVALID_PARAMETER;
  SimDevice& d = *devices_[s->device];
  if (!OldEepromCalls(d.config_.chip)) return FT_NOT_SUPPORTED;
  if (d.config_.eeProgramFails) return FT_EEPROM_WRITE_FAILED;
  if (d.config_.eeProgramMs && programWait) programWait(d.config_.eeProgramMs);
  ++d.programCount_;
  if (d.config_.eeProgramIgnored) return FT_OK;  // a write that did not take
  // The fields of the record's version; what a shorter record does not hold,
  // the EEPROM keeps.
  CopyFields(d.extra_, *data, data->Version);
  d.config_.vendorId = data->VendorId;
  d.config_.productId = data->ProductId;
  d.config_.manufacturer = Get(data->Manufacturer);
  if (!d.config_.manufacturerIdFromSerial) d.config_.manufacturerId = Get(data->ManufacturerId);
  d.config_.description = Get(data->Description);
  d.config_.serial = Get(data->SerialNumber);
  // The user area follows the last string (AN_121): what no longer fits is
  // gone. Whether a program keeps the rest is not documented; by a flag the
  // double wipes it.
  if (d.config_.eeProgramWipesUserArea) d.config_.userArea.clear();
  if (d.config_.userArea.size() > UserAreaBytes(d.config_))
    d.config_.userArea.resize(UserAreaBytes(d.config_));
  return FT_OK;
}

FT_STATUS SimBus::GetDeviceInfo(FT_HANDLE handle, uint32_t* type, uint32_t* id, char* serialNumber,
                                char* description) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (!type || !id || !serialNumber || !description) return FT_INVALID_PARAMETER;
  const DeviceConfig& c = devices_[s->device]->config_;
  *type = c.chip;
  *id = uint32_t{c.vendorId} << 16 | c.productId;
  // The driver's buffers for these: 16 and 64 bytes (D2XX Programmer's Guide).
  const std::size_t sn = std::min<std::size_t>(c.serial.size(), 15);
  std::memcpy(serialNumber, c.serial.data(), sn);
  serialNumber[sn] = '\0';
  const std::size_t dn = std::min<std::size_t>(c.description.size(), 63);
  std::memcpy(description, c.description.data(), dn);
  description[dn] = '\0';
  return FT_OK;
}

FT_STATUS SimBus::EeUASize(FT_HANDLE handle, uint32_t* size) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (!size) return FT_INVALID_PARAMETER;
  const DeviceConfig& c = devices_[s->device]->config_;
  if (!OldEepromCalls(c.chip)) return FT_NOT_SUPPORTED;
  if (c.eeReadFails) return FT_EEPROM_READ_FAILED;
  *size = UserAreaBytes(c);
  return FT_OK;
}

// FT_EE_UARead: with a buffer shorter than the user area, that many bytes;
// else the whole area (D2XX Programmer's Guide).
FT_STATUS SimBus::EeUARead(FT_HANDLE handle, unsigned char* data, uint32_t length, uint32_t* read) {
  Session* s = Find(handle);
  if (!s) return FT_INVALID_HANDLE;
  if (!Live(handle)) return FT_IO_ERROR;  // unplugged since it was opened
  if (!data || !read) return FT_INVALID_PARAMETER;
  const DeviceConfig& c = devices_[s->device]->config_;
  if (!OldEepromCalls(c.chip)) return FT_NOT_SUPPORTED;
  if (c.eeReadFails) return FT_EEPROM_READ_FAILED;
  const uint32_t n = std::min(length, UserAreaBytes(c));
  for (uint32_t i = 0; i < n; ++i)
    data[i] = i < c.userArea.size() ? static_cast<unsigned char>(c.userArea[i]) : 0xFF;  // erased: all ones
  *read = n;
  return FT_OK;
}

}  // namespace sim
