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

// What the icon says.
enum class TrayTip {
  Normal,        // the program's name
  NoReader,      // the reader is unplugged
  CardNotTyped,  // the last card read was not typed
};
struct TrayLook {
  bool warning;  // the icon with the warning mark
  TrayTip tip;
  bool operator==(const TrayLook&) const = default;
};
// A dropped card marks the icon until a card is typed again; with the reader
// unplugged the tip says that first (no card can come meanwhile).
TrayLook TrayLookFor(bool readerConnected, bool cardDropped);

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
  // A restarted taskbar has forgotten the icon; whatever else the program
  // is doing (paused while the session is locked), it is added again.
  void OnTaskbarCreated();
  bool Shown() const { return shown_; }

  // A card was not typed: the icon says so until the next card is typed.
  void CardDropped();
  void CardTyped();
  bool LastCardDropped() const { return dropped_; }

 private:
  void TryAdd();

  TrayShell& shell_;
  bool wanted_ = false;
  bool shown_ = false;
  bool retrying_ = false;
  bool dropped_ = false;
};
