#include "CardField.h"

#include <cstring>
#include <filesystem>

#include "MifareCards.h"

namespace sim {

namespace {

struct KindName {
  CardKind kind;
  const char* name;
};
constexpr KindName kKinds[] = {
    {CardKind::TypeA, "a"},   {CardKind::ICode, "icode"},   {CardKind::EM, "em"},
    {CardKind::Hid, "hid"},   {CardKind::CP, "cp"},         {CardKind::TypeB, "b"},
    {CardKind::Bank, "bank"}, {CardKind::Ardune, "ardune"},
};

Reply Status(uint8_t s) { return Reply{s, {}}; }

Bytes Payload(const TPortData& r) {
  const std::size_t n = r.DLen <= sizeof r.Data ? r.DLen : sizeof r.Data;
  return Bytes(r.Data, r.Data + n);
}

}  // namespace

bool ParseCardKind(const std::string& name, CardKind* out) {
  for (const KindName& k : kKinds) {
    if (name == k.name) {
      *out = k.kind;
      return true;
    }
  }
  return false;
}

bool IsLowFrequency(CardKind kind) {
  return kind == CardKind::EM || kind == CardKind::Hid || kind == CardKind::CP;
}

int Card::PresenceAt(uint64_t nowUs) const {
  if (!presentWhile.empty() && !std::filesystem::exists(presentWhile)) return -1;
  if (presence.empty()) return 0;
  for (std::size_t i = 0; i < presence.size(); ++i)
    if (nowUs >= presence[i].fromUs && nowUs < presence[i].toUs) return static_cast<int>(i);
  return -1;
}

CardField::CardField(ReaderModel& model) : model_(model) {
  model_.On(0x20, [this](const TPortData& r, uint64_t now) { return Activate(r, now, false, false); });
  model_.On(0x21, [this](const TPortData& r, uint64_t now) { return Activate(r, now, true, false); });
  model_.On(0x22, [this](const TPortData& r, uint64_t now) { return Activate(r, now, false, true); });
  model_.On(0x23, [this](const TPortData& r, uint64_t now) { return Activate(r, now, true, true); });
  model_.On(0x24, [this](const TPortData&, uint64_t now) { return Halt(now); });
  model_.On(0x25, [this](const TPortData& r, uint64_t now) { return Exchange(r, now, false); });
  model_.On(0x26, [this](const TPortData& r, uint64_t now) { return Exchange(r, now, true); });
  for (uint8_t code : {0x50, 0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x60, 0x61, 0x62, 0x65})
    model_.On(code, [this, code](const TPortData&, uint64_t now) { return ReadId(code, now); });
  mifare_ = std::make_unique<MifareCards>(model_, *this);
}

CardField::~CardField() = default;

Card& CardField::Add(Card card) {
  cards_.push_back(std::move(card));
  return cards_.back();
}

Card* CardField::Active(uint64_t nowUs) {
  if (active_ < 0) return nullptr;
  Card& c = cards_[static_cast<std::size_t>(active_)];
  if (!FieldOn() || c.PresenceAt(nowUs) != activePresence_) {
    active_ = -1;  // it left the field, or the field went off
    return nullptr;
  }
  return &c;
}

Reply CardField::Activate(const TPortData& r, uint64_t now, bool level4, bool ex) {
  active_ = -1;
  ++activations_;
  if (!FieldOn()) {
    halted_.clear();  // ISO 14443-3: without the field a card loses power and wakes up idle
    return Status(kStatusNoCard);
  }
  const std::size_t lenAt = level4 ? 1 : 0;
  if (r.DLen < lenAt + 8) return Status(kStatusBadRequest);
  // A known UID length with its bytes asks for that card only.
  const uint8_t wantLen = r.Data[lenAt];
  const bool wantSpecific = wantLen == 4 || wantLen == 7;

  for (std::size_t i = 0; i < cards_.size(); ++i) {
    Card& c = cards_[i];
    const int in = c.PresenceAt(now);
    // ISO 14443-3: a halted card sleeps until it leaves the field; laid
    // back, it answers again, whichever way it was taken off.
    if (in < 0) halted_.erase(static_cast<int>(i));
    if (c.kind != CardKind::TypeA || in < 0) continue;
    if (auto h = halted_.find(static_cast<int>(i)); h != halted_.end()) {
      if (h->second == in) continue;  // still asleep
      halted_.erase(h);
    }
    if (wantSpecific &&
        (c.uid.size() != wantLen || std::memcmp(c.uid.data(), r.Data + lenAt + 1, wantLen) != 0))
      continue;
    if (level4 && c.ats.empty()) return Status(kStatusNoAnswer);

    active_ = static_cast<int>(i);
    activePresence_ = in;
    level4_ = level4;
    Bytes d;
    if (level4) d.push_back(static_cast<uint8_t>(c.ats.size()));
    d.push_back(static_cast<uint8_t>(c.uid.size()));
    for (std::size_t k = 0; k < 7; ++k) d.push_back(k < c.uid.size() ? c.uid[k] : 0);
    if (ex) d.insert(d.end(), c.atqa.begin(), c.atqa.end());
    d.push_back(c.sak);
    if (level4) {
      for (std::size_t k = 0; k < 6; ++k) d.push_back(k < c.ats.size() ? c.ats[k] : 0);
    } else {
      d.push_back(ex ? 0x00 : c.atqa[0]);
    }
    return Reply{kStatusOk, d};
  }
  return Status(kStatusNoCard);
}

Reply CardField::Halt(uint64_t now) {
  Card* c = Active(now);
  if (!c) return Status(kStatusNoCard);
  halted_[active_] = activePresence_;
  active_ = -1;
  return Reply{};
}

Reply CardField::Exchange(const TPortData& r, uint64_t now, bool apdu) {
  Card* c = Active(now);
  if (!c) return Status(kStatusNoCard);
  if (apdu && !level4_) return Status(kStatusNoAnswer);
  const Bytes in = Payload(r);
  if (in.size() < 2 || static_cast<std::size_t>(in[0] | (in[1] << 8)) != in.size() - 2)
    return Status(kStatusBadRequest);
  const Bytes send(in.begin() + 2, in.end());
  const auto& script = apdu ? c->apdus : c->raw;
  Bytes answer;
  if (auto it = script.find(send); it != script.end()) {
    answer = it->second;
  } else if (apdu) {
    // A simple card: SELECT succeeds, other instructions are unknown.
    answer = send.size() >= 2 && send[1] == 0xA4 ? Bytes{0x90, 0x00} : Bytes{0x6D, 0x00};
  } else {
    return Status(kStatusNoAnswer);
  }
  Bytes d{static_cast<uint8_t>(answer.size() & 0xFF), static_cast<uint8_t>(answer.size() >> 8)};
  d.insert(d.end(), answer.begin(), answer.end());
  return Reply{kStatusOk, d};
}

Reply CardField::ReadId(uint8_t command, uint64_t now) {
  for (const Card& c : cards_) {
    if (c.PresenceAt(now) < 0 || (!IsLowFrequency(c.kind) && !FieldOn())) continue;
    if (auto it = c.ids.find(command); it != c.ids.end()) return Reply{kStatusOk, it->second};
  }
  return Status(kStatusNoCard);
}

}  // namespace sim
