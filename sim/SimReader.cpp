#include "SimReader.h"

#include <cstring>

#include "CRC_8.h"
#include "FrameCodec.h"

namespace sim {

namespace {

struct FaultNameEntry {
  Fault fault;
  const char* name;
};
constexpr FaultNameEntry kFaultNames[] = {
    {Fault::NoReply, "no-reply"},
    {Fault::ShortReply, "short-reply"},
    {Fault::BadCheck, "bad-check"},
    {Fault::NoEndByte, "no-end-byte"},
    {Fault::Trickle, "trickle"},
    {Fault::ShortWrite, "short-write"},
    {Fault::WriteError, "write-error"},
    {Fault::Garbage, "garbage"},
    {Fault::Flood, "flood"},
    {Fault::StatusOnly, "status-only"},
};

bool IsWriteFault(Fault f) { return f == Fault::ShortWrite || f == Fault::WriteError; }

}  // namespace

bool ParseFault(const std::string& name, Fault* out) {
  for (const auto& e : kFaultNames) {
    if (name == e.name) {
      *out = e.fault;
      return true;
    }
  }
  return false;
}

const char* FaultName(Fault f) {
  for (const auto& e : kFaultNames)
    if (e.fault == f) return e.name;
  return "?";
}

SimReader::SimReader(TimeSource& time) : time_(time) {}

void SimReader::Inject(Fault fault, int count, uint32_t gapUs) {
  if (count != 0) faults_.push_back({fault, count, gapUs});
}

bool SimReader::TakeFault(bool writeFault, PendingFault* out) {
  if (faults_.empty() || IsWriteFault(faults_.front().fault) != writeFault) return false;
  *out = faults_.front();
  if (faults_.front().remaining > 0 && --faults_.front().remaining == 0) faults_.pop_front();
  return true;
}

SimReader::WriteResult SimReader::HostWrite(const uint8_t* bytes, uint32_t count) {
  PendingFault f;
  const uint64_t now = time_.NowUs();
  if (TakeFault(true, &f)) {
    if (f.fault == Fault::WriteError) return {false, 0, now};
    count = count > 0 ? count - 1 : 0;  // short write: the tail never reaches the reader
  }
  const BridgeChip::Sent sent = bridge_.ToReader(count, now);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t b = bytes[i];
    if (b == frame::kRequestStart) {
      inFrame_.assign(1, b);
      inside_ = true;
    } else if (inside_) {
      inFrame_.push_back(b);
      if (b == frame::kRequestEnd) {
        inside_ = false;
        OnFrame(inFrame_, bridge_.Ideal() ? now : sent.startUs + LineUs(i + 1));
      } else if (inFrame_.size() > frame::kMaxFrame) {
        inside_ = false;  // runaway frame: drop it like line noise
      }
    }
  }
  return {true, count, sent.returnsUs};
}

