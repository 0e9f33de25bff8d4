#pragma once
// Scenario files describe a simulated bus for the driver double and the demo.
//
//   # two readers and a device of another maker
//   [device]
//   description = ZX-D25 Reader
//   pid = 0xE3B5
//   serial = E3 B5 05 0C 41 11 13 46     (hex bytes; serial_text = ABC for text)
//   fault = bad-check x2                 (no-reply, short-reply, ..., trickle 40ms)
//   plugged = 0-2000, 5000-              (attached to the bus then, in ms; default: always)
//   plugged_while = C:\path\reader.on    (attached only while that file exists)
//
//   [card]                               (in the field of the reader above)
//   type = a                             (a, icode, em, hid, cp, b, bank, ardune)
//   uid = 04 A1 B2 C3                    (Type A: 4, 7 or 10 bytes)
//   present = 0-1500, 3000-              (milliseconds; default: always)
//   present_while = C:\path\card.on      (only while that file exists)
//
//   [card]                               (a Mifare Classic 1K card)
//   type = a
//   uid = 04 A1 B2 C3
//   mifare = 1k                          (1k, 4k or plus; fresh memory, transport keys)
//   block = 4: 00 11 22 .. FF            (block number: 16 bytes)
//   key_a = 1: A0 A1 A2 A3 A4 A5         (sector: key; 16-byte AES keys on plus)
//
// Keys of [device]: vid, pid, manufacturer, manufacturer_id, description,
// serial, serial_text, held, ee_read_fails, ee_program_fails,
// ee_program_ignored (the program call succeeds, nothing changes), plugged,
// plugged_while (unplugged, a device is not listed and its open handles fail
// until closed; plugged back, it is opened anew), chip (the bridge: ft232r,
// the default, ft232bm, ft232h, or ideal for replies whole with writes taking
// no time), latency_timer_ms (the site's latency timer, 1..255, default 16),
// latency_worst_case (each partial packet waits the whole timer), reader,
// reply_latency_ms, fault, sepro (4 bytes), reader_id, mfc_key = N: 6 bytes
// (the reader's Classic key memory, 0..63), aes_key = N: 16 bytes (its AES key
// slots, 0..15). Keys of [bus]: list_fails. Keys of [card]: type, uid, sak,
// atqa, ats (level 4 when given), present, apdu = XX .. -> YY .., raw = XX ..
// -> YY .. (level-3 script), id (icode, em, hid, cp, b, ardune), id_coded (b),
// asn, asn_coded, pan, pan_hash, pan_full (bank); for Mifare cards mifare,
// block, key_a, key_b and sl3 (plus: personalised already; default no). A
// Mifare card gets its model's SAK, ATQA (and ATS) unless given. Booleans:
// yes/no.
// A device with our readers' identity has a reader unless `reader = no`.

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "SimBus.h"

namespace sim {

struct ScenarioError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct ScenarioEntry {
  std::string key, value;
  int line;
};

struct ScenarioSection {
  std::string name;
  int line;
  std::vector<ScenarioEntry> entries;
};

// Splits the text into sections; throws ScenarioError with the line number.
std::vector<ScenarioSection> ParseScenarioText(const std::string& text);

// Builds the bus a scenario describes. Sections other than [bus] and [device]
// go to the extension handlers registered by name (card models add theirs).
using SectionHandler = std::function<void(const ScenarioSection&, SimBus&)>;
void RegisterScenarioSection(const std::string& name, SectionHandler handler);
void ApplyScenario(const std::vector<ScenarioSection>& sections, SimBus& bus);

void LoadScenarioText(const std::string& text, SimBus& bus);
void LoadScenarioFile(const std::string& path, SimBus& bus);

// The devices' EEPROM contents as [device] sections that load back into the
// same identities (vid, pid, the strings, serial as hex bytes). Strings with
// '#' or with spaces at either end do not survive the round trip.
std::string DevicesScenarioText(SimBus& bus);

// Value helpers for section handlers; they throw ScenarioError naming the line.
uint32_t ScenarioNumber(const ScenarioEntry& e, uint32_t max);
bool ScenarioBool(const ScenarioEntry& e);
std::string ScenarioBytes(const ScenarioEntry& e);  // "E3 B5 .." -> raw bytes
// "N: XX XX .." -> N (at most max) and exactly `count` raw bytes.
std::pair<uint32_t, std::string> ScenarioNumberedBytes(const ScenarioEntry& e, uint32_t max,
                                                       std::size_t count);

}  // namespace sim
