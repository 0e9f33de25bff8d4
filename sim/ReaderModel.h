#pragma once
// What the simulated reader does with a request record: a table of command
// handlers over the reader's state. Card models register further commands.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "PortData.h"

namespace sim {

inline constexpr uint8_t kStatusOk = 0x00;
// Our simulated firmware's answer to a command it does not know.
inline constexpr uint8_t kStatusUnknownCommand = 0x01;

struct Beep {
  uint8_t b0, b1, b2;
  uint64_t atUs;
};

// A reply under construction: status and data; Addr comes from the request.
struct Reply {
  uint8_t status = kStatusOk;
  std::vector<uint8_t> data;
  int32_t claimedDLen = -1;  // >= 0: a reply whose DLen says otherwise
};

class ReaderModel {
 public:
  using Handler = std::function<Reply(const TPortData& request, uint64_t nowUs)>;

  ReaderModel();

  // Registers (or replaces) the handler of a command code.
  void On(uint8_t command, Handler handler);
  // One handler for every command, in place of all others (On adds to it).
  void OnEvery(Handler handler);

  // Answers one request. Unknown commands get kStatusUnknownCommand.
  Reply Handle(const TPortData& request, uint64_t nowUs);

  // Reader state, visible to tests and scenarios.
  std::array<uint8_t, 256> registers{};
  uint8_t rfMode = 0;  // 0, 1 or 2 as last switched; 0 after reset
  std::array<uint8_t, 4> sepro{};
  std::vector<uint8_t> readerId;
  static constexpr std::size_t kKeptBeeps = 64;
  std::vector<Beep> beeps;  // the last kKeptBeeps, oldest first
  int softResets = 0;

 private:
  std::map<uint8_t, Handler> handlers_;
  Handler every_;  // commands without a handler of their own, when set
};

}  // namespace sim
