#include <windows.h>

#include <vector>

#include "ProgramPath_win.h"
#include "Settings.h"

namespace {

class PrivateProfileStore final : public ProfileStore {
 public:
  explicit PrivateProfileStore(std::wstring path) : path_(std::move(path)) {}

  std::optional<std::wstring> ReadString(const std::wstring& section, const std::wstring& key) override {
    // A default no value can take tells a missing key from an empty one.
    static const wchar_t kMissing[] = L"\x1F\x1E";
    std::vector<wchar_t> buffer(2048);
    DWORD n = GetPrivateProfileStringW(section.c_str(), key.c_str(), kMissing, buffer.data(),
                                       static_cast<DWORD>(buffer.size()), path_.c_str());
    std::wstring value(buffer.data(), n);
    if (value == kMissing) return std::nullopt;
    return value;
  }

  bool WriteString(const std::wstring& section, const std::wstring& key, const std::wstring& value) override {
    return WritePrivateProfileStringW(section.c_str(), key.c_str(), value.c_str(), path_.c_str()) != FALSE;
  }

  std::wstring Name() const override { return path_; }

 private:
  std::wstring path_;
};

class MessageBoxSettingsNotifier final : public SettingsNotifier {
 public:
  void WriteFailed(const std::wstring& fileName) override {
    std::wstring text = L"Unable to write to " + fileName;
    MessageBoxW(nullptr, text.c_str(), nullptr, MB_OK | MB_ICONERROR | MB_TASKMODAL);
  }
};

class SilentSettingsNotifier final : public SettingsNotifier {
 public:
  void WriteFailed(const std::wstring&) override {}
};

}  // namespace

std::wstring ProgramPath() {
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n < buffer.size()) return std::wstring(buffer.data(), n);
    buffer.resize(buffer.size() * 2);
  }
}

TyperSettings LoadSettingsFile(const std::wstring& path) {
  PrivateProfileStore store(path);
  IniFile ini(store);
  return ReadSettings(ini);
}

bool SaveSettingsFile(const std::wstring& path, const TyperSettings& settings, SettingsNotifier& notifier) {
  PrivateProfileStore store(path);
  return WriteSettings(store, settings, notifier);
}

SettingsNotifier& MessageBoxNotifier() {
  static MessageBoxSettingsNotifier notifier;
  return notifier;
}

void LoadSettings() { SetCurrentSettings(LoadSettingsFile(SettingsPathFor(ProgramPath()))); }

void SaveSettings() {
  SaveSettingsFile(SettingsPathFor(ProgramPath()), CurrentSettings(), MessageBoxNotifier());
}

void SaveSettingsQuietly() {
  SilentSettingsNotifier quiet;
  SaveSettingsFile(SettingsPathFor(ProgramPath()), CurrentSettings(), quiet);
}
