#pragma once
// A simulated ZX-x12 reader behind the maker's library calls: one reader, cards
// laid on and taken off on a millisecond timeline, every call and beep recorded.

#include <cstdint>
#include <string>
#include <vector>

#include "ReaderLibs.h"

struct SimZxx12Card {
  // What ReadCardNumberRaw delivers.
  uint16_t type = 7;
  std::vector<uint8_t> id;
  // What ReadMifareSecur delivers (the protected block); empty when the card has none.
  std::vector<uint8_t> secure;
  // What ReadBankCardEx delivers; type 0 when it is no bank card.
  uint16_t bankType = 0;
  std::vector<uint8_t> bankId;
};

class SimZxx12 : public Zxx12Api {
 public:
  // Result for calls that find no card or no such reader.
  static constexpr uint16_t kNoCard = 1;
  static constexpr uint16_t kNoReader = 2;

  explicit SimZxx12(int readers = 1) : readers_(readers) {}

  // The card lies on the reader from fromMs up to (not including) toMs.
  void Present(uint32_t fromMs, uint32_t toMs, const SimZxx12Card& card);
  void Advance(uint32_t ms) { now_ += ms; }
  uint32_t Now() const { return now_; }

  // Names of the calls made, in order.
  const std::vector<std::string>& Calls() const { return calls_; }
  // Times of the beeps.
  const std::vector<uint32_t>& Beeps() const { return beeps_; }

  int16_t Enumerate() override;
  uint16_t GetFirstReader(uint8_t* buffer, uint16_t size) override;
  uint16_t OpenReader(int16_t num) override;
  uint16_t CloseReader(int16_t num) override;
  uint16_t ReadCardNumberRaw(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) override;
  uint16_t ReadMifareSecur(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) override;
  uint16_t ReadBankCardEx(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) override;
  uint16_t BeepBlink(int16_t num) override;

 private:
  struct Presentation {
    uint32_t from;
    uint32_t to;
    SimZxx12Card card;
  };

  const SimZxx12Card* CardNow() const;
  bool ReaderOk(int16_t num) const { return num >= 0 && num < readers_ && open_; }
  static uint16_t Deliver(uint16_t type, const std::vector<uint8_t>& bytes, uint16_t* outType,
                          uint8_t* buffer, int16_t* length);

  int readers_;
  bool open_ = false;
  uint32_t now_ = 0;
  std::vector<Presentation> timeline_;
  std::vector<std::string> calls_;
  std::vector<uint32_t> beeps_;
};
