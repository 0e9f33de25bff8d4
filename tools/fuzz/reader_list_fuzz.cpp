// Fuzz target for the reader list itself: the devices it lists (any EEPROM
// strings, up to buffers filled without a terminator), the texts it copies
// out, and its own framing and unpacking of an exchange over a line that
// delivers whatever the input says (stale bytes, bytes in bursts with gaps,
// noise, half frames, reads that come back empty). The unpacking is checked
// against the frame codec's: the bytes the list took off the line, unpacked
// by FrameCodec, must give the same result and the same record.
//
// Input: a device count, then per device a kind byte (bit 0 open fails, bit 1
// EEPROM read fails, bits 2-3 identity) and its description and serial
// strings (a length byte, taken modulo the buffer size + 1, then the bytes);
// then operations until the input ends.

#include <algorithm>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "FrameCodec.h"
#include "FuzzSupport.h"
#include "ReaderList.h"
#include "SerNumUSB.h"
#include "SimTime.h"

namespace {

using fuzz::Buffer;
using fuzz::Input;

constexpr int kMaxOps = 16;

struct Device {
  bool openFails = false;
  bool readFails = false;
  uint16_t vendorId = 0x0403;
  uint16_t productId = 0xE3B5;
  std::vector<uint8_t> description;  // as the driver writes it into the buffer
  std::vector<uint8_t> serial;
  bool open = false;

  // The string as a caller finds it in its buffer: up to the first zero.
  static std::string Text(const std::vector<uint8_t>& b) {
    std::string s(b.begin(), b.end());
    return s.substr(0, s.find('\0'));
  }
};

struct LineByte {
  uint64_t atUs;
  uint8_t value;
  bool stale = false;  // waiting already when the request was written
};

// A driver over the input's devices and one line: what the reader sends is
// scripted per exchange.
class LineDriver final : public D2xxApi {
 public:
  explicit LineDriver(const sim::VirtualClock& clock) : clock_(clock) {}

  std::vector<Device> devices;
  int openHandles = 0;

  // The script of the next exchange.
  bool writeFails = false;
  bool writeShort = false;
  unsigned emptyReadEvery = 0;  // every n-th read delivers nothing (0: none)
  struct Chunk {
    uint32_t gapMs;
    std::vector<uint8_t> bytes;
  };
  std::vector<Chunk> reply;

  // What happened in it.
  std::vector<uint8_t> written;
  int writes = 0;
  std::vector<uint8_t> taken;  // bytes read, in order
  bool tookStale = false;

  // Noise on the line before the request: behind whatever is on its way.
  void Noise(const std::vector<uint8_t>& bytes) {
    const uint64_t at = line_.empty() ? clock_.NowUs() : std::max(clock_.NowUs(), line_.back().atUs);
    for (uint8_t b : bytes) line_.push_back({at, b});
  }
  void StartExchange() {
    written.clear();
    writes = 0;
    taken.clear();
    tookStale = false;
    reads_ = 0;
  }

