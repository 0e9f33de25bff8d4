#include "ReaderList.h"

#include <cstdint>
#include <cstring>

#include "CRC_8.h"
#include "EepromRecord.h"
#include "FrameCodec.h"
#include "SerNumUSB.h"

namespace {

constexpr uint16_t kVendorId = 0x0403;
constexpr uint16_t kReaderPids[] = {0xE3B5, 0xE3B6};

// A plain memset of a buffer about to go out of use may be optimised away.
void SecureZero(void* p, std::size_t n) {
  volatile uint8_t* v = static_cast<volatile uint8_t*>(p);
  while (n--) *v++ = 0;
}

bool IsOurReader(const FT_PROGRAM_DATA& d) {
  return d.VendorId == kVendorId && (d.ProductId == 0xE3B5 || d.ProductId == 0xE3B6);
}

}  // namespace

void TInterfList::CloseAll() {
  for (int32_t i = 0; i < Count(); ++i) {
    TInterfaceDescriptor* d = Objects(i);
    if (d->FOpened && d->FHandle) {
      driver_.Close(d->FHandle);
      d->FHandle = nullptr;
      d->FOpened = false;
    }
  }
}

int32_t TInterfList::Enumerate() {
  CloseAll();
  Clear();
  FIntDesc = nullptr;
  // A driver that lists only the product ids it is told of (Linux, macOS)
  // takes one custom pair at a time: one listing per reader id, merged.
  // Where the call is missing (Windows) one listing finds both.
  if (driver_.SetVidPid(kVendorId, kReaderPids[0]) != FT_OK) return ListReaders(0);
  int32_t found = ListReaders(kReaderPids[0]);
  if (driver_.SetVidPid(kVendorId, kReaderPids[1]) == FT_OK) found += ListReaders(kReaderPids[1]);
  return found;
}

int32_t TInterfList::ListReaders(uint16_t onlyPid) {
  EepromRecord ee;
  uint32_t devices = 0;
  if (driver_.ListDevices(&devices) != FT_OK) return 0;
  int32_t found = 0;
  for (uint32_t i = 0; i < devices && i <= 0x7FFFFFFF; ++i) {
    FT_HANDLE h = nullptr;
    if (driver_.Open(static_cast<int>(i), &h) != FT_OK) continue;
    ee.SetHeader();
    // A listing for one product id takes only that id's readers, so a driver
    // that lists every device each time still yields each reader once.
    if (driver_.EeRead(h, &ee.data) == FT_OK && IsOurReader(ee.data) &&
        (onlyPid == 0 || ee.data.ProductId == onlyPid)) {
      auto desc =
          std::make_unique<TInterfaceDescriptor>(ee.data.ProductId, ee.SerialNumber(), ee.Description());
      desc->FSerial = DecodeSerial(desc->FSerialStr);
      FIntDesc = desc.get();
      std::string text = desc->FDescriptor + " (" + SerialToStr(desc->FSerial) + ")";
      AddObject(std::move(text), std::move(desc));
      ++found;
    }
    driver_.Close(h);
  }
  return found;
}

bool TInterfList::EmptyList() {
  if (Count() != 0) return false;
  FNumber = -1;  // an empty list leaves no reader current
  return true;
}

int32_t TInterfList::CopyText(int32_t index, uint8_t* desc, int16_t maxlen) {
  if (maxlen <= 0 || !desc) return kResultOk;  // nothing to write into
  const std::string& text = Strings(index);
  const std::size_t n =
      text.size() < static_cast<std::size_t>(maxlen) ? text.size() : static_cast<std::size_t>(maxlen) - 1;
  std::memset(desc, 0, static_cast<std::size_t>(maxlen));
  std::memcpy(desc, text.data(), n);
  return kResultOk;
}

int32_t TInterfList::RGetFirst(uint8_t* desc, int16_t maxlen) {
  if (EmptyList()) return kNoSuchReader;
  CopyText(0, desc, maxlen);
  FNumber = 0;
  return kResultOk;
}

int32_t TInterfList::RGetNext(uint8_t* desc, int16_t maxlen) {
  if (EmptyList()) return kNoSuchReader;
  if (FNumber < INT32_MAX) ++FNumber;  // past the end it goes one further each call
  if (FNumber >= Count()) return kNoSuchReader;
  return CopyText(FNumber, desc, maxlen);
}

int32_t TInterfList::GetState(int32_t num) {
  if (EmptyList()) return kNoSuchReader;
  if (!Exists(num)) return 0;
  FIntDesc = Objects(num);
  return FIntDesc->FOpened && FIntDesc->FHandle ? 1 : 0;
}

