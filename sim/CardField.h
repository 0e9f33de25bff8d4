#pragma once
// Cards in the simulated reader's RF field, over time: ISO 14443-A cards
// (activation, halt, level-3 and APDU exchange) and cards the reader reads an
// identifier from (I-Code, EM, HID, CP, Type B, bank, Ardune).

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "ReaderModel.h"

namespace sim {

// Our simulated firmware's status bytes.
inline constexpr uint8_t kStatusNoCard = 0x02;      // no card of that kind answers (or the field is off)
inline constexpr uint8_t kStatusNoAnswer = 0x03;    // the active card gave no answer to that
inline constexpr uint8_t kStatusBadRequest = 0x06;  // malformed request data

enum class CardKind { TypeA, ICode, EM, Hid, CP, TypeB, Bank, Ardune };
bool ParseCardKind(const std::string& name, CardKind* out);
// LF cards (EM, HID, CP) answer in any field mode; the others need mode 1 or 2.
bool IsLowFrequency(CardKind kind);

struct Presence {
  uint64_t fromUs = 0;
  uint64_t toUs = std::numeric_limits<uint64_t>::max();
};

using Bytes = std::vector<uint8_t>;

struct Card {
  CardKind kind = CardKind::TypeA;
  std::vector<Presence> presence;  // empty: always in the field

  // ISO 14443-A
  Bytes uid;                            // 4, 7 or 10 bytes
  uint8_t sak = 0x08;
  std::array<uint8_t, 2> atqa{0x04, 0x00};
  Bytes ats;                            // empty: no ISO 14443-4
  std::map<Bytes, Bytes> raw;           // level-3 exchange script
  std::map<Bytes, Bytes> apdus;         // APDU script; SELECT answers 90 00 by default

  // Identifiers the reader reads, by command code.
  std::map<uint8_t, Bytes> ids;

  // Index of the presence interval the card is in now, -1 when out.
  int PresenceAt(uint64_t nowUs) const;
};

class CardField {
 public:
  // Registers the card commands on the reader's model.
  explicit CardField(ReaderModel& model);
  CardField(const CardField&) = delete;
  CardField& operator=(const CardField&) = delete;

  Card& Add(Card card);
  std::vector<Card>& Cards() { return cards_; }

  // The card activated last, while it stays in the field; null otherwise.
  Card* Active(uint64_t nowUs);
  bool ActiveAtLevel4() const { return level4_; }

 private:
  bool FieldOn() const { return model_.rfMode != 0; }
  Reply Activate(const TPortData& r, uint64_t now, bool level4, bool ex);
  Reply Halt(uint64_t now);
  Reply Exchange(const TPortData& r, uint64_t now, bool apdu);
  Reply ReadId(uint8_t command, uint64_t now);

  ReaderModel& model_;
  std::vector<Card> cards_;
  int active_ = -1;
  int activePresence_ = -1;
  bool level4_ = false;
  // Halted cards stay asleep until they leave the field: card -> interval.
  std::map<int, int> halted_;
};

}  // namespace sim
