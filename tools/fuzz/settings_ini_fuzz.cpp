// Fuzz target for the typer's settings file: the number parser on any text,
// against a plain reading of its rule (standard-library conversions), and the
// settings (every key of the settings table) read from a file whose values are
// any text: each as its read-back rule leaves it, and what is written back
// reads back the same.
//
// Input: the keys' values in the file, in the order they are read, separated by
// '\n' (a value of one byte 0x01 is a missing key). A byte below 0xF0 is one
// character; 0xF0 and above take the next two bytes as one UTF-16 unit.

#include <charconv>
#include <cwchar>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "Settings.h"
#include "tests/settings_fakes.h"

namespace {

using fuzz::Input;

// The rule read plainly: an optional sign and decimal digits within the
// 32-bit range, or "0x" (either x) and one to eight hexadecimal digits taken
// as a 32-bit pattern.
std::optional<int32_t> PlainRule(const std::wstring& text) {
  std::string a;
  for (wchar_t c : text) {
    if (c <= 0 || c > 0x7F) return std::nullopt;  // no such character in a number
    a += static_cast<char>(c);
  }
  const char* const end = a.data() + a.size();
  if (a.size() > 2 && a[0] == '0' && (a[1] == 'x' || a[1] == 'X')) {
    if (a.size() > 10) return std::nullopt;
    uint32_t v = 0;
    const auto [p, ec] = std::from_chars(a.data() + 2, end, v, 16);
    if (ec != std::errc() || p != end) return std::nullopt;
    return static_cast<int32_t>(v);
  }
  const char* begin = a.data();
  if (!a.empty() && a[0] == '+') {
    ++begin;
    if (begin != end && *begin == '-') return std::nullopt;  // one sign only
  }
  int32_t v = 0;
  const auto [p, ec] = std::from_chars(begin, end, v, 10);
  if (ec != std::errc() || p != end || begin == end) return std::nullopt;
  return v;
}

// Keys get the input's values in the order they are asked for, as the
// platform's store reads a value of the file back (trimmed, unquoted: the
// same rule as the tests' fake); writes are kept.
class FuzzStore final : public ProfileStore {
 public:
  std::vector<std::optional<std::wstring>> values;
  std::map<std::wstring, std::wstring> written;
  int refuseAt = -1;  // the write number refused (-1: none)
  int writes = 0;

  std::optional<std::wstring> ReadString(const std::wstring& section, const std::wstring& key) override {
    const auto w = written.find(section + L"/" + key);
    if (w != written.end()) return w->second;
    if (next_ >= values.size()) return std::nullopt;
    const std::optional<std::wstring>& v = values[next_++];
    if (!v) return std::nullopt;
    return AsProfileReadsBack(*v);
  }
  bool WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) override {
    if (writes++ == refuseAt) return false;
    written[section + L"/" + key] = value;
    return true;
  }
  std::wstring Name() const override { return L"fuzz.set"; }

 private:
  std::size_t next_ = 0;
};

class CountingNotifier final : public SettingsNotifier {
 public:
  int calls = 0;
  void WriteFailed(const std::wstring&) override { ++calls; }
};

std::vector<std::wstring> Values(Input& in) {
  std::vector<std::wstring> out(1);
  while (!in.Empty()) {
    const uint8_t b = in.Byte();
    if (b == '\n') {
      out.emplace_back();
    } else if (b < 0xF0) {
      out.back() += static_cast<wchar_t>(b);
    } else {
      out.back() += static_cast<wchar_t>(in.Word());
    }
  }
  return out;
}

void CheckInRange(const TyperSettings& s) {
  FUZZ_CHECK(s.CARD_BYTES >= 1 && s.CARD_BYTES <= 8);
  FUZZ_CHECK(s.NUMERING_SYS <= 2);
  FUZZ_CHECK(s.MCHIP_MODE == 0 || s.MCHIP_MODE == 3 || s.MCHIP_MODE == 7);
  // Whatever a key's rule: what it made of the text, it keeps.
  for (const SettingKey& k : kSettingKeys) FUZZ_CHECK(k.readBack(k.get(s)) == k.get(s));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const std::vector<std::wstring> values = Values(in);

  FuzzStore store;
  for (const std::wstring& v : values) {
    FUZZ_CHECK(ParseIniInteger(v) == PlainRule(v));
    store.values.push_back(v == L"\x01" ? std::nullopt : std::optional<std::wstring>(v));
  }
  // A number reads back as itself from its decimal text (as the settings are
  // written) and from its hexadecimal one: the input's numbers, and its first
  // four bytes taken as one.
  std::vector<int32_t> numbers;
  for (const std::wstring& v : values)
    if (const std::optional<int32_t> n = ParseIniInteger(v)) numbers.push_back(*n);
  uint32_t first = 0;
  for (std::size_t i = 0; i < 4 && i < size; ++i) first |= uint32_t{data[i]} << (8 * i);
  numbers.push_back(static_cast<int32_t>(first));
  for (const int32_t n : numbers) {
    FUZZ_CHECK(ParseIniInteger(std::to_wstring(n)) == n);
    wchar_t hex[16];
    std::swprintf(hex, 16, L"0x%X", static_cast<unsigned>(n));
    FUZZ_CHECK(ParseIniInteger(hex) == n);
  }

  IniFile ini(store);
  const TyperSettings s = ReadSettings(ini);
  CheckInRange(s);
  // Every key was asked for, each once: a value for each, in the table's order.
  const std::size_t keys = kSettingKeys.size();
  for (std::size_t i = 0; i < keys; ++i) {
    const std::optional<std::wstring>& v = i < store.values.size() ? store.values[i] : std::nullopt;
    const SettingKey& k = kSettingKeys[i];
    const std::optional<int32_t> n = v ? ParseIniInteger(AsProfileReadsBack(*v)) : std::nullopt;
    FUZZ_CHECK(k.get(s) == k.readBack(n.value_or(k.fallback)));
  }

  // Saved and read again: the same settings, corrected values included.
  FuzzStore saved;
  CountingNotifier notifier;
  FUZZ_CHECK(WriteSettings(saved, s, notifier) && notifier.calls == 0);
  IniFile again(saved);
  FUZZ_CHECK(ReadSettings(again) == s);

  // A store that refuses one write: told once, nothing written after it.
  FuzzStore refusing;
  refusing.refuseAt = static_cast<int>(size % (keys + 1));
  const bool ok = WriteSettings(refusing, s, notifier);
  FUZZ_CHECK(ok == (refusing.refuseAt >= static_cast<int>(keys)));
  FUZZ_CHECK(notifier.calls == (ok ? 0 : 1));
  FUZZ_CHECK(refusing.written.size() == (ok ? keys : static_cast<std::size_t>(refusing.refuseAt)));
  // Each key the table's, and none left out of a whole save.
  for (const SettingKey& k : kSettingKeys)
    FUZZ_CHECK(saved.written.count(std::wstring(k.section) + L"/" + k.key) == 1);
  FUZZ_CHECK(saved.written.size() == keys);
  return 0;
}