int32_t TInterfList::GetReaderSerial(int32_t num, uint32_t* ser) {
  if (EmptyList()) return kNoSuchReader;
  if (!Exists(num)) return kNoSuchReader;
  if (!ser) return kBadReply;
  FIntDesc = Objects(num);
  *ser = FIntDesc->FSerial;
  return kResultOk;
}

int32_t TInterfList::GetReaderSerialStr(int32_t num, char* serstr) {
  if (EmptyList()) return kNoSuchReader;
  if (!Exists(num)) return kNoSuchReader;
  if (!serstr) return kBadReply;
  FIntDesc = Objects(num);
  std::string text = SerialToStr(FIntDesc->FSerial);
  if (text.size() > 47) text.resize(47);
  std::memcpy(serstr, text.c_str(), text.size() + 1);
  return kResultOk;
}

int32_t TInterfList::OpenByNum(int32_t num) {
  FNumber = -1;
  if (!Exists(num)) return kNoSuchReader;
  FIntDesc = Objects(num);
  if (FIntDesc->FOpened) return kAlreadyOpen;
  FT_HANDLE h = nullptr;
  // The driver that lists one custom product id at a time opens only that
  // one too: select this reader's again (a no-op where the call is missing).
  driver_.SetVidPid(kVendorId, FIntDesc->FPID);
  if (driver_.OpenEx(FIntDesc->FSerialStr.c_str(), FT_OPEN_BY_SERIAL_NUMBER, &h) != FT_OK) {
    FIntDesc->FHandle = nullptr;
    return kNotOpen;
  }
  driver_.SetBaudRate(h, 115200);
  driver_.SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE);
  driver_.SetFlowControl(h, FT_FLOW_NONE, 0, 0);
  driver_.SetTimeouts(h, 5, 0);
  // The bridge holds back a partial USB packet until its latency timer runs
  // out, which a site may have set far above the 30 ms our byte wait allows.
  // With the reply's end byte as the event character each reply comes at
  // once; the timer, capped at the default and kept where a site set it
  // lower, still bounds a packet the event character cannot send (an end
  // byte alone in the bridge's buffer). Refused calls change nothing.
  driver_.SetChars(h, kEventCharReplyEnd, 1, 0, 0);
  uint8_t latency = 0;
  if (driver_.GetLatencyTimer(h, &latency) == FT_OK && latency > kDefaultLatencyTimerMs)
    driver_.SetLatencyTimer(h, kDefaultLatencyTimerMs);
  FIntDesc->FHandle = h;
  FIntDesc->FOpened = true;
  FNumber = num;
  return kResultOk;
}

int32_t TInterfList::CloseByNum(int32_t num) {
  if (!Exists(num)) {
    FNumber = -1;
    return kNoSuchReader;
  }
  FIntDesc = Objects(num);
  if (FIntDesc->FHandle) driver_.Close(FIntDesc->FHandle);
  FIntDesc->FHandle = nullptr;
  FIntDesc->FOpened = false;
  FNumber = -1;
  return kResultOk;
}

int32_t TInterfList::GetReaderType(int16_t num, uint16_t* rtype) {
  if (!Exists(num)) return kNoSuchReader;
  if (!rtype) return kBadReply;
  FIntDesc = Objects(num);
  *rtype = FIntDesc->FPID;
  return kResultOk;
}

std::size_t TInterfList::Stuff(const uint8_t* body, std::size_t n) {
  // Frame: start byte, escaped body, end byte, all within PortBuffer.
  const std::size_t escaped = frame::Stuff(body, n, PortBuffer + 1, kPortBufferSize - 2);
  if (escaped == 0) return 0;
  PortBuffer[0] = frame::kRequestStart;
  PortBuffer[escaped + 1] = frame::kRequestEnd;
  return escaped + 2;
}

std::size_t TInterfList::Unstuff(std::size_t n) { return frame::Unstuff(PortBuffer, n); }

bool TInterfList::CheckCrc(std::size_t n) {
  CRC = kCrc8Init;
  for (std::size_t i = 0; i < n; ++i) CRC = Crc8Update(CRC, PortBuffer[i]);
  return n > 0 && CRC == 0;
}

bool TInterfList::ReadOneByte(uint8_t* b) {
  for (int attempt = 0; attempt < kByteTries; ++attempt) {
    uint32_t waiting = 0;
    driver_.GetQueueStatus(FIntDesc->FHandle, &waiting);
    if (waiting > 0) {
      uint32_t got = 0;
      driver_.Read(FIntDesc->FHandle, b, 1, &got);
      // The count decides: a read that delivered nothing is one more empty try.
      if (got == 1) return true;
    } else {
      clock_.Sleep(1);
    }
  }
  return false;
}

