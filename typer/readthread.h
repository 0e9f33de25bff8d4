#pragma once
// The card polling thread: asks the opened reader for a card about twenty times a
// second and tells the main window about every newly presented one.

#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "ReaderLibs.h"
#include "Settings.h"

// Posted to the main window: WPARAM the identifier length, LPARAM the card type.
constexpr uint32_t WM_CARDCODE = 0x040D;
// Posted to the main window when the reader was lost or is back again; the
// window asks the thread which (ReaderConnected).
constexpr uint32_t WM_READERSTATE = 0x040E;
// Posted to the main window when a new card could not be typed where the keys
// would go (Windows would drop them): the window tells the user.
constexpr uint32_t WM_CARDREFUSED = 0x040F;

// Which library serves the opened reader: 0 none, 1 ZXx12, 2 ZXD25. Set by the main
// window only while no polling thread runs, and by a thread that was started
// with none open once it finds the first reader.
extern uint8_t ReaderLib;

// Posts (never sends) a window message; false when it could not be posted.
class MessagePoster {
 public:
  virtual ~MessagePoster() = default;
  virtual bool Post(uintptr_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(uint32_t ms) = 0;
  // Milliseconds on a clock that moves with the sleeps (the steady clock here).
  virtual uint64_t NowMs();
};

// What becomes of keys typed now: they reach the window in front (Type), they
// would press a typer window's buttons (Hold: the card waits on the reader), or
// Windows would drop them without a word (Refuse: the card is not typed).
enum class KeysVerdict { Type, Hold, Refuse };

// What the platform found out about the window in front.
struct ForegroundFacts {
  bool screenSaver = false;      // a screen saver runs: its first key would end it
  bool window = false;           // there is a foreground window at all
  bool ours = false;             // it belongs to this process
  bool inputDesktopOurs = true;  // the desktop taking input is ours (not the lock screen or UAC's)
  bool integrityKnown = false;   // its process's integrity level could be read
  uint32_t integrity = 0;        // that level (a mandatory label's RID)
  uint32_t ownIntegrity = 0;     // ours
};

// Injected keys are dropped silently by a process of a higher integrity level
// and on another desktop; a level that cannot be read counts as higher. With
// no window in front, or ours, or a screen saver running, the card waits.
KeysVerdict JudgeForeground(const ForegroundFacts& facts);

class ForegroundProbe {
 public:
  virtual ~ForegroundProbe() = default;
  virtual KeysVerdict Verdict() = 0;
};

// Codes handed from the polling thread to the main window, each with its
// length, in the order their messages were posted: a second card read before
// the first message is handled cannot lend its bytes to the first.
class TCardMailbox {
 public:
  struct Card {
    int64_t code;
    int32_t length;
  };
  // Messages that were never handled (a window gone) must not grow it forever.
  static constexpr size_t kMaxWaiting = 64;

  // False when the mailbox is full: the card is refused, the cards waiting
  // keep their messages. On success, ticket names the card for TakeBack.
  bool Put(Card card, uint64_t* ticket = nullptr);
  // Removes a card whose message could not be posted; false if it is gone.
  bool TakeBack(uint64_t ticket);
  // The oldest card not taken yet; false when none is waiting.
  bool Take(Card& card);

 private:
  struct Waiting {
    Card card;
    uint64_t ticket;
  };
  std::mutex lock_;
  std::deque<Waiting> cards_;
  uint64_t nextTicket_ = 0;
};

class TReadCardThread {
 public:
  TReadCardThread(Zxx12Api& zxx12, Zxd25Api& zxd25, MessagePoster& poster, Sleeper& sleeper);
  // Stops the thread and waits for it.
  ~TReadCardThread();
  TReadCardThread(const TReadCardThread&) = delete;
  TReadCardThread& operator=(const TReadCardThread&) = delete;

  int16_t rnum = 0;
  uintptr_t HWND = 0;
  // The code of the card read last, first identifier byte lowest; written whole.
  std::atomic<int64_t> CardCode{0};
  // Every reported code with its length, one per WM_CARDCODE posted.
  TCardMailbox Cards;

  // False from the moment a lost reader was closed until one is open again.
  bool ReaderConnected() const { return connected_.load(); }

