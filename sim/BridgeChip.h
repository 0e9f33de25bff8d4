#pragma once
// The USB-serial bridge between the host's driver and the reader's serial
// line, as its maker documents it: the serial line's time in both directions,
// and the receive path that hands the host the reader's bytes in USB packets
// (a full packet, the event character, or the latency timer sends one).
// Chip::Ideal is the bridge of our first double: replies reach the host whole
// after the reader's latency and writes take no time.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace sim {

enum class Chip { Ideal, FT232R, FT232BM, FT232H };

// The serial line the reader speaks: 115200 baud, 8N1 (start, 8 data, stop).
inline constexpr uint32_t kLineBaud = 115200;
inline constexpr uint32_t kBitsPerByte = 10;
// Microseconds from a byte's start to the end of byte n on that line.
inline constexpr uint64_t LineUs(uint64_t bytes) { return bytes * kBitsPerByte * 1000000 / kLineBaud; }

class BridgeChip {
 public:
  void SetChip(Chip chip) { chip_ = chip; }
  Chip GetChip() const { return chip_; }
  bool Ideal() const { return chip_ == Chip::Ideal; }
  // Each partial packet waits the whole timer from its first byte, the
  // longest the chip can hold it: for tests that need the bound exactly.
  void SetWorstCaseTimer(bool on) { worstCase_ = on; }

  // The host's settings of the bridge, as the driver applies them.
  void SetLatencyMs(uint8_t ms) { latencyMs_ = ms; }
  uint8_t LatencyMs() const { return latencyMs_; }
  void SetEventChar(uint8_t value, bool enabled) {
    eventChar_ = value;
    eventOn_ = enabled;
  }

  // Host to reader: a write of `count` bytes at `nowUs`. The reader has byte
  // i (0-based) at StartUs + LineUs(i + 1); the driver's write returns at
  // ReturnsUs.
  struct Sent {
    uint64_t startUs;
    uint64_t returnsUs;
  };
  Sent ToReader(uint32_t count, uint64_t nowUs);

  // Reader to host: the reader starts sending at startUs; with gapUs, byte
  // starts are that far apart (a reader that trickles its reply).
  void FromReader(const std::vector<uint8_t>& bytes, uint64_t startUs, uint32_t gapUs);

  // The host's driver: bytes that have reached it by now, and taking them.
  uint32_t Available(uint64_t nowUs);
  uint32_t Read(uint8_t* out, uint32_t count, uint64_t nowUs);
  // Drops what has reached the driver and the chip's buffer; what is still on
  // the line from the reader arrives later.
  void PurgeRx(uint64_t nowUs);

 private:
  struct TimedByte {
    uint64_t atUs;
    uint8_t value;
  };
  uint32_t PacketData() const;
  uint32_t TxBuffer() const;
  uint64_t TimerDeadline() const;
  void Advance(uint64_t nowUs);
  void Flush(uint64_t atUs);

  Chip chip_ = Chip::Ideal;
  bool worstCase_ = false;
  uint8_t latencyMs_ = 16;
  uint8_t eventChar_ = 0;
  bool eventOn_ = false;

  std::deque<TimedByte> line_;  // from the reader; atUs: when it is in the chip
  std::vector<uint8_t> rx_;     // the chip's receive buffer
  uint64_t rxFirstUs_ = 0;      // when the oldest byte there came in
  uint64_t timerBaseUs_ = 0;    // the latency timer last restarted here
  std::deque<TimedByte> host_;  // in the driver; atUs: when it got there
  std::size_t arrived_ = 0;     // host_[0 .. arrived_) have got there by now
  uint64_t fromReaderFreeUs_ = 0;
  uint64_t toReaderFreeUs_ = 0;
};

}  // namespace sim
