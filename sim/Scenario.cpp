#include "Scenario.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "MifareCards.h"

namespace sim {

namespace {

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

[[noreturn]] void Fail(int line, const std::string& what) {
  throw ScenarioError("scenario line " + std::to_string(line) + ": " + what);
}

std::map<std::string, SectionHandler>& Handlers() {
  static std::map<std::string, SectionHandler> handlers;
  return handlers;
}

void ApplyFault(const ScenarioEntry& e, SimReader& reader) {
  // "name", "name xN", "name forever", "trickle 40ms"
  std::istringstream in(e.value);
  std::string name, word;
  in >> name;
  Fault f;
  if (!ParseFault(name, &f)) Fail(e.line, "unknown fault '" + name + "'");
  int count = 1;
  uint32_t gapUs = 40000;
  while (in >> word) {
    if (word == "forever") {
      count = -1;
    } else if (word.size() > 1 && word[0] == 'x') {
      count = static_cast<int>(ScenarioNumber({e.key, word.substr(1), e.line}, 1000000));
    } else if (word.size() > 2 && word.compare(word.size() - 2, 2, "ms") == 0) {
      gapUs = ScenarioNumber({e.key, word.substr(0, word.size() - 2), e.line}, 60000) * 1000;
    } else {
      Fail(e.line, "unexpected '" + word + "' after the fault");
    }
  }
  reader.Inject(f, count, gapUs);
}

std::vector<Presence> ParsePresence(const ScenarioEntry& e);

// One key names the chip: the type FT_GetDeviceInfo reports, which decides
// what the EEPROM calls do, and the bridge model its receive path follows
// (full speed: 62-byte packets; the H chips: high speed). "ideal" is an
// FT232R whose replies arrive whole and whose writes take no line time.
struct ChipKey {
  const char* name;
  uint32_t type;
  Chip bridge;
};
constexpr ChipKey kChips[] = {
    {"232R", FT_DEVICE_232R, Chip::FT232R},    {"BM", FT_DEVICE_BM, Chip::FT232BM},
    {"AM", FT_DEVICE_AM, Chip::FT232BM},       {"100AX", FT_DEVICE_100AX, Chip::FT232BM},
    {"2232C", FT_DEVICE_2232C, Chip::FT232BM}, {"2232H", FT_DEVICE_2232H, Chip::FT232H},
    {"4232H", FT_DEVICE_4232H, Chip::FT232H},  {"232H", FT_DEVICE_232H, Chip::FT232H},
    {"X", FT_DEVICE_X_SERIES, Chip::FT232R},   {"ft232r", FT_DEVICE_232R, Chip::FT232R},
    {"ft232bm", FT_DEVICE_BM, Chip::FT232BM},  {"ft232h", FT_DEVICE_232H, Chip::FT232H},
    {"ideal", FT_DEVICE_232R, Chip::Ideal},
};

void ApplyChip(const ScenarioEntry& e, DeviceConfig& c) {
  for (const ChipKey& k : kChips) {
    if (e.value == k.name) {
      c.chip = k.type;
      c.bridge = k.bridge;
      return;
    }
  }
  Fail(e.line, "unknown chip '" + e.value +
                   "' (232R, BM, AM, 100AX, 2232C, 2232H, 4232H, 232H, X, ft232r, ft232bm, ft232h, ideal)");
}

// The name a device's chip is written back with; none for the default.
const char* ChipKeyOf(const DeviceConfig& c) {
  if (c.bridge == Chip::Ideal) return "ideal";
  if (c.chip == FT_DEVICE_232R) return nullptr;
  for (const ChipKey& k : kChips)
    if (k.type == c.chip) return k.name;
  return nullptr;
}

void ApplyDevice(const ScenarioSection& s, SimBus& bus) {
  DeviceConfig c;
  // A scenario's readers sit behind the bridge our readers are built with.
  c.bridge = Chip::FT232R;
  bool readerSet = false;
  std::vector<const ScenarioEntry*> late;  // need the reader to exist
  for (const ScenarioEntry& e : s.entries) {
    if (e.key == "vid")
      c.vendorId = static_cast<uint16_t>(ScenarioNumber(e, 0xFFFF));
    else if (e.key == "pid")
      c.productId = static_cast<uint16_t>(ScenarioNumber(e, 0xFFFF));
    else if (e.key == "manufacturer")
      c.manufacturer = e.value;
    else if (e.key == "manufacturer_id")
      c.manufacturerId = e.value;
    else if (e.key == "description")
      c.description = e.value;
    else if (e.key == "serial")
      c.serial = ScenarioBytes(e);
    else if (e.key == "serial_text")
      c.serial = e.value;
    else if (e.key == "held")
      c.held = ScenarioBool(e);
    else if (e.key == "ee_read_fails")
      c.eeReadFails = ScenarioBool(e);
    else if (e.key == "ee_program_fails")
      c.eeProgramFails = ScenarioBool(e);
    else if (e.key == "ee_program_ignored")
      c.eeProgramIgnored = ScenarioBool(e);
    else if (e.key == "chip")
      ApplyChip(e, c);
    else if (e.key == "manufacturer_id_from_serial")
      c.manufacturerIdFromSerial = ScenarioBool(e);
    else if (e.key == "user_area")
      c.userArea = ScenarioBytes(e);
    else if (e.key == "ee_program_wipes_user_area")
      c.eeProgramWipesUserArea = ScenarioBool(e);
    else if (e.key == "ee_program_ms")
      c.eeProgramMs = static_cast<uint32_t>(ScenarioNumber(e, 600000));
    else if (e.key == "plugged")
      c.plugged = ParsePresence(e);
    else if (e.key == "plugged_while")
      c.pluggedWhile = e.value;
    else if (e.key == "latency_timer_ms") {
      const uint32_t ms = ScenarioNumber(e, 255);
      if (ms == 0) Fail(e.line, "a latency timer takes 1 to 255 ms");
      c.latencyTimerMs = static_cast<uint8_t>(ms);
    } else if (e.key == "latency_worst_case")
      c.latencyWorstCase = ScenarioBool(e);
    else if (e.key == "reader") {
      c.reader = ScenarioBool(e);
      readerSet = true;
    } else if (e.key == "reply_latency_ms" || e.key == "fault" || e.key == "sepro" || e.key == "reader_id" ||
               e.key == "mfc_key" || e.key == "aes_key")
      late.push_back(&e);
    else
      Fail(e.line, "unknown key '" + e.key + "' in [device]");
  }
  if (!readerSet) c.reader = IsReaderIdentity(c.vendorId, c.productId);
  SimDevice& d = bus.Add(c);
  for (const ScenarioEntry* e : late) {
    if (!d.Reader()) Fail(e->line, "'" + e->key + "' needs a device with a reader");
    ReaderModel& m = d.Reader()->Model();
    if (e->key == "fault") {
      ApplyFault(*e, *d.Reader());
    } else if (e->key == "sepro") {
      const std::string b = ScenarioBytes(*e);
      if (b.size() != 4) Fail(e->line, "sepro takes 4 bytes");
      for (int i = 0; i < 4; ++i) m.sepro[i] = static_cast<uint8_t>(b[i]);
    } else if (e->key == "reader_id") {
      const std::string b = ScenarioBytes(*e);
      m.readerId.assign(b.begin(), b.end());
    } else if (e->key == "mfc_key") {
      MifareCards& mc = d.Reader()->Field().Mifare();
      const auto [slot, key] = ScenarioNumberedBytes(*e, mc.classicKeys.size() - 1, 6);
      std::copy_n(key.begin(), mc.classicKeys[slot].size(), mc.classicKeys[slot].begin());
    } else if (e->key == "aes_key") {
      MifareCards& mc = d.Reader()->Field().Mifare();
      const auto [slot, key] = ScenarioNumberedBytes(*e, mc.aesKeys.size() - 1, 16);
      std::copy_n(key.begin(), mc.aesKeys[slot].size(), mc.aesKeys[slot].begin());
    } else {
      d.Reader()->SetReplyLatencyUs(ScenarioNumber(*e, 60000) * 1000);
    }
  }
}

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// "0-500, 1500-" in milliseconds; an open end lasts forever.
std::vector<Presence> ParsePresence(const ScenarioEntry& e) {
  std::vector<Presence> out;
  std::istringstream in(e.value);
  std::string part;
  while (std::getline(in, part, ',')) {
    part = Trim(part);
    const std::size_t dash = part.find('-');
    if (dash == std::string::npos) Fail(e.line, "presence '" + part + "' needs from-to");
    Presence p;
    p.fromUs = uint64_t{ScenarioNumber({e.key, Trim(part.substr(0, dash)), e.line}, 86400000)} * 1000;
    const std::string to = Trim(part.substr(dash + 1));
    if (!to.empty()) p.toUs = uint64_t{ScenarioNumber({e.key, to, e.line}, 86400000)} * 1000;
    if (p.toUs <= p.fromUs) Fail(e.line, "presence '" + part + "' ends before it starts");
    out.push_back(p);
  }
  if (out.empty()) Fail(e.line, "empty presence");
  return out;
}

// "00 A4 04 00 -> 90 00"
std::pair<Bytes, Bytes> ParseScript(const ScenarioEntry& e) {
  const std::size_t arrow = e.value.find("->");
  if (arrow == std::string::npos) Fail(e.line, "expected 'bytes -> bytes'");
  return {ToBytes(ScenarioBytes({e.key, e.value.substr(0, arrow), e.line})),
          ToBytes(ScenarioBytes({e.key, e.value.substr(arrow + 2), e.line}))};
}

// "block = 4: 16 bytes", "key_a = 1: 6 bytes" (16 on a Plus card), "sl3 = yes".
void ApplyMifareMemory(const ScenarioEntry& e, Card& c) {
  MifareMemory& m = c.mifare;
  if (m.model == MifareModel::None) Fail(e.line, "'" + e.key + "' needs 'mifare = 1k, 4k or plus'");
  const bool plus = m.model == MifareModel::Plus;
  if (e.key == "sl3") {
    if (!plus) Fail(e.line, "'sl3' is for Mifare Plus cards");
    m.sl3 = ScenarioBool(e);
  } else if (e.key == "block") {
    const auto [block, bytes] = ScenarioNumberedBytes(e, static_cast<uint32_t>(m.blocks.size() - 1), 16);
    std::copy_n(bytes.begin(), m.blocks[block].size(), m.blocks[block].begin());
  } else {
    const bool keyB = e.key == "key_b";
    const auto [sector, key] =
        ScenarioNumberedBytes(e, static_cast<uint32_t>(MifareSectors(m.model) - 1), plus ? 16 : 6);
    if (plus) {
      Block k;
      std::copy_n(key.begin(), k.size(), k.begin());
      m.aesKeys[static_cast<uint16_t>(kPlusSectorKeys + 2 * sector + (keyB ? 1 : 0))] = k;
    } else {
      ClassicKey k;
      std::copy_n(key.begin(), k.size(), k.begin());
      SetClassicKey(c, static_cast<int>(sector), keyB, k);
    }
  }
}

void ApplyCard(const ScenarioSection& s, SimBus& bus) {
  SimReader* reader = bus.Size() ? bus.Device(bus.Size() - 1).Reader() : nullptr;
  if (!reader) Fail(s.line, "[card] must follow a [device] with a reader");
  Card c;
  bool kindSet = false;
  bool sakSet = false, atqaSet = false, atsSet = false;
  MifareModel mifare = MifareModel::None;
  std::vector<const ScenarioEntry*> memory;  // applied once the card's memory exists
  // Identifier keys by kind: scenario key -> reader command.
  static const std::map<std::string, uint8_t> kIdKeys = {{"asn", 0x50},      {"asn_coded", 0x51},
                                                         {"pan", 0x56},      {"pan_hash", 0x57},
                                                         {"pan_full", 0x65}, {"id_coded", 0x54}};
  static const std::map<CardKind, uint8_t> kIdCommand = {{CardKind::Ardune, 0x52}, {CardKind::TypeB, 0x53},
                                                         {CardKind::ICode, 0x55},  {CardKind::EM, 0x60},
                                                         {CardKind::Hid, 0x61},    {CardKind::CP, 0x62}};
  for (const ScenarioEntry& e : s.entries) {
    if (e.key == "type") {
      if (!ParseCardKind(e.value, &c.kind)) Fail(e.line, "unknown card type '" + e.value + "'");
      kindSet = true;
    } else if (e.key == "uid") {
      c.uid = ToBytes(ScenarioBytes(e));
      if (c.uid.size() != 4 && c.uid.size() != 7 && c.uid.size() != 10)
        Fail(e.line, "a UID has 4, 7 or 10 bytes");
    } else if (e.key == "sak") {
      c.sak = static_cast<uint8_t>(ScenarioNumber(e, 0xFF));
      sakSet = true;
    } else if (e.key == "atqa") {
      const Bytes b = ToBytes(ScenarioBytes(e));
      if (b.size() != 2) Fail(e.line, "atqa takes 2 bytes");
      c.atqa = {b[0], b[1]};
      atqaSet = true;
    } else if (e.key == "ats") {
      c.ats = ToBytes(ScenarioBytes(e));
      atsSet = true;
    } else if (e.key == "mifare") {
      if (e.value == "1k")
        mifare = MifareModel::Classic1k;
      else if (e.value == "4k")
        mifare = MifareModel::Classic4k;
      else if (e.value == "plus")
        mifare = MifareModel::Plus;
      else
        Fail(e.line, "unknown Mifare card '" + e.value + "' (1k, 4k or plus)");
    } else if (e.key == "block" || e.key == "key_a" || e.key == "key_b" || e.key == "sl3") {
      memory.push_back(&e);
    } else if (e.key == "present") {
      c.presence = ParsePresence(e);
    } else if (e.key == "present_while") {
      c.presentWhile = e.value;
    } else if (e.key == "apdu") {
      c.apdus.insert(ParseScript(e));
    } else if (e.key == "raw") {
      c.raw.insert(ParseScript(e));
    } else if (e.key == "id") {
      if (!kindSet || !kIdCommand.count(c.kind))
        Fail(e.line, "'id' needs a type with one identifier, given first");
      c.ids[kIdCommand.at(c.kind)] = ToBytes(ScenarioBytes(e));
    } else if (auto it = kIdKeys.find(e.key); it != kIdKeys.end()) {
      c.ids[it->second] = ToBytes(ScenarioBytes(e));
    } else {
      Fail(e.line, "unknown key '" + e.key + "' in [card]");
    }
  }
  if (!kindSet) Fail(s.line, "[card] needs a type");
  if (c.kind == CardKind::TypeA && c.uid.empty()) Fail(s.line, "a Type A card needs a uid");
  if (mifare != MifareModel::None) {
    if (c.kind != CardKind::TypeA) Fail(s.line, "a Mifare card is of type a");
    const Card defaults = MifareCard(mifare, c.uid);
    if (!sakSet) c.sak = defaults.sak;
    if (!atqaSet) c.atqa = defaults.atqa;
    if (!atsSet) c.ats = defaults.ats;
    FormatMifare(c, mifare);
  }
  for (const ScenarioEntry* e : memory) ApplyMifareMemory(*e, c);
  reader->Field().Add(std::move(c));
}

void ApplyBus(const ScenarioSection& s, SimBus& bus) {
  for (const ScenarioEntry& e : s.entries) {
    if (e.key == "list_fails")
      bus.listFails = ScenarioBool(e);
    else
      Fail(e.line, "unknown key '" + e.key + "' in [bus]");
  }
}

}  // namespace

std::vector<ScenarioSection> ParseScenarioText(const std::string& text) {
  std::vector<ScenarioSection> out;
  std::istringstream in(text);
  std::string raw;
  int line = 0;
  while (std::getline(in, raw)) {
    ++line;
    const std::size_t hash = raw.find('#');
    const std::string l = Trim(hash == std::string::npos ? raw : raw.substr(0, hash));
    if (l.empty()) continue;
    if (l.front() == '[') {
      if (l.back() != ']') Fail(line, "section header without ']'");
      out.push_back({Trim(l.substr(1, l.size() - 2)), line, {}});
      continue;
    }
    const std::size_t eq = l.find('=');
    if (eq == std::string::npos) Fail(line, "expected key = value");
    if (out.empty()) Fail(line, "key before any section");
    out.back().entries.push_back({Trim(l.substr(0, eq)), Trim(l.substr(eq + 1)), line});
  }
  return out;
}

void RegisterScenarioSection(const std::string& name, SectionHandler handler) {
  Handlers()[name] = std::move(handler);
}

void ApplyScenario(const std::vector<ScenarioSection>& sections, SimBus& bus) {
  for (const ScenarioSection& s : sections) {
    if (s.name == "device")
      ApplyDevice(s, bus);
    else if (s.name == "bus")
      ApplyBus(s, bus);
    else if (s.name == "card")
      ApplyCard(s, bus);
    else if (auto it = Handlers().find(s.name); it != Handlers().end())
      it->second(s, bus);
    else
      Fail(s.line, "unknown section [" + s.name + "]");
  }
}

std::string DevicesScenarioText(SimBus& bus) {
  std::ostringstream out;
  for (std::size_t i = 0; i < bus.Size(); ++i) {
    const DeviceConfig& c = bus.Device(i).Config();
    char ids[48];
    std::snprintf(ids, sizeof ids, "vid = 0x%04X\npid = 0x%04X\n", c.vendorId, c.productId);
    out << (i ? "\n" : "") << "[device]\n" << ids;
    if (!c.manufacturer.empty()) out << "manufacturer = " << c.manufacturer << "\n";
    if (!c.manufacturerId.empty()) out << "manufacturer_id = " << c.manufacturerId << "\n";
    if (!c.description.empty()) out << "description = " << c.description << "\n";
    const auto bytes = [&](const char* key, const std::string& value) {
      out << key << " =";
      for (unsigned char b : value) {
        char hex[4];
        std::snprintf(hex, sizeof hex, " %02X", b);
        out << hex;
      }
      out << "\n";
    };
    bytes("serial", c.serial);
    if (const char* chip = ChipKeyOf(c)) out << "chip = " << chip << "\n";
    if (!c.userArea.empty()) bytes("user_area", c.userArea);
  }
  return out.str();
}

void LoadScenarioText(const std::string& text, SimBus& bus) { ApplyScenario(ParseScenarioText(text), bus); }

void LoadScenarioFile(const std::string& path, SimBus& bus) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw ScenarioError("cannot open scenario file " + path);
  std::ostringstream text;
  text << f.rdbuf();
  LoadScenarioText(text.str(), bus);
}