  FT_STATUS ListDevices(uint32_t* count) override {
    *count = static_cast<uint32_t>(devices.size());
    return FT_OK;
  }
  FT_STATUS Open(int index, FT_HANDLE* handle) override {
    if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return FT_DEVICE_NOT_FOUND;
    return OpenDevice(static_cast<std::size_t>(index), handle);
  }
  FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) override {
    FUZZ_CHECK(flags == FT_OPEN_BY_SERIAL_NUMBER);
    for (std::size_t i = 0; i < devices.size(); ++i)
      if (Device::Text(devices[i].serial) == arg) return OpenDevice(i, handle);
    return FT_DEVICE_NOT_FOUND;
  }
  FT_STATUS Close(FT_HANDLE handle) override {
    Device* d = Find(handle);
    FUZZ_CHECK(d && d->open);  // never a handle closed twice or made up
    d->open = false;
    --openHandles;
    return FT_OK;
  }
  FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t) override { return Live(handle); }
  FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t, uint8_t, uint8_t) override {
    return Live(handle);
  }
  FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t, uint8_t, uint8_t) override { return Live(handle); }
  FT_STATUS SetTimeouts(FT_HANDLE handle, uint32_t, uint32_t) override { return Live(handle); }
  FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override {
    if (mask & FT_PURGE_RX) Drop(Arrived());
    return Live(handle);
  }
  FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t count, uint32_t* written_) override {
    FUZZ_CHECK(Live(handle) == FT_OK);
    ++writes;
    for (std::size_t i = 0; i < Arrived(); ++i) line_[i].stale = true;
    const auto* b = static_cast<const uint8_t*>(buffer);
    written.assign(b, b + count);
    if (writeFails) {
      *written_ = 0;
      return FT_IO_ERROR;
    }
    *written_ = writeShort && count > 0 ? count - 1 : count;
    uint64_t at = clock_.NowUs();
    for (const Chunk& c : reply) {
      at += uint64_t{c.gapMs} * 1000;
      for (uint8_t v : c.bytes) line_.push_back({at, v});
    }
    return FT_OK;
  }
  FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* rxCount) override {
    FUZZ_CHECK(Live(handle) == FT_OK);
    *rxCount = static_cast<uint32_t>(Arrived());
    return FT_OK;
  }
  FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t count, uint32_t* received) override {
    FUZZ_CHECK(Live(handle) == FT_OK);
    *received = 0;
    if (emptyReadEvery != 0 && ++reads_ % emptyReadEvery == 0) return FT_OK;
    auto* out = static_cast<uint8_t*>(buffer);
    const std::size_t n = std::min<std::size_t>(count, Arrived());
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = line_[i].value;
      taken.push_back(line_[i].value);
      tookStale = tookStale || line_[i].stale;
    }
    Drop(n);
    *received = static_cast<uint32_t>(n);
    return FT_OK;
  }
  FT_STATUS EeRead(FT_HANDLE handle, FT_PROGRAM_DATA* data) override {
    Device* d = Find(handle);
    FUZZ_CHECK(d && d->open);
    // The caller's record: its header asks for a layout we know, and its
    // strings have buffers.
    FUZZ_CHECK(data->Signature1 == FT_PROGRAM_DATA_SIGNATURE1 &&
               data->Signature2 == FT_PROGRAM_DATA_SIGNATURE2 && data->Version <= FT_PROGRAM_DATA_VERSION);
    FUZZ_CHECK(data->Manufacturer && data->ManufacturerId && data->Description && data->SerialNumber);
    if (d->readFails) return FT_EEPROM_READ_FAILED;
    data->VendorId = d->vendorId;
    data->ProductId = d->productId;
    Fill(data->Manufacturer, kEeManufacturerSize, {'Z', 'X'});
    Fill(data->ManufacturerId, kEeManufacturerIdSize, {});
    Fill(data->Description, kEeDescriptionSize, d->description);
    Fill(data->SerialNumber, kEeSerialNumberSize, d->serial);
    return FT_OK;
  }
  FT_STATUS EeProgram(FT_HANDLE, FT_PROGRAM_DATA*) override {
    FUZZ_CHECK(!"the reader list never programs an EEPROM");
    return FT_IO_ERROR;
  }

 private:
  // The bytes, then a terminator if the buffer has room for one.
  static void Fill(char* buf, std::size_t size, const std::vector<uint8_t>& bytes) {
    if (!bytes.empty()) std::memcpy(buf, bytes.data(), bytes.size());
    if (bytes.size() < size) buf[bytes.size()] = '\0';
  }
  FT_STATUS OpenDevice(std::size_t i, FT_HANDLE* handle) {
    if (devices[i].openFails || devices[i].open) return FT_DEVICE_NOT_OPENED;
    devices[i].open = true;
    ++openHandles;
    *handle = reinterpret_cast<FT_HANDLE>(static_cast<uintptr_t>(i + 1));
    return FT_OK;
  }
  Device* Find(FT_HANDLE handle) {
    const uintptr_t i = reinterpret_cast<uintptr_t>(handle);
    return i >= 1 && i <= devices.size() ? &devices[i - 1] : nullptr;
  }
  FT_STATUS Live(FT_HANDLE handle) {
    Device* d = Find(handle);
    return d && d->open ? FT_OK : FT_INVALID_HANDLE;
  }
  // Bytes at the head of the line that have arrived by now (time only moves on).
  std::size_t Arrived() {
    while (arrived_ < line_.size() && line_[arrived_].atUs <= clock_.NowUs()) ++arrived_;
    return arrived_;
  }
  void Drop(std::size_t n) {
    line_.erase(line_.begin(), line_.begin() + static_cast<std::ptrdiff_t>(n));
    arrived_ -= n;
  }

  const sim::VirtualClock& clock_;
  std::deque<LineByte> line_;
  std::size_t arrived_ = 0;
  unsigned reads_ = 0;
};