void SimReader::OnFrame(const std::vector<uint8_t>& frameBytes, uint64_t atUs) {
  ReceivedFrame rf{atUs, frameBytes, false, {}};
  std::vector<uint8_t> work = frameBytes;
  const frame::UnpackResult r = frame::UnpackFrame(work.data(), work.size());
  if (r.status == frame::Unpack::Ok && r.recordBytes >= kPortHeaderSize) {
    frame::CopyIntoRecord(work.data(), r.recordBytes, rf.record);
    rf.checkOk = true;
  }
  received_.push_back(rf);
  ++receivedCount_;
  if (received_.size() > kKeptFrames) received_.pop_front();
  // A frame that fails its check is ignored, as line noise would be.
  if (!rf.checkOk) return;

  PendingFault f{};
  const bool faulty = TakeFault(false, &f);
  if (faulty && f.fault == Fault::NoReply) return;

  const Reply reply = model_.Handle(rf.record, rf.atUs);
  TPortData out{};
  out.Addr = rf.record.Addr;
  out.CmdRes = reply.status;
  const std::size_t n = reply.data.size() <= sizeof out.Data ? reply.data.size() : sizeof out.Data;
  out.DLen = static_cast<uint16_t>(reply.claimedDLen >= 0 ? reply.claimedDLen : static_cast<int32_t>(n));
  if (n > 0) std::memcpy(out.Data, reply.data.data(), n);

  // Our serial buffer is as large as the host's: a reply that would not fit is
  // cut to its first 512 bytes (and so arrives without its end byte).
  // The frame carries the data bytes, whatever DLen claims.
  TPortData carried = out;
  carried.DLen = static_cast<uint16_t>(n);
  uint8_t buf[2 * sizeof(TPortData) + 4];
  std::size_t len = frame::BuildFrame(carried, kReplyStart, frame::kReplyEnd, buf, sizeof buf);
  if (out.DLen != carried.DLen) {
    // Patch the claimed DLen in and rebuild the check byte around it.
    uint8_t body[sizeof(TPortData) + 1];
    std::memcpy(body, &carried, kPortHeaderSize + n);
    body[2] = static_cast<uint8_t>(out.DLen & 0xFF);
    body[3] = static_cast<uint8_t>(out.DLen >> 8);
    body[kPortHeaderSize + n] = Crc8(body, kPortHeaderSize + n);
    uint8_t esc[2 * sizeof body];
    const std::size_t en = frame::Stuff(body, kPortHeaderSize + n + 1, esc, sizeof esc);
    len = 0;
    buf[len++] = kReplyStart;
    for (std::size_t i = 0; i < en && len + 1 < sizeof buf; ++i) buf[len++] = esc[i];
    buf[len++] = frame::kReplyEnd;
  }
  std::vector<uint8_t> bytes(buf, buf + len);
  if (bytes.size() > frame::kMaxFrame) bytes.resize(frame::kMaxFrame);

  uint32_t gap = 0;
  if (faulty) {
    switch (f.fault) {
      case Fault::ShortReply:
        bytes = {kReplyStart, out.Addr, out.CmdRes, frame::kReplyEnd};
        break;
      case Fault::BadCheck: {
        // Rebuild with a wrong check byte, escaped like a right one: the data
        // carried and the DLen claimed as in the right reply (a DLen claiming
        // more than the data is no length to copy), cut to our buffer alike.
        uint8_t body[sizeof(TPortData) + 1];
        const std::size_t bn = kPortHeaderSize + n;
        std::memcpy(body, &out, bn);
        body[bn] = static_cast<uint8_t>(Crc8(body, bn) ^ 0x01);
        uint8_t esc[2 * sizeof body];
        const std::size_t en = frame::Stuff(body, bn + 1, esc, sizeof esc);
        bytes.assign(1, kReplyStart);
        bytes.insert(bytes.end(), esc, esc + en);
        bytes.push_back(frame::kReplyEnd);
        if (bytes.size() > frame::kMaxFrame) bytes.resize(frame::kMaxFrame);
        break;
      }
      case Fault::NoEndByte:
        bytes.pop_back();
        break;
      case Fault::Trickle:
        gap = f.gapUs;
        break;
      case Fault::Garbage:
        bytes = {0x13, 0x37, 0xFA, 0x42, 0x00, 0x99, 0xFA, frame::kReplyEnd};
        break;
      case Fault::Flood:
        bytes.assign(600, 0x55);
        break;
      case Fault::StatusOnly: {
        const uint8_t body[] = {out.Addr, out.CmdRes, Crc8(body, 2)};
        uint8_t esc[6];
        const std::size_t en = frame::Stuff(body, 3, esc, sizeof esc);
        bytes.assign(1, kReplyStart);
        bytes.insert(bytes.end(), esc, esc + en);
        bytes.push_back(frame::kReplyEnd);
        break;
      }
      default:
        break;
    }
  }
  Transmit(bytes, gap, rf.atUs);
}

void SimReader::Transmit(const std::vector<uint8_t>& bytes, uint32_t gapUs, uint64_t atUs) {
  bridge_.FromReader(bytes, atUs + latencyUs_, gapUs);
}

uint32_t SimReader::RxAvailable() { return bridge_.Available(time_.NowUs()); }

uint32_t SimReader::HostRead(uint8_t* out, uint32_t count) { return bridge_.Read(out, count, time_.NowUs()); }

void SimReader::Purge(uint32_t mask) {
  // Only bytes already in the bridge are dropped; bytes still on their way
  // from the reader arrive later, as on a real line. A request reaches the
  // reader whole or not at all here, so the transmit side holds nothing.
  if (mask & 1) bridge_.PurgeRx(time_.NowUs());
}

}  // namespace sim
