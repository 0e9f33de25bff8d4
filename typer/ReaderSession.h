#pragma once
// The reader and its polling thread over the program's life: opened at start,
// waiting a little for a reader another session still holds; let go while the
// user is away from this session (locked, switched away, connected remotely),
// so that another session can use it; taken up again on return.

#include <cstdint>
#include <memory>

#include "ReaderLibs.h"
#include "readthread.h"

// Session notifications, as Windows numbers them (WM_WTSSESSION_CHANGE's wParam).
constexpr uint32_t kWtsConsoleConnect = 1;
constexpr uint32_t kWtsConsoleDisconnect = 2;
constexpr uint32_t kWtsRemoteConnect = 3;
constexpr uint32_t kWtsRemoteDisconnect = 4;
constexpr uint32_t kWtsSessionLock = 7;
constexpr uint32_t kWtsSessionUnlock = 8;

// Whether the user at this PC's keyboard and reader is at this session's desktop.
class TSessionGate {
 public:
  // True when the notification changes that.
  bool Notify(uint32_t event);
  bool Present() const { return !locked_ && !away_; }

 private:
  bool locked_ = false;
  bool away_ = false;  // the console shows another session, or ours is remote
};

// Whether any device of the reader's bridge kind is attached, held by another
// process or not: a listing of readers shows only the ones it could open.
class DevicePresence {
 public:
  virtual ~DevicePresence() = default;
  virtual bool AnyDevice() = 0;
};

class TReaderSession {
 public:
  TReaderSession(Zxx12Api& zxx12, Zxd25Api& zxd25, MessagePoster& poster, Sleeper& sleeper,
                 ForegroundProbe* foreground, DevicePresence& presence);
  // Stop.
  ~TReaderSession();
  TReaderSession(const TReaderSession&) = delete;
  TReaderSession& operator=(const TReaderSession&) = delete;

  // After a switch of users, the other session's typer lets go of the reader
  // when Windows tells it, which may be a moment after this one starts at
  // logon: while a device is attached but no reader opens, the open is tried
  // again this often, for this long.
  static constexpr uint32_t kHeldRetryEveryMs = 250;
  static constexpr uint64_t kHeldWaitMs = 5000;

  // Opens the first reader and starts polling for the window hwnd. False when
  // no reader could be opened.
  bool Start(uintptr_t hwnd);
  // A session notification: polling stops and the reader is closed while the
  // user is away; on return it is opened again, and a card lying on it then
  // counts as seen. A reader not free again yet is looked for as a lost one is.
  void SessionChanged(uint32_t event);
  // Polling stopped and the reader closed, for good.
  void Stop();

  // Off: no thread of its own runs the cycles; the caller does (tests).
  bool runThreads = true;

  // The polling thread; none while paused or stopped.
  TReadCardThread* Thread() const { return thread_.get(); }
  bool Paused() const { return paused_; }

 private:
  void StartThread(bool connected, bool cardsSeen);

  Zxx12Api& zxx12_;
  Zxd25Api& zxd25_;
  MessagePoster& poster_;
  Sleeper& sleeper_;
  ForegroundProbe* foreground_;
  DevicePresence& presence_;
  TSessionGate gate_;
  std::unique_ptr<TReadCardThread> thread_;
  uintptr_t hwnd_ = 0;
  bool started_ = false;
  bool paused_ = false;
};
