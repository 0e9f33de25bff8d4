#pragma once
// What the typer settles with Windows before its first window.

// Each platform call, behind a seam.
class TyperProcess {
 public:
  virtual ~TyperProcess() = default;
  // True for the session's first copy (it now holds the session's name).
  virtual bool FirstCopy() = 0;
  // Finds the main window of a running copy, a process that runs this
  // program's own image, lets it come to the front and asks it to show its
  // settings. False when there is no such window.
  virtual bool WakeFirstCopy() = 0;
  // From Windows 11 on, a process whose windows are all hidden, as ours are,
  // may not get the timer resolution it asks for: the polling cycle would
  // stretch. False where Windows has no such setting (before Windows 10).
  virtual bool KeepTimerResolution() = 0;
  virtual void Sleep(unsigned ms) = 0;
};

// The session's name held, the first copy's window may still be on its way
// (both started at logon): it is looked for this often, for this long.
inline constexpr unsigned kFirstCopyLookEveryMs = 100;
inline constexpr unsigned kFirstCopyWaitMs = 3000;

// False when this copy is to end at once: another copy runs in this session,
// and was asked to show itself instead (the user started the typer again,
// not finding its icon in the tray's overflow). A name held by a process
// that shows no window of the typer's (another program squatting on it)
// does not keep the typer from starting.
bool PrepareTyperProcess(TyperProcess& process);
