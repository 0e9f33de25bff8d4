#include "Settings.h"

#include <mutex>
#include <utility>
#include <vector>

namespace {

// The copy the threads share. The polling thread takes it every cycle and the
// main thread sets it after a load or the dialog's OK: the lock is held for a
// copy of a few bytes, never across a call.
struct SharedSettings {
  std::mutex lock;
  TyperSettings value;
};

SharedSettings& Shared() {
  static SharedSettings shared;
  return shared;
}

}  // namespace

TyperSettings ReadSettings(IniFile& ini) {
  TyperSettings s;
  for (const SettingKey& k : kSettingKeys)
    k.set(s, k.readBack(ini.ReadInteger(k.section, k.key, k.fallback)));
  return s;
}

bool WriteSettings(ProfileStore& store, const TyperSettings& s, SettingsNotifier& notifier) {
  IniFile ini(store);
  for (const SettingKey& k : kSettingKeys) {
    if (!ini.WriteInteger(k.section, k.key, k.get(s))) {
      notifier.WriteFailed(store.Name());
      return false;
    }
  }
  return true;
}

TyperSettings WithChanges(const TyperSettings& base, const TyperSettings& from, const TyperSettings& to) {
  TyperSettings s = base;
  for (const SettingKey& k : kSettingKeys)
    if (k.get(from) != k.get(to)) k.set(s, k.get(to));
  return s;
}

TyperSettings SettingsSync::Load(ProfileStore& store) {
  version_ = store.Version();
  IniFile ini(store);
  read_ = ReadSettings(ini);
  loaded_ = true;
  return read_;
}

std::optional<TyperSettings> SettingsSync::Refresh(ProfileStore& store, const TyperSettings& current) {
  // Taken before the values: a change while they are read shows next time.
  std::string version = store.Version();
  if (loaded_ && version == version_) return std::nullopt;
  // Gone for a moment (a file being replaced), or for good: nothing to take;
  // the next save writes it again.
  if (loaded_ && version == kMissingFile) return std::nullopt;
  IniFile ini(store);
  const TyperSettings now = ReadSettings(ini);
  const TyperSettings merged = loaded_ ? WithChanges(now, read_, current) : current;
  read_ = now;
  version_ = std::move(version);
  loaded_ = true;
  if (merged == current) return std::nullopt;
  return merged;
}

bool SettingsSync::Save(ProfileStore& store, TyperSettings& current, SettingsNotifier& notifier) {
  if (auto fresh = Refresh(store, current)) current = *fresh;
  // Which keys, decided from the file as it is now, before any is written: a
  // file replaced meanwhile gets these and keeps the rest. A key holding the
  // same number in another form (0x5) stays as it is.
  std::vector<const SettingKey*> keys;
  for (const SettingKey& k : kSettingKeys) {
    const auto stored = store.ReadString(k.section, k.key);
    const auto number = stored ? ParseIniInteger(*stored) : std::nullopt;
    if (number != k.get(current)) keys.push_back(&k);
  }
  bool wrote = false;
  IniFile ini(store);
  for (const SettingKey* k : keys) {
    if (!ini.WriteInteger(k->section, k->key, k->get(current))) {
      notifier.WriteFailed(store.Name());
      // Read again next time: some keys may be written.
      version_.clear();
      loaded_ = false;
      return false;
    }
    wrote = true;
  }
  read_ = current;
  // The version stays the one before these writes: the next Refresh reads
  // the file again, and so sees a new file put there while they were made.
  if (wrote) version_ += '*';
  return true;
}

std::wstring SettingsPathFor(const std::wstring& programPath) {
  size_t folderEnd = programPath.find_last_of(L"\\/");
  size_t dot = programPath.find_last_of(L'.');
  if (dot == std::wstring::npos || (folderEnd != std::wstring::npos && dot < folderEnd)) {
    return programPath + L".set";
  }
  return programPath.substr(0, dot) + L".set";
}

TyperSettings CurrentSettings() {
  SharedSettings& sh = Shared();
  std::lock_guard<std::mutex> hold(sh.lock);
  return sh.value;
}

void SetCurrentSettings(const TyperSettings& s) {
  SharedSettings& sh = Shared();
  std::lock_guard<std::mutex> hold(sh.lock);
  sh.value = s;
}
