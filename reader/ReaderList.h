#pragma once
// The reader list: the maker's readers found on the bus, each a display text
// with its descriptor, and the current reader that Send talks to.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Clock.h"
#include "D2xxApi.h"
#include "PortData.h"

// Result codes of the link, shared by every export.
enum : int32_t {
  kResultOk = 0,
  kNoReply = 160,  // nothing, or fewer than 5 bytes, came back
  kAlreadyOpen = 162,
  kWriteFailed = 165,  // the request was not written in full
  kNotOpen = 166,      // not open, or the driver refused to open it
  kNoSuchReader = 167,
  kBadReply = 168,    // failed check byte; also an invalid argument or unusable reply
  kOutOfRange = 170,  // an argument out of range; nothing was sent
};

class TInterfaceDescriptor {
 public:
  TInterfaceDescriptor(uint16_t pid, std::string serial, std::string desc)
      : FPID(pid), FSerialStr(std::move(serial)), FDescriptor(std::move(desc)) {}

  uint16_t FPID;
  uint32_t FSerial = 0;
  std::string FSerialStr;   // the EEPROM string as read; the reader is opened by it
  std::string FDescriptor;  // the EEPROM product description
  FT_HANDLE FHandle = nullptr;
  bool FOpened = false;
};

// The least string list the reader list needs: texts in the order added, each
// with an owned object; never sorted, duplicates allowed.
template <class T>
class TOwnedStringList {
 public:
  int32_t Count() const { return static_cast<int32_t>(items_.size()); }
  const std::string& Strings(int32_t i) const { return items_[static_cast<std::size_t>(i)].first; }
  T* Objects(int32_t i) const { return items_[static_cast<std::size_t>(i)].second.get(); }
  void AddObject(std::string text, std::unique_ptr<T> object) {
    items_.emplace_back(std::move(text), std::move(object));
  }
  void Clear() { items_.clear(); }

 private:
  std::vector<std::pair<std::string, std::unique_ptr<T>>> items_;
};

class TInterfList : public TOwnedStringList<TInterfaceDescriptor> {
 public:
  TInterfList(D2xxApi& driver, Clock& clock) : driver_(driver), clock_(clock) {}
  TInterfList(const TInterfList&) = delete;
  TInterfList& operator=(const TInterfList&) = delete;

  int32_t Enumerate();
  int32_t RGetFirst(uint8_t* desc, int16_t maxlen);
  int32_t RGetNext(uint8_t* desc, int16_t maxlen);
  int32_t GetState(int32_t num);
  int32_t GetReaderSerial(int32_t num, uint32_t* ser);
  int32_t GetReaderSerialStr(int32_t num, char* serstr);
  int32_t OpenByNum(int32_t num);
  int32_t CloseByNum(int32_t num);
  int32_t GetReaderType(int16_t num, uint16_t* rtype);

  // One request and reply with the current reader; see ReaderList.cpp.
  int32_t Send(PPortData pdata);

  int32_t ReadTimeout() const { return FReadTimeout; }
  void SetReadTimeout(int32_t ms) {
    if (ms >= 50 && ms <= 1000) FReadTimeout = ms;
  }

  // Record bytes the last successful Send replaced (Addr, CmdRes, DLen, data):
  // lets the exports tell what the reply really carried from stale bytes.
  std::size_t ReplyBytes() const { return replyBytes_; }

  // After a receive that failed, wait out what is left of the reply (see
  // DrainAfter). Off only where the bench measures what it costs.
  bool drainAfterFailure = true;

  TInterfaceDescriptor* FIntDesc = nullptr;  // looked up last; not owned
  int32_t FNumber = -1;                      // current reader, -1 for none
  int32_t FReadTimeout = 500;

  static constexpr std::size_t kPortBufferSize = 512;
  static constexpr int kByteTries = 30;

 private:
  bool Exists(int32_t num) const { return num >= 0 && num < Count(); }
  bool EmptyList();
  void CloseAll();
  int32_t CopyText(int32_t index, uint8_t* desc, int16_t maxlen);
  bool ReadOneByte(uint8_t* b);
  int32_t Exchange(PPortData pdata, uint8_t* body);
  int32_t ListReaders(uint16_t onlyPid);  // 0: both reader ids
  int32_t DrainAfter(int32_t failure);

  // Framing over PortBuffer, as the exchange needs it.
  std::size_t Stuff(const uint8_t* body, std::size_t n);
  std::size_t Unstuff(std::size_t n);
  bool CheckCrc(std::size_t n);

  D2xxApi& driver_;
  Clock& clock_;
  uint8_t PortBuffer[kPortBufferSize] = {};
  uint32_t PortBuffPtr = 0;
  uint8_t CRC = 0;
  std::size_t replyBytes_ = 0;
};
