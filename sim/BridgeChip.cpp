#include "BridgeChip.h"

#include <algorithm>
#include <limits>

namespace sim {

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

}  // namespace

uint32_t BridgeChip::PacketData() const {
  // AN232B-04: a full-speed packet is 64 bytes, 2 of them modem status, so 62 data bytes.
  // FT232H datasheet: a high-speed packet is 512 bytes, 2 of them status.
  return chip_ == Chip::FT232H ? 510 : 62;
}

uint32_t BridgeChip::TxBuffer() const {
  // FT232R and FT232BM datasheets: a 128-byte transmit buffer; FT232H: 1 KB.
  return chip_ == Chip::FT232H ? 1024 : 128;
}

BridgeChip::Sent BridgeChip::ToReader(uint32_t count, uint64_t nowUs) {
  if (Ideal()) return {nowUs, nowUs};
  // Datasheets: 8N1 at 115200 baud, one start and one stop bit: 86.8 us a byte.
  const uint64_t start = std::max(nowUs, toReaderFreeUs_);
  toReaderFreeUs_ = start + LineUs(count);
  // D2XX guide, FT_Write: it returns once the device has taken the bytes,
  // so only the chip's transmit buffer may still be going out on the line.
  const uint64_t held = LineUs(std::min(count, TxBuffer()));
  return {start, std::max(nowUs, toReaderFreeUs_ - held)};
}

void BridgeChip::FromReader(const std::vector<uint8_t>& bytes, uint64_t startUs, uint32_t gapUs) {
  if (Ideal()) {
    // Our first double: every byte in the driver at its time, no packets.
    uint64_t at = startUs;
    for (uint8_t b : bytes) {
      host_.push_back({at, b});
      at += gapUs;
    }
    return;
  }
  // Datasheets: each byte takes its line time; a reader sends one reply after another.
  const uint64_t start = std::max(startUs, fromReaderFreeUs_);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const uint64_t at = gapUs > LineUs(1) ? start + i * gapUs + LineUs(1) : start + LineUs(i + 1);
    line_.push_back({at, bytes[i]});
  }
  if (!line_.empty()) fromReaderFreeUs_ = line_.back().atUs;
}

uint64_t BridgeChip::TimerDeadline() const {
  const uint64_t period = uint64_t{latencyMs_ ? latencyMs_ : 1u} * 1000;
  // AN232B-04: the timer's worst case holds a partial packet for the whole period.
  if (worstCase_) return rxFirstUs_ + period;
  // AN232B-04: the timer restarts whenever a packet goes to the host and
  // otherwise runs out every period: the next expiry after the first byte.
  return timerBaseUs_ + ((rxFirstUs_ - timerBaseUs_) / period + 1) * period;
}

void BridgeChip::Flush(uint64_t atUs) {
  for (uint8_t b : rx_) host_.push_back({atUs, b});
  rx_.clear();
  timerBaseUs_ = atUs;
}

void BridgeChip::Advance(uint64_t nowUs) {
  if (Ideal()) return;
  for (;;) {
    const uint64_t deadline = rx_.empty() ? kNever : TimerDeadline();
    const uint64_t next = line_.empty() ? kNever : line_.front().atUs;
    if (std::min(deadline, next) > nowUs) return;
    if (deadline <= next) {
      // AN232B-04: when the latency timer runs out, what the buffer holds goes.
      Flush(deadline);
      continue;
    }
    const TimedByte b = line_.front();
    line_.pop_front();
    const bool first = rx_.empty();
    if (first) rxFirstUs_ = b.atUs;
    rx_.push_back(b.value);
    // AN232B-04: a full packet goes at once.
    if (rx_.size() >= PacketData()) {
      Flush(b.atUs);
      // AN232B-04: the event character sends the buffer, but not when it is the first byte there.
    } else if (eventOn_ && b.value == eventChar_ && !first) {
      Flush(b.atUs);
    }
  }
}

uint32_t BridgeChip::Available(uint64_t nowUs) {
  Advance(nowUs);
  // Time only moves on, so a byte that has arrived stays arrived: only the
  // bytes after the known prefix are looked at (the host asks before every
  // byte it reads, and a long reply would cost its length squared).
  while (arrived_ < host_.size() && host_[arrived_].atUs <= nowUs) ++arrived_;
  return static_cast<uint32_t>(arrived_);
}

uint32_t BridgeChip::Read(uint8_t* out, uint32_t count, uint64_t nowUs) {
  const uint32_t avail = Available(nowUs);
  const uint32_t n = std::min(count, avail);
  for (uint32_t i = 0; i < n; ++i) {
    out[i] = host_.front().value;
    host_.pop_front();
  }
  arrived_ -= n;
  return n;
}

void BridgeChip::PurgeRx(uint64_t nowUs) {
  // D2XX guide, FT_Purge: the receive buffers in the driver and the device go.
  Available(nowUs);
  host_.erase(host_.begin(), host_.begin() + static_cast<std::ptrdiff_t>(arrived_));
  arrived_ = 0;
  rx_.clear();
}

}  // namespace sim
