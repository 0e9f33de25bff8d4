#pragma once
// What the typer settles with Windows before its first window.

// Each platform call, behind a seam.
class TyperProcess {
 public:
  virtual ~TyperProcess() = default;
  // True for the session's first copy (it now holds the session's name).
  virtual bool FirstCopy() = 0;
  // Lets the first copy come to the front and asks it to show its settings.
  virtual void WakeFirstCopy() = 0;
  // From Windows 11 on, a process whose windows are all hidden, as ours are,
  // may not get the timer resolution it asks for: the polling cycle would
  // stretch. False where Windows has no such setting (before Windows 10).
  virtual bool KeepTimerResolution() = 0;
};

// False when this copy is to end at once: another copy runs in this session,
// and was asked to show itself instead (the user started the typer again,
// not finding its icon in the tray's overflow).
bool PrepareTyperProcess(TyperProcess& process);
