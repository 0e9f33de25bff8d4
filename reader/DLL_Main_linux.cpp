// Library entry on Linux: as on Windows, the process-wide state exists before
// any export can be called (before dlopen returns, or before main for a
// program linked against the library), over the installed driver and the
// system's monotonic clock. Loading touches no device and no driver.
#include <time.h>

#include <cerrno>

#include "D2xxApi.h"
#include "ReaderLibrary.h"

namespace {

// CLOCK_MONOTONIC: the exchange measures reply timeouts with these ticks, and
// a wall clock set back or forward (NTP, an operator) must not stretch or cut
// them. nanosleep sleeps to the millisecond on a stock kernel, so the
// precise-sleep brackets need nothing here.
class SystemClock final : public Clock {
 public:
  uint32_t TickCount() override {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(static_cast<uint64_t>(now.tv_sec) * 1000u +
                                 static_cast<uint64_t>(now.tv_nsec) / 1000000u);
  }
  void Sleep(uint32_t ms) override {
    timespec left{static_cast<time_t>(ms / 1000u), static_cast<long>(ms % 1000u) * 1000000L};
    // A signal meant for the host ends nanosleep early; sleep the rest.
    while (nanosleep(&left, &left) == -1 && errno == EINTR) {
    }
  }
};

SystemClock g_clock;
ReaderLibrary g_library(SystemD2xx(), g_clock);

// Declared after the library object, so initialised after it.
struct Installer {
  Installer() { InstallReaderLibrary(&g_library); }
} g_installer;

}  // namespace
