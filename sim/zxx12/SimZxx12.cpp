#include "SimZxx12.h"

#include <algorithm>
#include <cstring>

void SimZxx12::Present(uint32_t fromMs, uint32_t toMs, const SimZxx12Card& card) {
  timeline_.push_back({fromMs, toMs, card});
}

const SimZxx12Card* SimZxx12::CardNow() const {
  for (const Presentation& p : timeline_) {
    if (now_ >= p.from && now_ < p.to) return &p.card;
  }
  return nullptr;
}

uint16_t SimZxx12::Deliver(uint16_t type, const std::vector<uint8_t>& bytes, uint16_t* outType,
                           uint8_t* buffer, int16_t* length) {
  // The library writes at most 16 bytes, but reports the length the card gave.
  size_t n = std::min<size_t>(bytes.size(), 16);
  std::memcpy(buffer, bytes.data(), n);
  *outType = type;
  *length = static_cast<int16_t>(bytes.size());
  return 0;
}

int16_t SimZxx12::Enumerate() {
  calls_.push_back("Enumerate");
  return static_cast<int16_t>(readers_);
}

uint16_t SimZxx12::GetFirstReader(uint8_t* buffer, uint16_t size) {
  calls_.push_back("GetFirstReader");
  if (readers_ == 0) return kNoReader;
  static const char kName[] = "ZX-x12 simulated reader";
  if (size > 0) {
    size_t n = std::min<size_t>(sizeof kName, size);
    std::memcpy(buffer, kName, n);
    buffer[n - 1] = 0;
  }
  return 0;
}

uint16_t SimZxx12::OpenReader(int16_t num) {
  calls_.push_back("OpenReader");
  if (num < 0 || num >= readers_) return kNoReader;
  open_ = true;
  return 0;
}

uint16_t SimZxx12::CloseReader(int16_t num) {
  calls_.push_back("CloseReader");
  if (!ReaderOk(num)) return kNoReader;
  open_ = false;
  return 0;
}

uint16_t SimZxx12::ReadCardNumberRaw(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) {
  calls_.push_back("ReadCardNumberRaw");
  if (!ReaderOk(num)) return kNoReader;
  const SimZxx12Card* card = CardNow();
  if (!card || card->id.empty()) return kNoCard;
  return Deliver(card->type, card->id, type, buffer, length);
}

uint16_t SimZxx12::ReadMifareSecur(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) {
  calls_.push_back("ReadMifareSecur");
  if (!ReaderOk(num)) return kNoReader;
  const SimZxx12Card* card = CardNow();
  if (!card || card->secure.empty()) return kNoCard;
  return Deliver(card->type, card->secure, type, buffer, length);
}

uint16_t SimZxx12::ReadBankCardEx(int16_t num, uint16_t* type, uint8_t* buffer, int16_t* length) {
  calls_.push_back("ReadBankCardEx");
  if (!ReaderOk(num)) return kNoReader;
  const SimZxx12Card* card = CardNow();
  if (!card || card->bankType == 0) return kNoCard;
  return Deliver(card->bankType, card->bankId, type, buffer, length);
}

uint16_t SimZxx12::BeepBlink(int16_t num) {
  calls_.push_back("BeepBlink");
  if (!ReaderOk(num)) return kNoReader;
  beeps_.push_back(now_);
  return 0;
}
