#include "ReaderSession.h"

#include "ReaderOpen.h"

namespace {

constexpr int32_t kSessionStateLock = 0;
constexpr int32_t kSessionStateUnlock = 1;

}  // namespace

bool LockedFromSessionFlags(int32_t flags, bool windows7) {
  if (flags != kSessionStateLock && flags != kSessionStateUnlock) return false;
  return (flags == kSessionStateLock) != windows7;
}

bool UserAtSession(const SessionFacts& f) { return !f.known || (f.atConsole && !f.remote && !f.locked); }

void TSessionNotes::Start() {
  started_ = true;
  registered_ = registrar_.Register();
  if (!registered_) registrar_.WaitForServices();
}

bool TSessionNotes::OnServicesReady() {
  if (!started_ || registered_) return false;
  registered_ = registrar_.Register();
  if (!registered_) registrar_.WaitForServices();
  return registered_;
}

void TSessionNotes::Stop() {
  if (registered_) registrar_.Unregister();
  registered_ = false;
  started_ = false;
}

TReaderSession::TReaderSession(Zxx12Api& zxx12, Zxd25Api& zxd25, MessagePoster& poster, Sleeper& sleeper,
                               ForegroundProbe* foreground, DevicePresence& presence,
                               SessionProbe& sessionProbe)
    : zxx12_(zxx12),
      zxd25_(zxd25),
      poster_(poster),
      sleeper_(sleeper),
      foreground_(foreground),
      presence_(presence),
      sessionProbe_(sessionProbe) {}

TReaderSession::~TReaderSession() { Stop(); }

bool TReaderSession::Start(uintptr_t hwnd) {
  hwnd_ = hwnd;
  // The PC's reader is not for a remote user, nor for a locked session: it
  // is opened once the user is back at this session.
  if (!UserAtSession(sessionProbe_.Read())) {
    ReaderLib = 0;
    started_ = true;
    paused_ = true;
    return true;
  }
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

void TReaderSession::SessionChanged() {
  if (!started_) return;
  const bool present = UserAtSession(sessionProbe_.Read());
  if (present == !paused_) return;
  if (!present) {
    thread_.reset();  // stops it: at most the cycle under way
    CloseReaderOf(ReaderLib, zxx12_, zxd25_);
    paused_ = true;
    return;
  }
  paused_ = false;
  // Never opened (started while away): the first reader of either library.
  const bool connected = ReaderLib == 0 ? (ReaderLib = OpenFirstReader(zxx12_, zxd25_)) != 0
                                        : ReopenFirstReader(ReaderLib, zxx12_, zxd25_);
  StartThread(connected, true);
}

void TReaderSession::Stop() {
  if (!started_) return;
  started_ = false;
  thread_.reset();
  if (!paused_) CloseReaderOf(ReaderLib, zxx12_, zxd25_);
  ReaderLib = 0;
  paused_ = false;
}