uint32_t ScenarioNumber(const ScenarioEntry& e, uint32_t max) {
  const std::string& v = e.value;
  const bool hex = v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X');
  const std::string digits = hex ? v.substr(2) : v;
  if (digits.empty() || digits.size() > 10) Fail(e.line, "'" + v + "' is not a number");
  uint64_t n = 0;
  for (char ch : digits) {
    const int d = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                  : hex && std::isxdigit(static_cast<unsigned char>(ch))
                      ? std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10
                      : -1;
    if (d < 0) Fail(e.line, "'" + v + "' is not a number");
    n = n * (hex ? 16 : 10) + static_cast<uint64_t>(d);
  }
  if (n > max) Fail(e.line, "'" + v + "' is out of range");
  return static_cast<uint32_t>(n);
}

bool ScenarioBool(const ScenarioEntry& e) {
  if (e.value == "yes" || e.value == "true" || e.value == "1") return true;
  if (e.value == "no" || e.value == "false" || e.value == "0") return false;
  Fail(e.line, "'" + e.value + "' is not yes or no");
}

std::pair<uint32_t, std::string> ScenarioNumberedBytes(const ScenarioEntry& e, uint32_t max,
                                                       std::size_t count) {
  const std::size_t colon = e.value.find(':');
  if (colon == std::string::npos) Fail(e.line, "expected 'number: bytes'");
  const uint32_t n = ScenarioNumber({e.key, Trim(e.value.substr(0, colon)), e.line}, max);
  std::string bytes = ScenarioBytes({e.key, e.value.substr(colon + 1), e.line});
  if (bytes.size() != count) Fail(e.line, "'" + e.key + "' takes " + std::to_string(count) + " bytes");
  return {n, std::move(bytes)};
}

std::string ScenarioBytes(const ScenarioEntry& e) {
  std::istringstream in(e.value);
  std::string tok, out;
  while (in >> tok) {
    if (tok.size() != 2 || !std::isxdigit(static_cast<unsigned char>(tok[0])) ||
        !std::isxdigit(static_cast<unsigned char>(tok[1])))
      Fail(e.line, "'" + tok + "' is not a hex byte");
    out += static_cast<char>(std::stoi(tok, nullptr, 16));
  }
  return out;
}

}  // namespace sim
