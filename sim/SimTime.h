#pragma once
// Time as the simulated devices see it, in microseconds.

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "Clock.h"

namespace sim {

class TimeSource {
 public:
  virtual ~TimeSource() = default;
  virtual uint64_t NowUs() const = 0;
  // A driver call that blocks until then (a write the bridge takes slowly).
  virtual void WaitUntilUs(uint64_t us) = 0;
};

// Real time, for the driver double under Wine and for the demo.
class SteadyTime final : public TimeSource {
 public:
  uint64_t NowUs() const override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_)
            .count());
  }
  void WaitUntilUs(uint64_t us) override {
    const uint64_t now = NowUs();
    if (us > now) std::this_thread::sleep_for(std::chrono::microseconds(us - now));
  }

 private:
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

// A virtual clock shared by the library under test and the simulator: time
// moves only when the library sleeps (or a test advances it), so timing runs
// are exact and instant. It records every sleep for tests of the wait pattern,
// and keeps account of the precise-sleep brackets.
//
// By default every sleep lasts exactly what it asks. With a timer tick set
// (SetTimerTickUs(15625) models a stock Windows), a sleep outside a precise
// bracket ends on the first tick boundary at or after its due time.
class VirtualClock final : public TimeSource, public ::Clock {
 public:
  uint64_t NowUs() const override { return nowUs_; }
  void WaitUntilUs(uint64_t us) override {
    if (us > nowUs_) nowUs_ = us;
  }
  uint32_t TickCount() override { return static_cast<uint32_t>(tickBase_ + nowUs_ / 1000); }
  void Sleep(uint32_t ms) override {
    sleeps_.push_back(ms);
    if (preciseDepth_ == 0) ++coarseSleeps_;
    nowUs_ += uint64_t{ms} * 1000;
    if (tickUs_ != 0 && (preciseDepth_ == 0 || !honourPrecise_))
      nowUs_ = (nowUs_ + tickUs_ - 1) / tickUs_ * tickUs_;
  }
  void BeginPreciseSleeps() override {
    ++preciseDepth_;
    ++preciseBegins_;
  }
  void EndPreciseSleeps() override {
    --preciseDepth_;
    ++preciseEnds_;
  }

  void AdvanceUs(uint64_t us) { nowUs_ += us; }
  void SetTickBase(uint32_t ms) { tickBase_ = ms; }
  // honourPrecise false: a program that never raises the resolution.
  void SetTimerTickUs(uint64_t us, bool honourPrecise = true) {
    tickUs_ = us;
    honourPrecise_ = honourPrecise;
  }
  const std::vector<uint32_t>& Sleeps() const { return sleeps_; }
  void ClearSleeps() {
    sleeps_.clear();
    coarseSleeps_ = 0;
    preciseBegins_ = preciseEnds_ = 0;
  }

  int PreciseDepth() const { return preciseDepth_; }
  int PreciseBegins() const { return preciseBegins_; }
  int PreciseEnds() const { return preciseEnds_; }
  int CoarseSleeps() const { return coarseSleeps_; }  // sleeps outside any bracket

 private:
  uint64_t nowUs_ = 0;
  uint32_t tickBase_ = 0;
  uint64_t tickUs_ = 0;
  bool honourPrecise_ = true;
  int preciseDepth_ = 0;
  int preciseBegins_ = 0;
  int preciseEnds_ = 0;
  int coarseSleeps_ = 0;
  std::vector<uint32_t> sleeps_;
};

}  // namespace sim
