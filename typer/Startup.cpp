#include "Startup.h"

bool PrepareTyperProcess(TyperProcess& process) {
  if (!process.FirstCopy()) {
    process.WakeFirstCopy();
    return false;
  }
  process.KeepTimerResolution();
  return true;
}
