#pragma once
// A simulated ZX-D25 reader behind its USB-serial bridge, speaking the wire
// protocol byte for byte: request frames FB .. FD in, reply frames .. FE out.
// It can be told to misbehave for the next exchanges.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "BridgeChip.h"
#include "CardField.h"
#include "PortData.h"
#include "ReaderModel.h"
#include "SimTime.h"

namespace sim {

// The start byte of our replies; the host does not look at it.
inline constexpr uint8_t kReplyStart = 0xFC;

enum class Fault {
  NoReply,     // the request is swallowed
  ShortReply,  // only 4 bytes come back
  BadCheck,    // the check byte is wrong
  NoEndByte,   // the reply stops before its end byte
  Trickle,     // reply bytes come one at a time, gapUs apart
  ShortWrite,  // the bridge takes one byte less than it was given
  WriteError,  // the bridge refuses the write
  Garbage,     // noise ending in FE instead of the reply
  Flood,       // 600 bytes of noise without an end byte
  StatusOnly,  // a well-formed reply of Addr and status alone (5 bytes)
};

// Parses "no-reply", "bad-check", ... as used in scenario files.
bool ParseFault(const std::string& name, Fault* out);
const char* FaultName(Fault f);

// One request frame as the reader received it.
struct ReceivedFrame {
  uint64_t atUs;
  std::vector<uint8_t> bytes;  // FB .. FD as on the line
  bool checkOk;
  TPortData record;  // valid when checkOk
};

class SimReader {
 public:
  explicit SimReader(TimeSource& time);

  ReaderModel& Model() { return model_; }
  CardField& Field() { return field_; }
  // The bridge in front of the reader (ideal unless told otherwise).
  BridgeChip& Bridge() { return bridge_; }

  // Misbehave in the next `count` exchanges (count < 0: until cleared).
  void Inject(Fault fault, int count = 1, uint32_t gapUs = 40000);
  void ClearFaults() { faults_.clear(); }
  void SetReplyLatencyUs(uint32_t us) { latencyUs_ = us; }

  // The bridge, as the host's driver sees it.
  struct WriteResult {
    bool ok;
    uint32_t written;
    uint64_t returnsUs;  // when the driver's write call returns
  };
  WriteResult HostWrite(const uint8_t* bytes, uint32_t count);
  uint32_t RxAvailable();  // bytes that have reached the driver by now
  uint32_t HostRead(uint8_t* out, uint32_t count);
  void Purge(uint32_t mask);  // 1: receive side, 2: transmit side

  // The request frames received last, oldest first: at most kKeptFrames, so
  // a long run keeps flat memory. ReceivedCount counts every one.
  static constexpr std::size_t kKeptFrames = 64;
  const std::deque<ReceivedFrame>& Received() const { return received_; }
  uint64_t ReceivedCount() const { return receivedCount_; }
  void ClearReceived() { received_.clear(); }

 private:
  struct PendingFault {
    Fault fault;
    int remaining;
    uint32_t gapUs;
  };
  bool TakeFault(bool writeFault, PendingFault* out);
  void OnFrame(const std::vector<uint8_t>& frameBytes, uint64_t atUs);
  void Transmit(const std::vector<uint8_t>& bytes, uint32_t gapUs, uint64_t atUs);

  TimeSource& time_;
  ReaderModel model_;
  CardField field_{model_};
  uint32_t latencyUs_ = 2000;
  std::deque<PendingFault> faults_;
  BridgeChip bridge_;
  std::vector<uint8_t> inFrame_;
  bool inside_ = false;
  std::deque<ReceivedFrame> received_;
  uint64_t receivedCount_ = 0;
};

}  // namespace sim
