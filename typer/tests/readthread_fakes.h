#pragma once
// Test doubles around the polling thread: a scripted ZX-D25 reader that logs its
// calls, a poster that records messages, a sleeper that drives the clock.

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "ReaderLibs.h"
#include "readthread.h"
#include "settings_print.h"

// What lies in the reader's field; empty identifiers mean no such card.
struct Zxd25Field {
  std::vector<uint8_t> uidA;  // Type A card, 4 or 7 bytes
  uint8_t sector = 1;         // sepro byte b1
  bool seproOk = true;
  bool authOk = true;
  bool readOk = true;
  std::vector<uint8_t> block = std::vector<uint8_t>(16, 0);
  std::vector<uint8_t> icode, em, hid;
  bool uidLengthZero = false;  // a Type A answer that carries no identifier bytes
};

inline std::string Hex(const uint8_t* bytes, size_t n) {
  std::string s;
  char b[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", bytes[i]);
    s += b;
  }
  return s;
}

class FakeZxd25 : public Zxd25Api {
 public:
  static constexpr uint16_t kNoCard = 1;  // a reader status byte

  // The thread never lists, opens or closes: only logged.
  uint16_t Enumerate() override { return Logged("Enumerate", 1); }
  uint16_t GetFirstReader(uint8_t*, uint16_t) override { return Logged("GetFirstReader", 0); }
  uint16_t OpenByNum(int16_t) override { return Logged("OpenByNum", 0); }
  uint16_t CloseByNum(int16_t) override { return Logged("CloseByNum", 0); }
  uint16_t RfFieldControl(uint8_t mode) override {
    Log("RfFieldControl(" + std::to_string(mode) + ")");
    return 0;
  }
  uint16_t GetReaderSeproData(uint8_t* b0, uint8_t* b1, uint8_t* b2, uint8_t* b3) override {
    Log("GetReaderSeproData");
    if (!field.seproOk) return kNoCard;
    *b0 = 0xA0;
    *b1 = field.sector;
    *b2 = 0xA2;
    *b3 = 0xA3;
    return 0;
  }
  uint16_t ActivateCardA3(uint8_t* uidlen, uint8_t* uid, uint8_t* ext1, uint8_t* ext2) override {
    Log("ActivateCardA3(" + std::to_string(*uidlen) + ")");
    if (field.uidA.empty()) return kNoCard;
    *uidlen = field.uidLengthZero ? 0 : static_cast<uint8_t>(field.uidA.size());
    std::memcpy(uid, field.uidA.data(), std::min<size_t>(field.uidA.size(), 7));
    *ext1 = 0x08;
    *ext2 = 0x44;
    return 0;
  }
  uint16_t MfcAuthentKeyNo(uint16_t block, uint8_t autmode, uint8_t* snr, uint16_t keyno,
                           uint16_t keyaux) override {
    Log("MfcAuthentKeyNo(" + std::to_string(block) + "," + std::to_string(autmode) + "," + Hex(snr, 4) + "," +
        std::to_string(keyno) + "," + std::to_string(keyaux) + ")");
    return field.authOk ? 0 : kNoCard;
  }
  uint16_t MfcReadBlock(uint16_t block, uint8_t* data) override {
    Log("MfcReadBlock(" + std::to_string(block) + ")");
    if (!field.readOk) return kNoCard;
    std::memcpy(data, field.block.data(), 16);
    return 0;
  }
  uint16_t ReadCardICode(uint16_t* len, uint8_t* data) override {
    return Id("ReadCardICode", field.icode, len, data);
  }
  uint16_t ReadCardEM(uint16_t* len, uint8_t* data) override { return Id("ReadCardEM", field.em, len, data); }
  uint16_t ReadCardHid(uint16_t* len, uint8_t* data) override {
    return Id("ReadCardHid", field.hid, len, data);
  }
  uint16_t BeepBlink(uint8_t b0, uint8_t b1, uint8_t b2) override {
    Log("BeepBlink(" + std::to_string(b0) + "," + std::to_string(b1) + "," + std::to_string(b2) + ")");
    ++beeps;
    return 0;
  }

  Zxd25Field field;
  std::vector<std::string> calls;
  int beeps = 0;

 private:
  void Log(const std::string& call) { calls.push_back(call); }
  uint16_t Logged(const std::string& call, uint16_t result) {
    Log(call);
    return result;
  }
  uint16_t Id(const char* name, const std::vector<uint8_t>& id, uint16_t* len, uint8_t* data) {
    Log(name);
    *len = 0;
    if (id.empty()) return kNoCard;
    *len = static_cast<uint16_t>(id.size());
    std::memcpy(data, id.data(), id.size());
    return 0;
  }
};

// A ZX-x12 library that must not be called.
class UnusedZxx12 : public Zxx12Api {
 public:
  int16_t Enumerate() override { return Fail(); }
  uint16_t GetFirstReader(uint8_t*, uint16_t) override { return Fail(); }
  uint16_t OpenReader(int16_t) override { return Fail(); }
  uint16_t CloseReader(int16_t) override { return Fail(); }
  uint16_t ReadCardNumberRaw(int16_t, uint16_t*, uint8_t*, int16_t*) override { return Fail(); }
  uint16_t ReadMifareSecur(int16_t, uint16_t*, uint8_t*, int16_t*) override { return Fail(); }
  uint16_t ReadBankCardEx(int16_t, uint16_t*, uint8_t*, int16_t*) override { return Fail(); }
  uint16_t BeepBlink(int16_t) override { return Fail(); }
  int calls = 0;

 private:
  uint16_t Fail() {
    ++calls;
    return 1;
  }
};

struct PostedMessage {
  uintptr_t hwnd;
  uint32_t msg;
  uintptr_t wParam;
  intptr_t lParam;
  int64_t cardCode;  // what the window would read when handling it
  uint32_t atMs;
};

class RecordingPoster : public MessagePoster {
 public:
  bool Post(uintptr_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    if (fails && fails(msg)) return false;
    posts.push_back({hwnd, msg, wParam, lParam, thread ? thread->CardCode.load() : 0, clock ? clock() : 0});
    if (onPost) onPost(posts.back());
    return true;
  }
  // The messages posted, in order (card codes and reader state alike).
  std::vector<PostedMessage> posts;
  // Whether a post of this message fails (a full queue, a window gone).
  std::function<bool(uint32_t msg)> fails;
  std::function<void(const PostedMessage&)> onPost;
  const TReadCardThread* thread = nullptr;
  std::function<uint32_t()> clock;
};

// Records pauses; lets a test move a simulated clock or stop the thread.
class ScriptedSleeper : public Sleeper {
 public:
  void Sleep(uint32_t ms) override {
    sleeps.push_back(ms);
    nowMs += ms;
    if (onSleep) onSleep(ms);
  }
  uint64_t NowMs() override { return nowMs; }
  uint64_t nowMs = 0;  // moves with the sleeps only
  std::vector<uint32_t> sleeps;
  std::function<void(uint32_t)> onSleep;
};
