#pragma once
// The window the user was working in before turning to the typer: the last
// foreground window that is neither one of ours nor the taskbar's (a click on
// the tray icon makes the taskbar the foreground window). A typer dialog
// hands the activation back to it when it closes, so that the next card is
// typed where the user was typing.

#include <windows.h>

class TUserWindowTracker {
 public:
  // Follows the foreground window from now on.
  TUserWindowTracker();
  ~TUserWindowTracker();
  TUserWindowTracker(const TUserWindowTracker&) = delete;
  TUserWindowTracker& operator=(const TUserWindowTracker&) = delete;

  // Takes note of h if it can take keystrokes: not ours, not the taskbar's,
  // not cloaked, no tool window, not one that never activates.
  void Note(HWND h);
  // The window noted last if it is still there, shown and not cloaked; else none.
  HWND Last() const;
  // A window of this program, or the taskbar's (none counts as ours too).
  static bool OursOrTaskbar(HWND h);

 private:
  static void CALLBACK ForegroundChanged(HWINEVENTHOOK hook, DWORD event, HWND h, LONG object, LONG child,
                                         DWORD thread, DWORD time);
  HWINEVENTHOOK hook_ = nullptr;
  HWND last_ = nullptr;
};
