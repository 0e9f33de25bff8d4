#include "readthread.h"

#include <algorithm>
#include <chrono>

#include "ReaderOpen.h"

uint8_t ReaderLib = 0;

namespace {

constexpr uint32_t kCycleMs = 50;

constexpr uint32_t kTypeEm = 1;
constexpr uint32_t kTypeHid = 2;
constexpr uint32_t kTypeA = 7;
constexpr uint32_t kTypeICode = 8;

constexpr uint8_t kFieldOff = 0;  // before the low-frequency reads
constexpr uint8_t kFieldA = 2;    // before Type A and I-Code

constexpr uint8_t kAuthKeyA = 0x0A;

bool IsBankCardType(uint16_t type, uint8_t mchipMode) {
  return (type >= 243 && type <= 246) || (mchipMode == 7 && type == kTypeA);
}

// No reply, a request not written, a reader not open: nothing answered at all.
// Anything else (a card, no card, a status byte) came from a reader.
bool IsLinkFailure(uint16_t result) { return result == 160 || result == 165 || result == 166; }

}  // namespace

KeysVerdict JudgeForeground(const ForegroundFacts& f) {
  // Its first key ends it and the rest of the number is lost: the card waits
  // until the user is back.
  if (f.screenSaver) return KeysVerdict::Hold;
  if (!f.inputDesktopOurs) return KeysVerdict::Refuse;
  // No window in front is a moment of an activation changing hands (a
  // dialog closing): the card waits for the window that comes next.
  if (!f.window || f.ours) return KeysVerdict::Hold;
  if (!f.integrityKnown || f.integrity > f.ownIntegrity) return KeysVerdict::Refuse;
  return KeysVerdict::Type;
}

uint64_t Sleeper::NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

TReadCardThread::TReadCardThread(Zxx12Api& zxx12, Zxd25Api& zxd25, MessagePoster& poster, Sleeper& sleeper)
    : zxx12_(zxx12), zxd25_(zxd25), poster_(poster), sleeper_(sleeper) {}

TReadCardThread::~TReadCardThread() {
  Terminate();
  WaitFor();
}

void TReadCardThread::Resume() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(); });
}

void TReadCardThread::WaitFor() {
  if (thread_.joinable()) thread_.join();
}

void TReadCardThread::Execute() {
  while (!Terminated()) RunCycle();
}

void TReadCardThread::RunCycle() {
  // Kept while the reader is still in use: an unplug and replug reported
  // before the loss is noticed still counts.
  if (deviceChanged_.exchange(false)) {
    changeSeen_ = true;
    changeMs_ = sleeper_.NowMs();
  }
  if (!connected_.load()) {
    TryReopen();
    if (!connected_.load()) {
      sleeper_.Sleep(kCycleMs);
      return;
    }
  }
  if (unreport_.exchange(false) && LastCode == unreportCode_.load()) LastCode = 0;
  // A change made in the settings dialog takes effect from the next cycle.
  const TyperSettings s = CurrentSettings();
  reported_ = false;
  refused_ = false;
  gotCard_ = false;
  if (ReaderLib == 1) {
    CycleZxx12(s);
  } else if (ReaderLib == 2) {
    CycleZxd25(s);
  }
  // A cycle without a card ends the presentation: the next card is new, even the same one.
  if (!gotCard_) LastCode = 0;
  firstCycle_ = false;
  if (s.BEEP_ON_CARD && reported_) {
    if (ReaderLib == 1) {
      zxx12_.BeepBlink(rnum);
    } else if (ReaderLib == 2) {
      Link(zxd25_.BeepBlink(kCardSignal[0], kCardSignal[1], kCardSignal[2]));
    }
  }
  // A card not typed sounds unlike a typed one: a notification that says so
  // may be hidden (do not disturb, notifications off, the lock screen).
  const bool dropped = dropSignal_.exchange(false) || refused_;
  if (s.BEEP_ON_CARD && (dropped || zxx12DropBeepsLeft_ > 0)) {
    if (ReaderLib == 1) {
      zxx12_.BeepBlink(rnum);
      zxx12DropBeepsLeft_ = dropped ? 1 : zxx12DropBeepsLeft_ - 1;
    } else if (ReaderLib == 2 && dropped) {
      Link(zxd25_.BeepBlink(kDroppedSignal[0], kDroppedSignal[1], kDroppedSignal[2]));
    }
  }
  if (failing_ && sleeper_.NowMs() - failingSinceMs_ >= kLostAfterMs) LoseReader();
  sleeper_.Sleep(kCycleMs);
}