Device ReadDevice(Input& in) {
  Device d;
  const uint8_t kind = in.Byte();
  d.openFails = kind & 1;
  d.readFails = kind & 2;
  static const uint16_t kIds[4][2] = {{0x0403, 0xE3B5}, {0x0403, 0xE3B6}, {0x0403, 0x6001}, {0x1234, 0xE3B5}};
  d.vendorId = kIds[kind >> 2 & 3][0];
  d.productId = kIds[kind >> 2 & 3][1];
  d.description = in.Take(in.Byte() % (kEeDescriptionSize + 1));
  d.serial = in.Take(in.Byte() % (kEeSerialNumberSize + 1));
  return d;
}

// What Enumerate must find: the input's readers that open and read.
void CheckListed(const TInterfList& list, const LineDriver& driver) {
  int32_t n = 0;
  for (const Device& d : driver.devices) {
    if (d.openFails || d.readFails || d.vendorId != 0x0403 ||
        (d.productId != 0xE3B5 && d.productId != 0xE3B6))
      continue;
    FUZZ_CHECK(n < list.Count());
    const std::string serial = Device::Text(d.serial);
    FUZZ_CHECK(list.Objects(n)->FSerialStr == serial);
    FUZZ_CHECK(list.Strings(n) ==
               Device::Text(d.description) + " (" + SerialToStr(DecodeSerial(serial)) + ")");
    ++n;
  }
  FUZZ_CHECK(list.Count() == n);
}

// The list's text copied out: cut to maxlen - 1, the rest of maxlen zeros.
void CheckText(const std::string& text, const Buffer& desc, int16_t maxlen) {
  const std::size_t size = static_cast<std::size_t>(maxlen);
  const std::size_t n = std::min(text.size(), size - 1);
  std::vector<uint8_t> expected(size, 0);
  std::memcpy(expected.data(), text.data(), n);
  FUZZ_CHECK(std::memcmp(desc.data(), expected.data(), size) == 0);
}

void Exchange(Input& in, TInterfList& list, LineDriver& driver) {
  // The request: command, DLen (any, also past the record), data.
  auto request = std::make_unique<TPortData>();
  request->Addr = in.Byte();
  request->CmdRes = in.Byte();
  request->DLen = in.Word();
  const uint8_t fill = in.Byte();
  const std::size_t given = std::min<std::size_t>(request->DLen, sizeof request->Data);
  const std::vector<uint8_t> data = in.Take(given);
  for (std::size_t i = 0; i < sizeof request->Data; ++i)
    request->Data[i] = i < data.size() ? data[i] : static_cast<uint8_t>(fill + i);

  // The line: write faults, empty reads, stale bytes, the reply in chunks.
  const uint8_t line = in.Byte();
  driver.writeFails = (line & 3) == 1;
  driver.writeShort = (line & 3) == 2;
  driver.emptyReadEvery = line >> 4;
  driver.Noise(in.Take(in.Byte() % 8));
  driver.reply.clear();
  const int chunks = in.Byte() % 8;
  for (int i = 0; i < chunks; ++i) {
    const uint32_t gap = in.Byte();
    driver.reply.push_back({gap, in.Take(in.Word() % 700)});
  }
  driver.StartExchange();

  const TPortData before = *request;
  const int32_t number = list.FNumber;
  const bool open = number >= 0 && number < list.Count() && list.Objects(number)->FHandle;
  const int32_t r = list.Send(request.get());

  const auto unchanged = [&] { return std::memcmp(request.get(), &before, sizeof before) == 0; };
  if (number < 0 || number >= list.Count()) {
    FUZZ_CHECK(r == kNoSuchReader && driver.writes == 0 && unchanged());
    return;
  }
  if (!open) {
    FUZZ_CHECK(r == kNotOpen && driver.writes == 0 && unchanged());
    return;
  }
  // The request frame is the codec's, and one the codec cannot build for the
  // serial buffer is never sent.
  uint8_t frameBytes[frame::kMaxFrame];
  const std::size_t frameLen = frame::BuildRequestFrame(before, frameBytes, sizeof frameBytes);
  if (frameLen == 0) {
    FUZZ_CHECK(r == kBadReply && driver.writes == 0 && unchanged());
    return;
  }
  FUZZ_CHECK(driver.writes == 1);
  FUZZ_CHECK(driver.written == std::vector<uint8_t>(frameBytes, frameBytes + frameLen));
  if (driver.writeFails || driver.writeShort) {
    FUZZ_CHECK(r == kWriteFailed && unchanged());
    return;
  }

  // What came off the line: nothing that waited before the request, at most the
  // serial buffer, and nothing read past an end byte.
  const std::vector<uint8_t>& taken = driver.taken;
  FUZZ_CHECK(!driver.tookStale);
  FUZZ_CHECK(taken.size() <= frame::kMaxFrame);
  for (std::size_t i = 0; i + 1 < taken.size(); ++i) FUZZ_CHECK(taken[i] != frame::kReplyEnd);

  std::vector<uint8_t> raw = taken;
  const frame::UnpackResult u = frame::UnpackFrame(raw.data(), raw.size());
  switch (u.status) {
    case frame::Unpack::NoReply:
      FUZZ_CHECK(r == kNoReply && unchanged());
      break;
    case frame::Unpack::BadCheck:
      FUZZ_CHECK(r == kBadReply && unchanged());
      break;
    case frame::Unpack::Ok: {
      FUZZ_CHECK(r == kResultOk);
      FUZZ_CHECK(list.ReplyBytes() == u.recordBytes);
      TPortData expected = before;
      frame::CopyIntoRecord(raw.data(), u.recordBytes, expected);
      FUZZ_CHECK(std::memcmp(request.get(), &expected, sizeof expected) == 0);
      break;
    }
  }
}

