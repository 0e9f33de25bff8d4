#include "MifareCards.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

Reply Status(uint8_t s) { return Reply{s, {}}; }

uint16_t Word(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

Block BlockFrom(const uint8_t* p) {
  Block b;
  std::memcpy(b.data(), p, b.size());
  return b;
}

bool IsClassic(MifareModel m) { return m == MifareModel::Classic1k || m == MifareModel::Classic4k; }

bool IsPlusKey(uint16_t keyblock) {
  return (keyblock >= kPlusSectorKeys && keyblock < kPlusSectorKeys + 80) ||
         (keyblock >= kPlusMasterKey && keyblock <= kPlusMasterKey + 3);
}

constexpr Block kFreshAesKey = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

}  // namespace

int MifareSectors(MifareModel model) {
  return model == MifareModel::Classic1k ? 16 : model == MifareModel::None ? 0 : 40;
}
int MifareSectorOf(int block) { return block < 128 ? block / 4 : block / 16 + 24; }
int MifareFirstBlock(int sector) { return sector < 32 ? sector * 4 : 128 + (sector - 32) * 16; }
int MifareBlocksIn(int sector) { return sector < 32 ? 4 : 16; }
int MifareTrailer(int sector) { return MifareFirstBlock(sector) + MifareBlocksIn(sector) - 1; }

void FormatMifare(Card& card, MifareModel model) {
  MifareMemory& m = card.mifare;
  m = MifareMemory{};
  m.model = model;
  const int sectors = MifareSectors(model);
  m.blocks.assign(static_cast<std::size_t>(sectors ? MifareFirstBlock(sectors) : 0), Block{});
  if (m.blocks.empty()) return;
  // Manufacturer block: UID (with its check byte when 4 bytes), SAK, ATQA.
  Block& b0 = m.blocks[0];
  const std::size_t n = std::min<std::size_t>(card.uid.size(), 7);
  std::copy_n(card.uid.begin(), n, b0.begin());
  std::size_t at = n;
  if (n == 4) b0[at++] = static_cast<uint8_t>(card.uid[0] ^ card.uid[1] ^ card.uid[2] ^ card.uid[3]);
  b0[at++] = card.sak;
  b0[at++] = card.atqa[0];
  b0[at++] = card.atqa[1];
  for (int s = 0; s < sectors; ++s) {
    Block& t = m.blocks[static_cast<std::size_t>(MifareTrailer(s))];
    std::copy(kTransportKey.begin(), kTransportKey.end(), t.begin());
    std::copy(kTransportAccess.begin(), kTransportAccess.end(), t.begin() + 6);
    std::copy(kTransportKey.begin(), kTransportKey.end(), t.begin() + 10);
  }
}

Card MifareCard(MifareModel model, Bytes uid) {
  Card c;
  c.uid = std::move(uid);
  const bool longUid = c.uid.size() == 7;
  switch (model) {
    case MifareModel::Classic1k:
      c.sak = 0x08;
      c.atqa = {static_cast<uint8_t>(longUid ? 0x44 : 0x04), 0x00};
      break;
    case MifareModel::Classic4k:
      c.sak = 0x18;
      c.atqa = {static_cast<uint8_t>(longUid ? 0x42 : 0x02), 0x00};
      break;
    case MifareModel::Plus:
      c.sak = 0x20;
      c.atqa = {static_cast<uint8_t>(longUid ? 0x44 : 0x04), 0x00};
      c.ats = {0x0C, 0x75, 0x77, 0x80, 0x02, 0xC1};
      break;
    case MifareModel::None:
      break;
  }
  FormatMifare(c, model);
  return c;
}

void SetClassicKey(Card& card, int sector, bool keyB, const ClassicKey& key) {
  Block& t = card.mifare.blocks.at(static_cast<std::size_t>(MifareTrailer(sector)));
  std::copy(key.begin(), key.end(), t.begin() + (keyB ? 10 : 0));
}

