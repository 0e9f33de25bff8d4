#pragma once
// Millisecond tick counter and sleep, as the exchange timing needs them.
// Windows uses GetTickCount and Sleep; tests run on a virtual clock.

#include <cstdint>

class Clock {
 public:
  virtual ~Clock() = default;
  virtual uint32_t TickCount() = 0;
  virtual void Sleep(uint32_t ms) = 0;
};