int32_t Number(Input& in) { return static_cast<int8_t>(in.Byte()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  sim::VirtualClock clock;
  LineDriver driver(clock);
  const int devices = in.Byte() % 5;
  for (int i = 0; i < devices; ++i) driver.devices.push_back(ReadDevice(in));
  TInterfList list(driver, clock);

  for (int i = 0; i < kMaxOps && !in.Empty(); ++i) {
    const uint8_t op = in.Byte() % 11;
    switch (op) {
      case 0: {
        list.Enumerate();
        FUZZ_CHECK(driver.openHandles == 0);
        CheckListed(list, driver);
        break;
      }
      case 1:
      case 2: {
        const bool first = op == 1;
        const uint8_t b = in.Byte();
        const int16_t maxlen = static_cast<int16_t>(b < 0xF0 ? b : in.Word());
        Buffer desc(maxlen > 0 ? static_cast<std::size_t>(maxlen) : 0, {});
        const int32_t before = list.FNumber;
        const int32_t r = first ? list.RGetFirst(desc.data(), maxlen) : list.RGetNext(desc.data(), maxlen);
        if (r == kResultOk && maxlen > 0) {
          CheckText(list.Strings(list.FNumber), desc, maxlen);
        } else {
          FUZZ_CHECK(desc.Unchanged());
        }
        if (r == kResultOk) FUZZ_CHECK(list.FNumber == (first ? 0 : before + 1));
        break;
      }
      case 3:
        list.GetState(Number(in));
        break;
      case 4: {
        Buffer ser(sizeof(uint32_t), {});
        const int32_t num = Number(in);
        if (list.GetReaderSerial(num, reinterpret_cast<uint32_t*>(ser.data())) == kResultOk) {
          FUZZ_CHECK(ser.Value<uint32_t>() == DecodeSerial(list.Objects(num)->FSerialStr));
        } else {
          FUZZ_CHECK(ser.Unchanged());
        }
        break;
      }
      case 5: {
        Buffer serstr(48, {});
        const int32_t num = Number(in);
        if (list.GetReaderSerialStr(num, reinterpret_cast<char*>(serstr.data())) == kResultOk) {
          const std::string text = SerialToStr(list.Objects(num)->FSerial).substr(0, 47);
          FUZZ_CHECK(std::memcmp(serstr.data(), text.c_str(), text.size() + 1) == 0);
        } else {
          FUZZ_CHECK(serstr.Unchanged());
        }
        break;
      }
      case 6: {
        const int handles = driver.openHandles;
        const int32_t r = list.OpenByNum(Number(in));
        FUZZ_CHECK(driver.openHandles == handles + (r == kResultOk ? 1 : 0));
        break;
      }
      case 7:
        list.CloseByNum(Number(in));
        break;
      case 8: {
        Buffer type(sizeof(uint16_t), {});
        const int16_t num = static_cast<int16_t>(Number(in));
        if (list.GetReaderType(num, reinterpret_cast<uint16_t*>(type.data())) == kResultOk) {
          FUZZ_CHECK(type.Value<uint16_t>() == list.Objects(num)->FPID);
        } else {
          FUZZ_CHECK(type.Unchanged());
        }
        break;
      }
      case 9:
        list.SetReadTimeout(in.Word());
        FUZZ_CHECK(list.ReadTimeout() >= 50 && list.ReadTimeout() <= 1000);
        break;
      default:
        Exchange(in, list, driver);
        break;
    }
  }
  return 0;
}
