#pragma once
// The reader and its polling thread over the program's life: opened at start,
// waiting a little for a reader another session still holds; let go while the
// user is away from this session (locked, switched away, connected remotely),
// so that another session can use it; taken up again on return.

#include <cstdint>
#include <memory>

#include "ReaderLibs.h"
#include "readthread.h"

// What Windows says of this session when asked: read afresh at start and on
// every session notification, whoever sent it (another program can post one).
struct SessionFacts {
  bool known = false;     // nothing could be read: taken for a user at the PC
  bool atConsole = true;  // the PC's own screen and keyboard show this session
  bool remote = false;    // a remote client is connected to it
  bool locked = false;
};

class SessionProbe {
 public:
  virtual ~SessionProbe() = default;
  virtual SessionFacts Read() = 0;
};

// The lock flag of the session's extended information (WTSINFOEX_LEVEL1's
// SessionFlags): 0 locked, 1 unlocked, anything else unknown (not locked).
// Windows 7 and Server 2008 R2 report the two the wrong way round (the
// structure's own page says so).
bool LockedFromSessionFlags(int32_t flags, bool windows7);

// Whether the user at this PC's keyboard and reader is at this session's desktop.
bool UserAtSession(const SessionFacts& facts);

// The session notifications, asked for until Windows takes the request: at
// logon it may refuse it until the services it needs have started.
class SessionRegistrar {
 public:
  virtual ~SessionRegistrar() = default;
  virtual bool Register() = 0;
  virtual void Unregister() = 0;
  // Arranges for OnServicesReady to be called later (the services' ready
  // event, or a timer).
  virtual void WaitForServices() = 0;
};

class TSessionNotes {
 public:
  explicit TSessionNotes(SessionRegistrar& registrar) : registrar_(registrar) {}
  void Start();
  // True when the notifications were taken now: what was missed meanwhile
  // is read from the session's state.
  bool OnServicesReady();
  void Stop();
  bool Registered() const { return registered_; }

 private:
  SessionRegistrar& registrar_;
  bool registered_ = false;
  bool started_ = false;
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
                 ForegroundProbe* foreground, DevicePresence& presence, SessionProbe& sessionProbe);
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
  // no reader could be opened. Started while the user is away (a remote
  // session, a locked one), it opens nothing and waits paused.
  bool Start(uintptr_t hwnd);
  // Something may have changed about the session: its state is read again.
  // Polling stops and the reader is closed while the user is away; on return
  // it is opened again, and a card lying on it then counts as seen. A reader
  // not free again yet is looked for as a lost one is.
  void SessionChanged();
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
  SessionProbe& sessionProbe_;
  std::unique_ptr<TReadCardThread> thread_;
  uintptr_t hwnd_ = 0;
  bool started_ = false;
  bool paused_ = false;
};
