#include "ReaderSession.h"

#include "ReaderOpen.h"

bool TSessionGate::Notify(uint32_t event) {
  const bool before = Present();
  switch (event) {
    case kWtsSessionLock:
      locked_ = true;
      break;
    case kWtsSessionUnlock:
      locked_ = false;
      break;
    case kWtsConsoleConnect:
      away_ = false;
      break;
    // A remote user of this session is not at the reader.
    case kWtsConsoleDisconnect:
    case kWtsRemoteConnect:
    case kWtsRemoteDisconnect:
      away_ = true;
      break;
    default:
      break;
  }
  return Present() != before;
}

TReaderSession::TReaderSession(Zxx12Api& zxx12, Zxd25Api& zxd25, MessagePoster& poster, Sleeper& sleeper,
                               ForegroundProbe* foreground, DevicePresence& presence)
    : zxx12_(zxx12),
      zxd25_(zxd25),
      poster_(poster),
      sleeper_(sleeper),
      foreground_(foreground),
      presence_(presence) {}

TReaderSession::~TReaderSession() { Stop(); }

bool TReaderSession::Start(uintptr_t hwnd) {
  hwnd_ = hwnd;
  ReaderLib = OpenFirstReader(zxx12_, zxd25_);
  const uint64_t since = sleeper_.NowMs();
  while (ReaderLib == 0 && presence_.AnyDevice() && sleeper_.NowMs() - since < kHeldWaitMs) {
    sleeper_.Sleep(kHeldRetryEveryMs);
    ReaderLib = OpenFirstReader(zxx12_, zxd25_);
  }
  if (ReaderLib == 0) return false;
  started_ = true;
  StartThread(true, false);
  return true;
}

void TReaderSession::StartThread(bool connected, bool cardsSeen) {
  thread_ = std::make_unique<TReadCardThread>(zxx12_, zxd25_, poster_, sleeper_);
  thread_->HWND = hwnd_;
  thread_->rnum = 0;
  thread_->JudgeCardsBy(foreground_);
  if (cardsSeen) thread_->TakeFirstCardsAsSeen();
  if (!connected) thread_->StartWithoutReader();
  if (runThreads) thread_->Resume();
}

void TReaderSession::SessionChanged(uint32_t event) {
  if (!gate_.Notify(event) || !started_) return;
  if (!gate_.Present()) {
    thread_.reset();  // stops it: at most the cycle under way
    CloseReaderOf(ReaderLib, zxx12_, zxd25_);
    paused_ = true;
    return;
  }
  paused_ = false;
  StartThread(ReopenFirstReader(ReaderLib, zxx12_, zxd25_), true);
}

void TReaderSession::Stop() {
  if (!started_) return;
  started_ = false;
  thread_.reset();
  if (!paused_) CloseReaderOf(ReaderLib, zxx12_, zxd25_);
  ReaderLib = 0;
  paused_ = false;
}
