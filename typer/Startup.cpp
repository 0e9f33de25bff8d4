#include "Startup.h"

bool PrepareTyperProcess(TyperProcess& process) {
  if (!process.FirstCopy()) {
    for (unsigned waited = 0;; waited += kFirstCopyLookEveryMs) {
      if (process.WakeFirstCopy()) return false;
      if (waited >= kFirstCopyWaitMs) break;
      process.Sleep(kFirstCopyLookEveryMs);
    }
  }
  process.KeepTimerResolution();
  return true;
}
