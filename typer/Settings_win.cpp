#include <windows.h>

#include <utility>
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

  // The file's bytes: small, and any change to them is one.
  std::string Version() override {
    HANDLE f =
        CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE)
      return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND ? kMissingFile
                                                                                              : std::string();
    std::string bytes;
    char buffer[4096];
    DWORD n = 0;
    while (ReadFile(f, buffer, sizeof buffer, &n, nullptr) && n > 0 && bytes.size() < (1u << 20))
      bytes.append(buffer, n);
    CloseHandle(f);
    return bytes;
  }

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

namespace {

SettingsSync& Sync() {
  static SettingsSync sync;
  return sync;
}

void SaveThrough(SettingsNotifier& notifier) {
  PrivateProfileStore store(SettingsPathFor(ProgramPath()));
  TyperSettings s = CurrentSettings();
  Sync().Save(store, s, notifier);
  SetCurrentSettings(s);
}

DWORD WINAPI WatchFolder(void* param) {
  auto* w = static_cast<std::pair<HANDLE, std::pair<HWND, UINT>>*>(param);
  const HANDLE stop = w->first;
  const HWND window = w->second.first;
  const UINT message = w->second.second;
  delete w;
  std::wstring folder = SettingsPathFor(ProgramPath());
  folder.resize(folder.find_last_of(L'\\') + 1);
  // A file written, or another renamed or moved into its place.
  HANDLE change = FindFirstChangeNotificationW(
      folder.c_str(), FALSE,
      FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE);
  if (change == INVALID_HANDLE_VALUE) return 0;
  for (;;) {
    HANDLE both[] = {stop, change};
    if (WaitForMultipleObjects(2, both, FALSE, INFINITE) != WAIT_OBJECT_0 + 1) break;
    // A copy is many writes: one look once they have settled.
    if (WaitForSingleObject(stop, 300) == WAIT_OBJECT_0) break;
    PostMessageW(window, message, 0, 0);
    if (!FindNextChangeNotification(change)) break;
  }
  FindCloseChangeNotification(change);
  return 0;
}

}  // namespace

void LoadSettings() {
  PrivateProfileStore store(SettingsPathFor(ProgramPath()));
  SetCurrentSettings(Sync().Load(store));
}

void SaveSettings() { SaveThrough(MessageBoxNotifier()); }

void SaveSettingsQuietly() {
  SilentSettingsNotifier quiet;
  SaveThrough(quiet);
}

bool RefreshSettings() {
  PrivateProfileStore store(SettingsPathFor(ProgramPath()));
  auto fresh = Sync().Refresh(store, CurrentSettings());
  if (!fresh) return false;
  SetCurrentSettings(*fresh);
  return true;
}

SettingsWatch::SettingsWatch(void* window, unsigned message) {
  stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (!stop_) return;
  auto* param = new std::pair<HANDLE, std::pair<HWND, UINT>>(stop_, {static_cast<HWND>(window), message});
  thread_ = CreateThread(nullptr, 0, WatchFolder, param, 0, nullptr);
  if (!thread_) delete param;
}

SettingsWatch::~SettingsWatch() {
  if (stop_) SetEvent(stop_);
  if (thread_) {
    WaitForSingleObject(thread_, INFINITE);
    CloseHandle(thread_);
  }
  if (stop_) CloseHandle(stop_);
}
