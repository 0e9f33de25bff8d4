#pragma once
// Time as the simulated devices see it, in microseconds.

#include <chrono>
#include <cstdint>
#include <vector>

#include "Clock.h"

namespace sim {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual uint64_t NowUs() const = 0;
};

// Real time, for the driver double under Wine and for the demo.
class SteadyTime final : public TimeSource {
 public:
  uint64_t NowUs() const override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
            .count());
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A virtual clock shared by the library under test and the simulator: time
// moves only when the library sleeps (or a test advances it), so timing runs
// are exact and instant. It records every sleep for tests of the wait pattern.
class VirtualClock final : public TimeSource, public ::Clock {
 public:
  uint64_t NowUs() const override { return nowUs_; }
  uint32_t TickCount() override { return static_cast<uint32_t>(tickBase_ + nowUs_ / 1000); }
  void Sleep(uint32_t ms) override {
    sleeps_.push_back(ms);
    nowUs_ += uint64_t{ms} * 1000;
  }

  void AdvanceUs(uint64_t us) { nowUs_ += us; }
  void SetTickBase(uint32_t ms) { tickBase_ = ms; }
  const std::vector<uint32_t>& Sleeps() const { return sleeps_; }
  void ClearSleeps() { sleeps_.clear(); }

 private:
  uint64_t nowUs_ = 0;
  uint32_t tickBase_ = 0;
  std::vector<uint32_t> sleeps_;
};

}  // namespace sim