MifareCards::MifareCards(ReaderModel& model, CardField& field) : model_(model), field_(field) {
  classicKeys.fill(kTransportKey);
  aesKeys.fill(kFreshAesKey);

  model_.On(0x30, [this](const TPortData& r, uint64_t now) {
    // block, mode, serial, key number, aux
    if (r.DLen < 11) return Status(kStatusBadRequest);
    const uint16_t keyno = Word(r.Data + 7);
    if (keyno >= kClassicKeySlots) return Status(kStatusBadRequest);
    return ClassicAuth(r, now, classicKeys[keyno].data());
  });
  model_.On(0x31, [this](const TPortData& r, uint64_t now) {
    if (r.DLen < 13) return Status(kStatusBadRequest);
    return ClassicAuth(r, now, r.Data + 7);
  });
  model_.On(0x32, [this](const TPortData& r, uint64_t now) { return ClassicRead(r, now); });
  model_.On(0x33, [this](const TPortData& r, uint64_t now) { return ClassicWrite(r, now); });
  model_.On(0x34, [this](const TPortData& r, uint64_t) { return StoreKeys(r); });
  model_.On(0x35, [this](const TPortData& r, uint64_t now) { return ClassicReadSector(r, now); });
  model_.On(0x36, [this](const TPortData& r, uint64_t now) { return ClassicWriteSector(r, now); });

  model_.On(0x17, [this](const TPortData& r, uint64_t) { return WriteAesSlot(r); });
  model_.On(0x40, [this](const TPortData& r, uint64_t now) { return Perso(r, now); });
  model_.On(0x41, [this](const TPortData&, uint64_t now) { return Commit(now); });
  model_.On(0x42, [this](const TPortData& r, uint64_t now) {
    // option, card key number, reader slot
    if (r.DLen < 5) return Status(kStatusBadRequest);
    const uint16_t slot = Word(r.Data + 3);
    if (slot >= kAesSlots) return Status(kStatusBadRequest);
    return PlusAuth(Word(r.Data + 1), aesKeys[slot].data(), now);
  });
  model_.On(0x43, [this](const TPortData& r, uint64_t now) {
    if (r.DLen < 19) return Status(kStatusBadRequest);
    return PlusAuth(Word(r.Data + 1), r.Data + 3, now);
  });
  model_.On(0x44, [this](const TPortData& r, uint64_t now) { return PlusReadBlocks(r, now); });
  model_.On(0x45, [this](const TPortData& r, uint64_t now) { return PlusWriteBlocks(r, now); });
  model_.On(0x46, [this](const TPortData& r, uint64_t now) { return PlusReadSector(r, now); });
  model_.On(0x47, [this](const TPortData& r, uint64_t now) { return PlusWriteSector(r, now); });
  model_.On(0x48, [this](const TPortData& r, uint64_t now) { return PlusChangeKey(r, now); });
}

Card* MifareCards::ActiveClassic(uint64_t now, uint8_t* status) {
  Card* c = field_.Active(now);
  *status = !c ? kStatusNoCard : !IsClassic(c->mifare.model) ? kStatusNoAnswer : kStatusOk;
  return *status == kStatusOk ? c : nullptr;
}

Card* MifareCards::ActivePlus(uint64_t now, bool sl3, uint8_t* status) {
  Card* c = field_.Active(now);
  if (!c) {
    *status = kStatusNoCard;
  } else if (c->mifare.model != MifareModel::Plus) {
    *status = kStatusNoAnswer;
  } else if (c->mifare.sl3 != sl3) {
    // Personalisation commands after the commit are refused; SL3 commands
    // before it go unanswered.
    *status = sl3 ? kStatusNoAnswer : kStatusAccessDenied;
  } else {
    *status = kStatusOk;
  }
  return *status == kStatusOk ? c : nullptr;
}

bool MifareCards::Authenticated(int sector) {
  return session_.activation == field_.Activations() && session_.sector >= 0 && session_.sector == sector;
}

uint8_t MifareCards::CheckBlocks(const Card& c, int first, int count, bool write) {
  const int end = first + count;
  if (first < 0 || end > static_cast<int>(c.mifare.blocks.size())) return kStatusNoAnswer;
  const int sector = MifareSectorOf(first);
  if (MifareSectorOf(end - 1) != sector || !Authenticated(sector)) return kStatusNotAuthenticated;
  if (write && first == 0) return kStatusAccessDenied;  // the manufacturer block is read-only
  return kStatusOk;
}

Bytes MifareCards::SectorData(const Card& c, int sector) const {
  Bytes d;
  const int first = MifareFirstBlock(sector);
  for (int b = first; b < MifareTrailer(sector); ++b) {
    const Block& blk = c.mifare.blocks[static_cast<std::size_t>(b)];
    d.insert(d.end(), blk.begin(), blk.end());
  }
  return d;
}

// ---- Classic ------------------------------------------------------------------

