#include "Settings.h"

#include <mutex>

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
