#pragma once
// The simulated reader's Mifare side: Classic 1K/4K and Plus SL3 cards with
// real memory, the reader's Classic key memory and its 16 AES key slots.
// Keys are compared, not computed: there is no Crypto1 and no AES here, and
// no secure messaging, just the outcome a real card and reader would give.

#include <array>
#include <cstdint>

#include "CardField.h"

namespace sim {

using ClassicKey = std::array<uint8_t, 6>;

// Fresh cards and a new reader hold this key everywhere.
inline constexpr ClassicKey kTransportKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Access bits and general-purpose byte of a fresh trailer.
inline constexpr std::array<uint8_t, 4> kTransportAccess = {0xFF, 0x07, 0x80, 0x69};

// Authentication modes our firmware knows (Classic): key A, key B. The card
// commands 0x60 and 0x61 are accepted as well.
inline constexpr uint8_t kAuthKeyA = 0x0A;
inline constexpr uint8_t kAuthKeyB = 0x0B;

// Card key numbers of a Plus card: a sector's AES key A and B, the card
// master key.
inline constexpr uint16_t kPlusSectorKeys = 0x4000;  // + 2 x sector (+ 1 for key B)
inline constexpr uint16_t kPlusMasterKey = 0x9000;

// Layout of a 4K card (a 1K card stops after sector 15): sectors 0..31 of 4
// blocks, 32..39 of 16; the last block of a sector is its trailer.
int MifareSectors(MifareModel model);
int MifareSectorOf(int block);
int MifareFirstBlock(int sector);
int MifareBlocksIn(int sector);
int MifareTrailer(int sector);

// A card of that model with default SAK, ATQA (and ATS for Plus) and fresh
// memory: zero data blocks, transport keys, an unpersonalised Plus card.
Card MifareCard(MifareModel model, Bytes uid);
// Gives a card fresh memory of that model; block 0 is built from its UID,
// SAK and ATQA.
void FormatMifare(Card& card, MifareModel model);
// Sets a Classic sector's keys in its trailer.
void SetClassicKey(Card& card, int sector, bool keyB, const ClassicKey& key);

class MifareCards {
 public:
  static constexpr std::size_t kClassicKeySlots = 64;
  static constexpr std::size_t kAesSlots = 16;

  // Registers the Mifare command codes on the reader's model.
  MifareCards(ReaderModel& model, CardField& field);
  MifareCards(const MifareCards&) = delete;
  MifareCards& operator=(const MifareCards&) = delete;

  // The reader's key memories; a new reader holds the transport key in every
  // Classic slot (so stored key 0 opens fresh cards) and all-FF AES keys.
  std::array<ClassicKey, kClassicKeySlots> classicKeys;
  std::array<Block, kAesSlots> aesKeys;

 private:
  // The authentication of the active card: gone once another activation
  // happens or the card leaves the field.
  struct Session {
    uint64_t activation = 0;
    int sector = -1;
    uint16_t keyblock = 0;
  };

  Reply ClassicAuth(const TPortData& r, uint64_t now, const uint8_t* key);
  Reply ClassicRead(const TPortData& r, uint64_t now);
  Reply ClassicWrite(const TPortData& r, uint64_t now);
  Reply StoreKeys(const TPortData& r);
  Reply ClassicReadSector(const TPortData& r, uint64_t now);
  Reply ClassicWriteSector(const TPortData& r, uint64_t now);

  Reply Perso(const TPortData& r, uint64_t now);
  Reply Commit(uint64_t now);
  Reply PlusAuth(uint16_t keyblock, const uint8_t* key, uint64_t now);
  Reply PlusReadBlocks(const TPortData& r, uint64_t now);
  Reply PlusWriteBlocks(const TPortData& r, uint64_t now);
  Reply PlusReadSector(const TPortData& r, uint64_t now);
  Reply PlusWriteSector(const TPortData& r, uint64_t now);
  Reply PlusChangeKey(const TPortData& r, uint64_t now);
  Reply WriteAesSlot(const TPortData& r);

  // The active card when it is of that family (Plus: at SL3), else null with
  // the status to answer in *status.
  Card* ActiveClassic(uint64_t now, uint8_t* status);
  Card* ActivePlus(uint64_t now, bool sl3, uint8_t* status);
  bool Authenticated(int sector);
  // Reads or writes the blocks [first, first + count) of the authenticated
  // sector; the status when that is not allowed.
  uint8_t CheckBlocks(const Card& c, int first, int count, bool write);
  Bytes SectorData(const Card& c, int sector) const;

  ReaderModel& model_;
  CardField& field_;
  Session session_;
};

}  // namespace sim