Reply MifareCards::ClassicAuth(const TPortData& r, uint64_t now, const uint8_t* key) {
  uint8_t status;
  Card* c = ActiveClassic(now, &status);
  if (!c) return Status(status);
  session_ = Session{};  // a new attempt ends the old authentication
  const int block = Word(r.Data);
  const uint8_t mode = r.Data[2];
  const bool keyB = mode == kAuthKeyB || mode == 0x61;
  if (!keyB && mode != kAuthKeyA && mode != 0x60) return Status(kStatusBadRequest);
  if (block >= static_cast<int>(c->mifare.blocks.size())) return Status(kStatusNoAnswer);
  // The serial goes into the cipher: another card's serial cannot succeed.
  const std::size_t off = c->uid.size() == 7 ? 3 : 0;
  if (c->uid.size() < off + 4 || std::memcmp(c->uid.data() + off, r.Data + 3, 4) != 0)
    return Status(kStatusAuthFailed);
  const int sector = MifareSectorOf(block);
  const Block& trailer = c->mifare.blocks[static_cast<std::size_t>(MifareTrailer(sector))];
  if (std::memcmp(trailer.data() + (keyB ? 10 : 0), key, 6) != 0) return Status(kStatusAuthFailed);
  session_ = Session{field_.Activations(), sector, 0};
  return Reply{};
}

Reply MifareCards::ClassicRead(const TPortData& r, uint64_t now) {
  if (r.DLen < 2) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActiveClassic(now, &status);
  if (!c) return Status(status);
  const int block = Word(r.Data);
  if ((status = CheckBlocks(*c, block, 1, false)) != kStatusOk) return Status(status);
  Block b = c->mifare.blocks[static_cast<std::size_t>(block)];
  // Key A never reads back.
  if (block == MifareTrailer(MifareSectorOf(block))) std::fill(b.begin(), b.begin() + 6, 0);
  return Reply{kStatusOk, Bytes(b.begin(), b.end())};
}

Reply MifareCards::ClassicWrite(const TPortData& r, uint64_t now) {
  if (r.DLen < 18) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActiveClassic(now, &status);
  if (!c) return Status(status);
  const int block = Word(r.Data);
  if ((status = CheckBlocks(*c, block, 1, true)) != kStatusOk) return Status(status);
  c->mifare.blocks[static_cast<std::size_t>(block)] = BlockFrom(r.Data + 2);
  return Reply{};
}

Reply MifareCards::StoreKeys(const TPortData& r) {
  if (r.DLen < 2) return Status(kStatusBadRequest);
  const std::size_t first = r.Data[0], count = r.Data[1];
  if (r.DLen < 2 + count * 6 || first + count > kClassicKeySlots) return Status(kStatusBadRequest);
  for (std::size_t i = 0; i < count; ++i) std::memcpy(classicKeys[first + i].data(), r.Data + 2 + i * 6, 6);
  return Reply{};
}

Reply MifareCards::ClassicReadSector(const TPortData& r, uint64_t now) {
  if (r.DLen < 2) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActiveClassic(now, &status);
  if (!c) return Status(status);
  const int sector = Word(r.Data);
  if (sector >= MifareSectors(c->mifare.model)) return Status(kStatusNoAnswer);
  if (!Authenticated(sector)) return Status(kStatusNotAuthenticated);
  return Reply{kStatusOk, SectorData(*c, sector)};
}

Reply MifareCards::ClassicWriteSector(const TPortData& r, uint64_t now) {
  if (r.DLen < 2) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActiveClassic(now, &status);
  if (!c) return Status(status);
  const int sector = Word(r.Data);
  if (sector >= MifareSectors(c->mifare.model)) return Status(kStatusNoAnswer);
  const int blocks = MifareBlocksIn(sector) - 1;
  if (r.DLen < 2 + blocks * 16) return Status(kStatusBadRequest);
  if ((status = CheckBlocks(*c, MifareFirstBlock(sector), blocks, true)) != kStatusOk) return Status(status);
  for (int i = 0; i < blocks; ++i)
    c->mifare.blocks[static_cast<std::size_t>(MifareFirstBlock(sector) + i)] = BlockFrom(r.Data + 2 + i * 16);
  return Reply{};
}

// ---- Plus -----------------------------------------------------------------------

Reply MifareCards::Perso(const TPortData& r, uint64_t now) {
  if (r.DLen < 18) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActivePlus(now, false, &status);
  if (!c) return Status(status);
  const uint16_t addr = Word(r.Data);
  const Block value = BlockFrom(r.Data + 2);
  if (IsPlusKey(addr)) {
    c->mifare.aesKeys[addr] = value;
  } else if (addr == 0) {
    return Status(kStatusAccessDenied);
  } else if (addr < c->mifare.blocks.size()) {
    c->mifare.blocks[addr] = value;
  } else {
    return Status(kStatusBadRequest);
  }
  return Reply{};
}

Reply MifareCards::Commit(uint64_t now) {
  uint8_t status;
  Card* c = ActivePlus(now, false, &status);
  if (!c) return Status(status);
  c->mifare.sl3 = true;
  return Reply{};
}