uint16_t TReadCardThread::Link(uint16_t result) {
  if (!IsLinkFailure(result)) {
    failing_ = false;
  } else if (!failing_) {
    failing_ = true;
    failingSinceMs_ = sleeper_.NowMs();
  }
  return result;
}

// The reader stopped answering for good (unplugged): close it so that the
// driver lets go of it, and say so; a card held then is new once it is back.
void TReadCardThread::LoseReader() {
  CloseReaderOf(ReaderLib, zxx12_, zxd25_);
  failing_ = false;
  LastCode = 0;
  lastAttemptMs_ = sleeper_.NowMs();
  connected_.store(false);
  poster_.Post(HWND, WM_READERSTATE, 0, 0);
}

// The first reader of the same library, listed afresh: seldom, unless a
// device change was reported a short while ago.
void TReadCardThread::TryReopen() {
  const uint64_t now = sleeper_.NowMs();
  const bool afterChange = changeSeen_ && now - changeMs_ <= kTryAfterChangeMs;
  const bool firstAfterChange = afterChange && lastAttemptMs_ < changeMs_;
  if (!firstAfterChange && now - lastAttemptMs_ < (afterChange ? kRetryAfterChangeMs : kReopenEveryMs))
    return;
  lastAttemptMs_ = now;
  // Started with none open: the first reader of either library, as at start.
  if (ReaderLib == 0) {
    ReaderLib = OpenFirstReader(zxx12_, zxd25_);
    if (ReaderLib == 0) return;
  } else if (!ReopenFirstReader(ReaderLib, zxx12_, zxd25_)) {
    return;
  }
  connected_.store(true);
  poster_.Post(HWND, WM_READERSTATE, 1, 0);
}

void TReadCardThread::Unreport(int64_t code) {
  unreportCode_.store(code);
  unreport_.store(true);
}

bool TCardMailbox::Put(Card card, uint64_t* ticket) {
  std::lock_guard<std::mutex> guard(lock_);
  if (cards_.size() >= kMaxWaiting) return false;
  cards_.push_back({card, nextTicket_});
  if (ticket) *ticket = nextTicket_;
  ++nextTicket_;
  return true;
}

bool TCardMailbox::TakeBack(uint64_t ticket) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = std::find_if(cards_.begin(), cards_.end(), [&](const Waiting& w) { return w.ticket == ticket; });
  if (it == cards_.end()) return false;
  cards_.erase(it);
  return true;
}

bool TCardMailbox::Take(Card& card) {
  std::lock_guard<std::mutex> guard(lock_);
  if (cards_.empty()) return false;
  card = cards_.front().card;
  cards_.pop_front();
  return true;
}

bool TReadCardThread::Report(int length, int maxLength, uint32_t type, const uint8_t* bytes) {
  // A library that says "card" with no identifier bytes has read nothing.
  if (length < 1) return false;
  length = std::min(length, maxLength);
  int64_t code = 0;
  for (int i = 0; i < length; ++i) code |= static_cast<int64_t>(bytes[i]) << (8 * i);
  CardCode.store(code);
  gotCard_ = true;
  if (firstCycle_) LastCode = code;
  if (code != LastCode) {
    // A window of ours in front would take the keys (a dialog's default
    // button, the menu's items): the card waits unreported. Where Windows
    // would drop them, the card is seen and not typed, ever: typed later it
    // would land wherever the user happens to be then.
    const KeysVerdict verdict = foreground_ ? foreground_->Verdict() : KeysVerdict::Type;
    if (verdict == KeysVerdict::Hold) return true;
    if (verdict == KeysVerdict::Refuse) {
      LastCode = code;
      refused_ = true;
      poster_.Post(HWND, WM_CARDREFUSED, 0, 0);
      return true;
    }
    // A card that cannot be handed over now (the mailbox full, the post
    // refused) is not reported: a later cycle that still reads it tries again.
    uint64_t ticket = 0;
    if (!Cards.Put({code, length}, &ticket)) return true;
    if (!poster_.Post(HWND, WM_CARDCODE, static_cast<uintptr_t>(length), static_cast<intptr_t>(type))) {
      Cards.TakeBack(ticket);
      return true;
    }
    LastCode = code;
    reported_ = true;
  }
  return true;
}

