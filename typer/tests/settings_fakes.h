#pragma once
// An in-memory key store that logs writes and can refuse one key, and a notifier
// that counts what it was told.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Settings.h"

class MemoryProfileStore : public ProfileStore {
 public:
  using Key = std::pair<std::wstring, std::wstring>;

  std::optional<std::wstring> ReadString(const std::wstring& section, const std::wstring& key) override {
    auto it = values.find({section, key});
    if (it == values.end()) return std::nullopt;
    return it->second;
  }

  bool WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) override {
    if (key == refuseKey) return false;
    values[{section, key}] = value;
    writes.push_back({section, key});
    return true;
  }

  std::wstring Name() const override { return L"C:\\Typer\\KWG40.set"; }

  std::map<Key, std::wstring> values;
  std::vector<Key> writes;
  std::wstring refuseKey;
};

class RecordingNotifier : public SettingsNotifier {
 public:
  void WriteFailed(const std::wstring& fileName) override { told.push_back(fileName); }
  std::vector<std::wstring> told;
};