Reply MifareCards::PlusAuth(uint16_t keyblock, const uint8_t* key, uint64_t now) {
  uint8_t status;
  Card* c = ActivePlus(now, true, &status);
  if (!c) return Status(status);
  session_ = Session{};
  if (!IsPlusKey(keyblock)) return Status(kStatusBadRequest);
  const auto it = c->mifare.aesKeys.find(keyblock);
  const Block& cardKey = it != c->mifare.aesKeys.end() ? it->second : kFreshAesKey;
  if (std::memcmp(cardKey.data(), key, cardKey.size()) != 0) return Status(kStatusAuthFailed);
  const int sector = keyblock < kPlusMasterKey ? (keyblock - kPlusSectorKeys) / 2 : -1;
  session_ = Session{field_.Activations(), sector, keyblock};
  return Reply{};
}

Reply MifareCards::PlusReadBlocks(const TPortData& r, uint64_t now) {
  if (r.DLen < 6) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActivePlus(now, true, &status);
  if (!c) return Status(status);
  const int block = Word(r.Data + 3), count = r.Data[5];
  if (count < 1 || count > 3) return Status(kStatusBadRequest);
  if ((status = CheckBlocks(*c, block, count, false)) != kStatusOk) return Status(status);
  Bytes d;
  for (int i = 0; i < count; ++i) {
    const Block& b = c->mifare.blocks[static_cast<std::size_t>(block + i)];
    d.insert(d.end(), b.begin(), b.end());
  }
  return Reply{kStatusOk, d};
}

Reply MifareCards::PlusWriteBlocks(const TPortData& r, uint64_t now) {
  if (r.DLen < 5) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActivePlus(now, true, &status);
  if (!c) return Status(status);
  const int block = Word(r.Data + 2), count = r.Data[4];
  if (count < 1 || count > 3 || r.DLen < 5 + count * 16) return Status(kStatusBadRequest);
  if ((status = CheckBlocks(*c, block, count, true)) != kStatusOk) return Status(status);
  for (int i = 0; i < count; ++i)
    c->mifare.blocks[static_cast<std::size_t>(block + i)] = BlockFrom(r.Data + 5 + i * 16);
  return Reply{};
}

Reply MifareCards::PlusReadSector(const TPortData& r, uint64_t now) {
  if (r.DLen < 5) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActivePlus(now, true, &status);
  if (!c) return Status(status);
  const int sector = Word(r.Data + 3);
  if (sector >= MifareSectors(c->mifare.model)) return Status(kStatusNoAnswer);
  if (!Authenticated(sector)) return Status(kStatusNotAuthenticated);
  return Reply{kStatusOk, SectorData(*c, sector)};
}

Reply MifareCards::PlusWriteSector(const TPortData& r, uint64_t now) {
  if (r.DLen < 4) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActivePlus(now, true, &status);
  if (!c) return Status(status);
  const int sector = Word(r.Data + 2);
  if (sector >= MifareSectors(c->mifare.model)) return Status(kStatusNoAnswer);
  const int blocks = MifareBlocksIn(sector) - 1;
  if (r.DLen < 4 + blocks * 16) return Status(kStatusBadRequest);
  if ((status = CheckBlocks(*c, MifareFirstBlock(sector), blocks, true)) != kStatusOk) return Status(status);
  for (int i = 0; i < blocks; ++i)
    c->mifare.blocks[static_cast<std::size_t>(MifareFirstBlock(sector) + i)] = BlockFrom(r.Data + 4 + i * 16);
  return Reply{};
}

Reply MifareCards::PlusChangeKey(const TPortData& r, uint64_t now) {
  if (r.DLen < 19) return Status(kStatusBadRequest);
  uint8_t status;
  Card* c = ActivePlus(now, true, &status);
  if (!c) return Status(status);
  const uint16_t keyblock = Word(r.Data + 1);
  if (!IsPlusKey(keyblock)) return Status(kStatusBadRequest);
  // A sector's keys change under that sector's authentication, the card's
  // own keys under the card master key.
  const bool allowed = session_.activation == field_.Activations() &&
                       (keyblock < kPlusMasterKey ? Authenticated((keyblock - kPlusSectorKeys) / 2)
                                                  : session_.keyblock == kPlusMasterKey);
  if (!allowed) return Status(kStatusNotAuthenticated);
  c->mifare.aesKeys[keyblock] = BlockFrom(r.Data + 3);
  return Reply{};
}

Reply MifareCards::WriteAesSlot(const TPortData& r) {
  if (r.DLen < 18 || r.Data[0] >= kAesSlots) return Status(kStatusBadRequest);
  aesKeys[r.Data[0]] = BlockFrom(r.Data + 2);
  return Reply{};
}

}  // namespace sim