  // Asked before a new card is reported. Hold: the card is neither reported
  // nor beeped, and waits on the reader until the user is back in another
  // window. Refuse: it is taken as seen, neither typed nor beeped, and the
  // window is told (WM_CARDREFUSED). Set before Resume.
  void JudgeCardsBy(ForegroundProbe* probe) { foreground_ = probe; }
  // Cards already on the reader when the thread starts count as seen: a card
  // left lying there while the PC was locked is not typed after the unlock.
  // Set before Resume.
  void TakeFirstCardsAsSeen() { firstCycle_ = true; }
  // The reader could not be opened (another session still has it): it is
  // looked for as after a device change, at once and then every second for
  // a while. Set before Resume.
  void StartWithoutReader() {
    connected_.store(false);
    deviceChanged_.store(true);
  }
  // A reported card that was not typed after all: while it is still the card
  // reported last, the next cycle forgets it, so it is reported again.
  void Unreport(int64_t code);
  // A card was dropped after all (the main window could not type it): the
  // reader gives its dropped-card signal, when beeps are on, at the next
  // cycle (any thread may call it).
  void SignalDropped() { dropSignal_.store(true); }

  // Created suspended: Resume starts Execute on the thread.
  void Resume();
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // Waits until Execute has returned.
  void WaitFor();

  // Runs cycles until terminated; the flag is looked at before each cycle.
  void Execute();
  // One cycle, with the pause after it. Without a reader: now and then a new
  // attempt to open one, and the pause.
  void RunCycle();

  // Windows reports that devices came or went (any thread may call it).
  void DeviceChanged() { deviceChanged_.store(true); }

  // A run of ZX-D25 link failures at least this long means the reader is gone.
  static constexpr uint64_t kLostAfterMs = 1000;
  // Every listing opens each USB-serial device of the bridge's kind that no
  // one holds, other programs' devices too: a lost reader is looked for this
  // seldom unless Windows reports a device change,
  static constexpr uint64_t kReopenEveryMs = 5000;
  // and after a report at once and then this often for a while, as the
  // driver may not be ready the instant the device appears.
  static constexpr uint64_t kRetryAfterChangeMs = 1000;
  static constexpr uint64_t kTryAfterChangeMs = 5000;

  // The reader's signals (beep and blink): one short one for a card read,
  // three for a card that was not typed. ZX-x12 readers have one signal
  // only: a dropped card gives it twice, in two cycles in a row.
  static constexpr uint8_t kCardSignal[3] = {1, 1, 10};
  static constexpr uint8_t kDroppedSignal[3] = {3, 1, 10};

 private:
  // False for a length below 1: no card after all (a miss).
  bool Report(int length, int maxLength, uint32_t type, const uint8_t* bytes);
  void CycleZxx12(const TyperSettings& s);
  void CycleZxd25(const TyperSettings& s);
  bool ReadMifareBlock(uint8_t* uid, uint8_t* block);
  bool ReadIdentifier(uint16_t (Zxd25Api::*read)(uint16_t*, uint8_t*), uint8_t fieldMode, uint32_t type);
  // Every library result passes here: it tells a reader that answers from one that is gone.
  uint16_t Link(uint16_t result);
  void LoseReader();
  void TryReopen();

  Zxx12Api& zxx12_;
  Zxd25Api& zxd25_;
  MessagePoster& poster_;
  Sleeper& sleeper_;
  std::atomic<bool> terminated_{false};
  std::thread thread_;

  // The code reported last; 0 while no card is held. Touched by the polling thread alone.
  int64_t LastCode = 0;
  bool reported_ = false;
  bool gotCard_ = false;

  ForegroundProbe* foreground_ = nullptr;
  bool firstCycle_ = false;
  std::atomic<bool> unreport_{false};
  std::atomic<bool> dropSignal_{false};
  bool refused_ = false;        // this cycle refused a card
  int zxx12DropBeepsLeft_ = 0;  // the second beep of a ZX-x12 reader's dropped-card signal
  std::atomic<int64_t> unreportCode_{0};

  std::atomic<bool> connected_{true};
  // Start of the current run of link failures; failing_ false: the last call was answered.
  bool failing_ = false;
  uint64_t failingSinceMs_ = 0;
  uint64_t lastAttemptMs_ = 0;
  std::atomic<bool> deviceChanged_{false};
  bool changeSeen_ = false;
  uint64_t changeMs_ = 0;  // when the thread last saw a report
};

#ifdef _WIN32
// PostMessageW and Sleep.
MessagePoster& WindowPoster();
Sleeper& SystemSleeper();
// The foreground window's process, integrity level and desktop.
ForegroundProbe& SystemForeground();
#endif
