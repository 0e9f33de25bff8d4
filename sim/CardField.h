#pragma once
// Cards in the simulated reader's RF field, over time: ISO 14443-A cards
// (activation, halt, level-3 and APDU exchange, Mifare Classic and Plus
// memory) and cards the reader reads an identifier from (I-Code, EM, HID, CP,
// Type B, bank, Ardune).

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ReaderModel.h"

namespace sim {

// Our simulated firmware's status bytes.
inline constexpr uint8_t kStatusNoCard = 0x02;      // no card of that kind answers (or the field is off)
inline constexpr uint8_t kStatusNoAnswer = 0x03;    // the active card gave no answer to that
inline constexpr uint8_t kStatusAuthFailed = 0x04;  // Mifare authentication refused: wrong key or serial
inline constexpr uint8_t kStatusNotAuthenticated = 0x05;  // Mifare access outside the authenticated sector
inline constexpr uint8_t kStatusBadRequest = 0x06;        // malformed request data
inline constexpr uint8_t kStatusAccessDenied = 0x07;      // refused: manufacturer block, perso after commit

enum class CardKind { TypeA, ICode, EM, Hid, CP, TypeB, Bank, Ardune };
bool ParseCardKind(const std::string& name, CardKind* out);
// LF cards (EM, HID, CP) answer in any field mode; the others need mode 1 or 2.
bool IsLowFrequency(CardKind kind);

struct Presence {
  uint64_t fromUs = 0;
  uint64_t toUs = std::numeric_limits<uint64_t>::max();
};

using Bytes = std::vector<uint8_t>;
using Block = std::array<uint8_t, 16>;

enum class MifareModel { None, Classic1k, Classic4k, Plus };

// The memory of a Mifare card. Classic: 64 or 256 blocks, sector trailers
// holding key A, access bits and key B. Plus (4K layout): the same blocks,
// AES keys by the card's key number, and whether personalisation is over.
struct MifareMemory {
  MifareModel model = MifareModel::None;
  std::vector<Block> blocks;
  std::map<uint16_t, Block> aesKeys;  // 0x4000 + 2 x sector (+1 for key B), 0x9000..
  bool sl3 = false;                   // Plus: CommitPerso done
};

struct Card {
  CardKind kind = CardKind::TypeA;
  std::vector<Presence> presence;  // empty: always in the field
  // When set, in the field only while this file exists: a test lays the card
  // on the reader when it is ready for it.
  std::string presentWhile;

  // ISO 14443-A
  Bytes uid;  // 4, 7 or 10 bytes
  uint8_t sak = 0x08;
  std::array<uint8_t, 2> atqa{0x04, 0x00};
  Bytes ats;                     // empty: no ISO 14443-4
  std::map<Bytes, Bytes> raw;    // level-3 exchange script
  std::map<Bytes, Bytes> apdus;  // APDU script; SELECT answers 90 00 by default

  // Identifiers the reader reads, by command code.
  std::map<uint8_t, Bytes> ids;

  // Mifare Classic or Plus memory (MifareCards.h makes such cards).
  MifareMemory mifare;

  // Index of the presence interval the card is in now, -1 when out.
  int PresenceAt(uint64_t nowUs) const;
};

class MifareCards;

class CardField {
 public:
  // Registers the card commands on the reader's model, Mifare ones included.
  explicit CardField(ReaderModel& model);
  ~CardField();
  CardField(const CardField&) = delete;
  CardField& operator=(const CardField&) = delete;

  Card& Add(Card card);
  std::vector<Card>& Cards() { return cards_; }

  // The card activated last, while it stays in the field; null otherwise.
  Card* Active(uint64_t nowUs);
  bool ActiveAtLevel4() const { return level4_; }
  // Counts activations: state that belongs to one activation of a card (a
  // Mifare authentication) is stale once this has moved on.
  uint64_t Activations() const { return activations_; }

  // The reader's Mifare side: key memory, AES key slots, card commands.
  MifareCards& Mifare() { return *mifare_; }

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
  uint64_t activations_ = 0;
  std::unique_ptr<MifareCards> mifare_;
};

}  // namespace sim
