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

// Which library serves the opened reader: 0 none, 1 ZXx12, 2 ZXD25. Set by the main
// window only while no polling thread runs.
extern uint8_t ReaderLib;

// Posts (never sends) a window message.
class MessagePoster {
 public:
  virtual ~MessagePoster() = default;
  virtual void Post(uintptr_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) = 0;
};

class Sleeper {
 public:
  virtual ~Sleeper() = default;
  virtual void Sleep(uint32_t ms) = 0;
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
  void Put(Card card);
  // The oldest card not taken yet; false when none is waiting.
  bool Take(Card& card);

 private:
  // Messages that were never handled (a window gone) must not grow it forever.
  static constexpr size_t kMaxWaiting = 64;
  std::mutex lock_;
  std::deque<Card> cards_;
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

  // Created suspended: Resume starts Execute on the thread.
  void Resume();
  void Terminate() { terminated_.store(true); }
  bool Terminated() const { return terminated_.load(); }
  // Waits until Execute has returned.
  void WaitFor();

  // Runs cycles until terminated; the flag is looked at before each cycle.
  void Execute();
  // One cycle, with the pause after it.
  void RunCycle();

 private:
  // False for a length below 1: no card after all (a miss).
  bool Report(int length, int maxLength, uint32_t type, const uint8_t* bytes);
  void CycleZxx12(const TyperSettings& s);
  void CycleZxd25(const TyperSettings& s);
  bool ReadMifareBlock(uint8_t* uid, uint8_t* block);
  bool ReadIdentifier(uint16_t (Zxd25Api::*read)(uint16_t*, uint8_t*), uint8_t fieldMode, uint32_t type);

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
};

#ifdef _WIN32
// PostMessageW and Sleep.
MessagePoster& WindowPoster();
Sleeper& SystemSleeper();
#endif
