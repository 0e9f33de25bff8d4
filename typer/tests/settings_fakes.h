#pragma once
// An in-memory key store that logs writes and can refuse one key, and a notifier
// that counts what it was told.

#include <cwchar>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Settings.h"
#include "settings_print.h"

// A value's text in the file as the private-profile functions hand it back:
// GetPrivateProfileString's documentation: quotes around the value (single or
// double) are discarded; the spaces and tabs at its ends are not part of it
// (what Wine's reader does too; settings_win_test checks both on the real store).
inline std::wstring AsProfileReadsBack(const std::wstring& text) {
  size_t first = text.find_first_not_of(L" \t");
  if (first == std::wstring::npos) return L"";
  std::wstring value = text.substr(first, text.find_last_not_of(L" \t") - first + 1);
  if (value.size() >= 2 && (value.front() == L'"' || value.front() == L'\'') &&
      value.back() == value.front()) {
    return value.substr(1, value.size() - 2);
  }
  return value;
}

// The store's cases of trimming and quotes, for the fake here and the real store
// under Wine: what is in the file after '=', and what reads back.
struct ReadBackCase {
  const char* inFile;
  const wchar_t* readsBack;
};
inline constexpr ReadBackCase kReadBackCases[] = {
    {"5", L"5"},     {"  5  ", L"5"},     {"\t5\t", L"5"},   {"\"5\"", L"5"},         {" \"5\" ", L"5"},
    {"'5'", L"5"},   {"\" 5 \"", L" 5 "}, {"\"5'", L"\"5'"}, {"\"\"5\"\"", L"\"5\""}, {"\"", L"\""},
    {"5 6", L"5 6"}, {"\"\"", L""},       {"", L""},
};

class MemoryProfileStore : public ProfileStore {
 public:
  using Key = std::pair<std::wstring, std::wstring>;

  // values holds the text after '=' as it stands in the file.
  std::optional<std::wstring> ReadString(const std::wstring& section, const std::wstring& key) override {
    auto it = values.find({section, key});
    if (it == values.end()) return std::nullopt;
    return AsProfileReadsBack(it->second);
  }

  bool WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) override {
    if (beforeWrite) std::exchange(beforeWrite, nullptr)();
    if (key == refuseKey) return false;
    values[{section, key}] = value;
    missing = false;
    writes.push_back({section, key});
    return true;
  }

  std::wstring Name() const override { return L"C:\\Typer\\KWG40.set"; }

  // The file's contents: what is stored, or that there is no file.
  std::string Version() override {
    if (missing) return kMissingFile;
    std::string v;
    for (const auto& [k, text] : values) {
      for (const std::wstring* part : {&k.first, &k.second, &text}) {
        v.append(part->begin(), part->end());
        v += '\n';
      }
    }
    return v;
  }

  // Another writer replacing the whole file, as a site's roll-out does.
  void Replace(std::map<Key, std::wstring> file) {
    values = std::move(file);
    missing = false;
  }

  std::map<Key, std::wstring> values;
  std::vector<Key> writes;
  std::wstring refuseKey;
  bool missing = false;
  // Run once, before the next write: a file replaced in the middle of a save.
  std::function<void()> beforeWrite;
};

// The lines of a file the first save made, as the private-profile functions
// lay it out: a section's header where the first of its keys is written, and
// each later key of a section at that section's end.
inline std::vector<std::string> SettingsFileLines(const TyperSettings& s) {
  std::vector<std::pair<std::wstring, std::vector<std::string>>> sections;
  for (const SettingKey& k : kSettingKeys) {
    auto it = sections.begin();
    while (it != sections.end() && it->first != k.section) ++it;
    if (it == sections.end()) it = sections.insert(it, {k.section, {}});
    std::string line(k.key, k.key + std::wcslen(k.key));
    line += '=';
    line += std::to_string(k.get(s));
    it->second.push_back(line);
  }
  std::vector<std::string> lines;
  for (const auto& [section, keys] : sections) {
    std::string header(1, '[');
    header.append(section.begin(), section.end());
    header += ']';
    lines.push_back(header);
    lines.insert(lines.end(), keys.begin(), keys.end());
  }
  return lines;
}

class RecordingNotifier : public SettingsNotifier {
 public:
  void WriteFailed(const std::wstring& fileName) override { told.push_back(fileName); }
  std::vector<std::wstring> told;
};