// The maker's library has result codes of its own: an ordinary answer may
// share a number with our link codes, so a ZX-x12 reader is never taken for
// lost (an unplugged one makes every cycle a miss).
void TReadCardThread::CycleZxx12(const TyperSettings& s) {
  uint16_t type = 0;
  uint8_t buffer[16] = {};
  int16_t length = 0;
  if (s.MCHIP_MODE == 3 || s.MCHIP_MODE == 7) {
    if (zxx12_.ReadBankCardEx(rnum, &type, buffer, &length) == 0 && IsBankCardType(type, s.MCHIP_MODE)) {
      Report(length, 8, type, buffer);
    }
  } else if (s.MIFARE_SECUR) {
    if (zxx12_.ReadMifareSecur(rnum, &type, buffer, &length) == 0) Report(length, 4, type, buffer);
  } else {
    if (zxx12_.ReadCardNumberRaw(rnum, &type, buffer, &length) == 0) Report(length, 8, type, buffer);
  }
}

bool TReadCardThread::ReadMifareBlock(uint8_t* uid, uint8_t* block) {
  uint8_t b0 = 0, sector = 0, b2 = 0, b3 = 0;
  if (Link(zxd25_.GetReaderSeproData(&b0, &sector, &b2, &b3)) != 0) return false;
  uint8_t uidLength = 0;
  uint8_t ext1 = 0, ext2 = 0;
  if (Link(zxd25_.ActivateCardA3(&uidLength, uid, &ext1, &ext2)) != 0) return false;
  // A double-size UID authenticates with its last four bytes.
  uint8_t* snr = uidLength == 4 ? uid : uid + 3;
  auto blockNo = static_cast<uint16_t>(4 * sector);
  if (Link(zxd25_.MfcAuthentKeyNo(blockNo, kAuthKeyA, snr, 0, 0)) != 0) return false;
  return Link(zxd25_.MfcReadBlock(blockNo, block)) == 0;
}

bool TReadCardThread::ReadIdentifier(uint16_t (Zxd25Api::*read)(uint16_t*, uint8_t*), uint8_t fieldMode,
                                     uint32_t type) {
  Link(zxd25_.RfFieldControl(fieldMode));
  uint16_t length = 0;
  uint8_t id[8] = {};
  if (Link((zxd25_.*read)(&length, id)) != 0) return false;
  return Report(length, 8, type, id);
}

void TReadCardThread::CycleZxd25(const TyperSettings& s) {
  Link(zxd25_.RfFieldControl(kFieldA));
  uint8_t uid[8] = {};
  bool found = false;
  if (s.MIFARE_SECUR) {
    uint8_t block[16] = {};
    found = ReadMifareBlock(uid, block) && Report(4, 4, kTypeA, block);
  } else {
    uint8_t uidLength = 0;
    uint8_t ext1 = 0, ext2 = 0;
    found =
        Link(zxd25_.ActivateCardA3(&uidLength, uid, &ext1, &ext2)) == 0 && Report(uidLength, 8, kTypeA, uid);
  }
  if (!found) found = ReadIdentifier(&Zxd25Api::ReadCardICode, kFieldA, kTypeICode);
  if (!found && s.USE_LF_CARDS) {
    if (!ReadIdentifier(&Zxd25Api::ReadCardEM, kFieldOff, kTypeEm)) {
      ReadIdentifier(&Zxd25Api::ReadCardHid, kFieldOff, kTypeHid);
    }
  }
}
