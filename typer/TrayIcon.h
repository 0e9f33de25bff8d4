#pragma once
// The tray icon's life against a shell that may not be there yet (Explorer
// still starting at logon) or that restarts and forgets it.

// The shell's side: each call says whether the shell took it.
class TrayShell {
 public:
  virtual ~TrayShell() = default;
  virtual bool Add() = 0;
  virtual bool Modify() = 0;
  virtual bool Delete() = 0;
  // A timer that calls OnRetryTimer until stopped.
  virtual void StartRetryTimer() = 0;
  virtual void StopRetryTimer() = 0;
};

class TTrayIcon {
 public:
  explicit TTrayIcon(TrayShell& shell) : shell_(shell) {}

  // Every this many milliseconds a failed add is tried again.
  static constexpr unsigned kRetryMs = 2000;

  // Adds the icon; a refused add is tried again on the timer until it is taken.
  void Show();
  // The tip or icon changed; an icon not added yet gets it when it is.
  void Update();
  void Hide();
  void OnRetryTimer();
  // A restarted taskbar has forgotten the icon.
  void OnTaskbarCreated();
  bool Shown() const { return shown_; }

 private:
  void TryAdd();

  TrayShell& shell_;
  bool wanted_ = false;
  bool shown_ = false;
  bool retrying_ = false;
};