// A receive that failed may leave the rest of its reply, or all of a late
// one, still on its way from the reader; the next call's purge drops only
// what has reached the driver by then, and that call would take the rest for
// its own answer. So what arrives is purged until the line has been quiet
// for a whole reply wait (bounded, for a device that never stops sending);
// a handle the driver no longer serves (unplugged) ends it at once.
int32_t TInterfList::DrainAfter(int32_t failure) {
  if (!drainAfterFailure) return failure;
  const int32_t quietPolls = FReadTimeout / 4;
  int32_t quiet = 0;
  for (int32_t polls = 0; quiet < quietPolls && polls < 4 * quietPolls; ++polls) {
    uint32_t waiting = 0;
    if (driver_.GetQueueStatus(FIntDesc->FHandle, &waiting) != FT_OK) break;
    if (waiting != 0) {
      driver_.Purge(FIntDesc->FHandle, FT_PURGE_RX);
      quiet = 0;
    } else {
      clock_.Sleep(2);
      ++quiet;
    }
  }
  return failure;
}

// Frames the record, writes it, waits for the reply, collects it byte by byte,
// checks it and copies it over the record. On any failure the record keeps
// the request. A request whose frame would not fit the 512-byte serial buffer
// (or whose DLen exceeds Data) is refused with 168 before anything is sent.
// A reply that fills the buffer without its end byte is unpacked as it stands.
int32_t TInterfList::Send(PPortData pdata) {
  PreciseSleeps precise(clock_);
  uint8_t body[kPortHeaderSize + sizeof pdata->Data + 1];
  const int32_t result = Exchange(pdata, body);
  // Requests may carry keys: nothing of them stays behind after the call.
  SecureZero(body, sizeof body);
  SecureZero(PortBuffer, sizeof PortBuffer);
  PortBuffPtr = 0;
  return result;
}

int32_t TInterfList::Exchange(PPortData pdata, uint8_t* body) {
  replyBytes_ = 0;
  if (FNumber < 0 || FNumber >= Count()) return kNoSuchReader;
  FIntDesc = Objects(FNumber);
  if (!FIntDesc->FHandle) return kNotOpen;
  if (!pdata) return kBadReply;

  std::memset(PortBuffer, 0, sizeof PortBuffer);
  if (pdata->DLen > sizeof pdata->Data) return kBadReply;
  const std::size_t bodyLen = kPortHeaderSize + pdata->DLen;
  std::memcpy(body, pdata, bodyLen);
  body[bodyLen] = Crc8(body, bodyLen);
  const std::size_t frameLen = Stuff(body, bodyLen + 1);
  if (frameLen == 0) return kBadReply;
  PortBuffPtr = static_cast<uint32_t>(frameLen);

  driver_.Purge(FIntDesc->FHandle, FT_PURGE_RX | FT_PURGE_TX);
  uint32_t written = 0;
  if (driver_.Write(FIntDesc->FHandle, PortBuffer, PortBuffPtr, &written) != FT_OK ||
      written != PortBuffPtr) {
    driver_.Purge(FIntDesc->FHandle, FT_PURGE_TX);
    return kWriteFailed;
  }
  clock_.Sleep(PortBuffPtr / 5 + 10);

  uint32_t waiting = 0;
  for (int32_t poll = 0; poll < FReadTimeout / 4; ++poll) {
    driver_.GetQueueStatus(FIntDesc->FHandle, &waiting);
    clock_.Sleep(2);
    if (waiting != 0) break;
  }
  if (waiting == 0) return DrainAfter(kNoReply);

  PortBuffPtr = 0;
  uint8_t b = 0;
  while (PortBuffPtr < kPortBufferSize && ReadOneByte(&b)) {
    PortBuffer[PortBuffPtr++] = b;
    if (b == frame::kReplyEnd) break;
  }

  if (PortBuffPtr < 5) return DrainAfter(kNoReply);
  // Drop the start byte and the last byte, unescape, check.
  std::memmove(PortBuffer, PortBuffer + 1, PortBuffPtr - 2);
  PortBuffPtr = static_cast<uint32_t>(Unstuff(PortBuffPtr - 2));
  if (!CheckCrc(PortBuffPtr)) return DrainAfter(kBadReply);
  replyBytes_ = PortBuffPtr - 1;
  frame::CopyIntoRecord(PortBuffer, replyBytes_, *pdata);
  return kResultOk;
}
