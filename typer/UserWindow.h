#pragma once
// Which foreground window counts as the one the user was typing in, from what
// is known of it (UserWindow_win.cpp asks Windows).

struct WindowFacts {
  bool exists = false;
  bool ours = false;     // a window of the typer itself
  bool taskbar = false;  // the taskbar or the notification area
  bool visible = false;
  // Shown to Windows but not on screen: a closed flyout (volume, network,
  // clock, Start), a window on another virtual desktop.
  bool cloaked = false;
  bool toolWindow = false;  // a floating palette, a flyout
  bool noActivate = false;  // never takes the activation by itself
};

// A foreground window worth remembering as where the user was: one that can
// take keystrokes. Any other leaves the one remembered before in place.
bool TakesKeystrokes(const WindowFacts& w);

// The remembered window can still take the activation back: it is there, on
// screen and on this desktop.
bool CanTakeActivationBack(const WindowFacts& w);
