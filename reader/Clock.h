#pragma once
// Millisecond tick counter and sleep, as the exchange timing needs them.
// Windows uses GetTickCount and Sleep; tests run on a virtual clock.

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t ms) = 0;

  // An exchange sleeps 1 and 2 ms at a time; on a stock Windows timer tick
  // (about 15.6 ms) each such sleep would last a whole tick. Between these
  // calls sleeps last what they say. Calls come in balanced pairs.
  virtual void BeginPreciseSleeps() {}
  virtual void EndPreciseSleeps() {}
};

// Precise sleeps for one scope, released on every way out of it.
class PreciseSleeps {
 public:
  explicit PreciseSleeps(Clock& clock) : clock_(clock) { clock_.BeginPreciseSleeps(); }
  ~PreciseSleeps() { clock_.EndPreciseSleeps(); }
  PreciseSleeps(const PreciseSleeps&) = delete;
  PreciseSleeps& operator=(const PreciseSleeps&) = delete;

 private:
  Clock& clock_;
};
