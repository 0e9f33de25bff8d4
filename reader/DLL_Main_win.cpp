// Library entry: the process-wide state exists before any export can be
// called, over the installed driver and the system tick counter. Loading
// touches no device; unloading closes nothing (the host closes its reader).
#include <windows.h>
// mmsystem.h needs the types windows.h declares: a block of its own keeps
// the include order when the includes are sorted.
#include <mmsystem.h>

#include "D2xxApi.h"
#include "ReaderLibrary.h"

namespace {

class SystemClock final : public Clock {
 public:
  uint32_t TickCount() override { return GetTickCount(); }
  void Sleep(uint32_t ms) override { ::Sleep(ms); }
  // 1 ms for the length of an exchange only: a raised resolution costs the
  // whole system power, so it is never left on between calls.
  void BeginPreciseSleeps() override { timeBeginPeriod(1); }
  void EndPreciseSleeps() override { timeEndPeriod(1); }
};

SystemClock g_clock;
ReaderLibrary g_library(SystemD2xx(), g_clock);

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    DisableThreadLibraryCalls(instance);
    InstallReaderLibrary(&g_library);
  }
  return TRUE;
}
