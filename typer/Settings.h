#pragma once
// The typer settings: options kept for the whole run and stored in the
// settings file beside the program.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "SettingsIni.h"

// How a number taken from the file (or the key's default) becomes the setting.
constexpr int32_t AsNumber(int32_t stored) { return stored; }
// Any non-zero number is true.
constexpr int32_t AsBoolean(int32_t stored) { return stored != 0 ? 1 : 0; }
// 1 to 8; anything else is 4 (not the default, 3).
constexpr int32_t CardBytesRule(int32_t stored) { return stored < 1 || stored > 8 ? 4 : stored; }
// 0 decimal, 1 hexadecimal, 2 binary; anything else is 1.
constexpr int32_t NumeringSysRule(int32_t stored) { return stored < 0 || stored > 2 ? 1 : stored; }
// Only the low byte counts, and only 0, 3 or 7 of it.
constexpr int32_t MchipModeRule(int32_t stored) {
  int32_t mode = stored & 0xFF;
  return mode == 0 || mode == 3 || mode == 7 ? mode : 0;
}

// The settings keys, in the order the file is read and written: section, key
// (the field of TyperSettings has its name), the field's type, the default
// when the key is missing or not a number, and how a stored number is read
// back. Every stored value is a decimal number (Booleans "1" and "0").
// Reading, writing, the copy the threads share, the tests and the fuzz target
// all follow this table: a new setting is one line here (docs/maintainers.md,
// "Adding a setting").
#define TYPER_SETTINGS(X)                                       \
  X(L"COMMON", LANGUAGE, int32_t, 0, AsNumber) /* an LCID */    \
  X(L"KWG_SETTINGS", USE_CRLF, bool, false, AsBoolean)          \
  X(L"KWG_SETTINGS", ROT_BYTES, bool, false, AsBoolean)         \
  X(L"KWG_SETTINGS", CARD_BYTES, int32_t, 3, CardBytesRule)     \
  X(L"KWG_SETTINGS", NUMERING_SYS, uint8_t, 1, NumeringSysRule) \
  X(L"KWG_SETTINGS", CUT_FROM_LEFT, bool, false, AsBoolean)     \
  X(L"KWG_SETTINGS", BEEP_ON_CARD, bool, false, AsBoolean)      \
  X(L"KWG_SETTINGS", USE_LF_CARDS, bool, false, AsBoolean)      \
  X(L"MCHIP_CARDS", MCHIP_MODE, uint8_t, 0, MchipModeRule)      \
  X(L"KWG_SETTINGS", MIFARE_SECUR, bool, false, AsBoolean)

struct TyperSettings {
#define TYPER_SETTING_FIELD(section, key, type, fallback, readBack) type key = fallback;
  TYPER_SETTINGS(TYPER_SETTING_FIELD)
#undef TYPER_SETTING_FIELD

  bool operator==(const TyperSettings&) const = default;
};

// One row of the table, for code that goes through every key.
struct SettingKey {
  const wchar_t* section;
  const wchar_t* key;
  int32_t fallback;
  int32_t (*readBack)(int32_t stored);
  // The field as the number that is stored, and set from the number read back.
  int32_t (*get)(const TyperSettings& settings);
  void (*set)(TyperSettings& settings, int32_t value);
};

#define TYPER_SETTING_WIDE(text) L##text
#define TYPER_SETTING_NAME(text) TYPER_SETTING_WIDE(text)
#define TYPER_SETTING_ROW(section, key, type, fallback, readBack)                \
  SettingKey{section,                                                            \
             TYPER_SETTING_NAME(#key),                                           \
             static_cast<int32_t>(fallback),                                     \
             readBack,                                                           \
             [](const TyperSettings& s) { return static_cast<int32_t>(s.key); }, \
             [](TyperSettings& s, int32_t value) { s.key = static_cast<type>(value); }},
inline constexpr auto kSettingKeys = std::to_array<SettingKey>({TYPER_SETTINGS(TYPER_SETTING_ROW)});
#undef TYPER_SETTING_ROW
#undef TYPER_SETTING_NAME
#undef TYPER_SETTING_WIDE

// Shown to the user when the settings file cannot be written.
class SettingsNotifier {
 public:
  virtual ~SettingsNotifier() = default;
  virtual void WriteFailed(const std::wstring& fileName) = 0;
};

// Reads every key of the table, with its default for a missing or non-numeric
// value and its read-back rule applied.
TyperSettings ReadSettings(IniFile& ini);

// Writes every key in file order. Stops at the first key the store refuses and
// tells the user once; returns false then.
bool WriteSettings(ProfileStore& store, const TyperSettings& settings, SettingsNotifier& notifier);

// base with the keys that differ between from and to set as in to: the
// user's changes (from what was shown or read, to what they made of it)
// over settings that may have changed meanwhile.
TyperSettings WithChanges(const TyperSettings& base, const TyperSettings& from, const TyperSettings& to);

// What the typer last read from or wrote to its settings file, so that a file
// changed there meanwhile (a site's new file, rolled out while the typer
// runs) is taken, never overwritten: the user's own changes of this run go on
// top of the file's new values, and only keys whose value the file does not
// hold yet are written. Main thread only.
class SettingsSync {
 public:
  // The file as it is now: the starting point of this run.
  TyperSettings Load(ProfileStore& store);
  // When the file changed since it was last read or written: its values with
  // the user's changes of this run (current against what was read) on top.
  // Nothing when it did not change, or the result equals current.
  std::optional<TyperSettings> Refresh(ProfileStore& store, const TyperSettings& current);
  // Refresh, then writes the keys the file does not hold as current has them
  // (missing, changed, or not written as the typer writes them). current
  // becomes what is in force. Stops at the first key the store refuses and
  // tells the user once; returns false then.
  bool Save(ProfileStore& store, TyperSettings& current, SettingsNotifier& notifier);

 private:
  TyperSettings read_;   // the file's values when last read or written
  std::string version_;  // the store's version then
  bool loaded_ = false;
};

// The program's path with its extension replaced by ".set".
std::wstring SettingsPathFor(const std::wstring& programPath);

// The process-wide settings. The main thread sets them; the polling thread takes
// a fresh copy every cycle. They change hands whole: a reader never sees some
// values of one set and some of another.
TyperSettings CurrentSettings();
void SetCurrentSettings(const TyperSettings& settings);

#ifdef _WIN32
// One settings file through the platform's private-profile functions.
TyperSettings LoadSettingsFile(const std::wstring& path);
bool SaveSettingsFile(const std::wstring& path, const TyperSettings& settings, SettingsNotifier& notifier);

// Tells the user with a message box.
SettingsNotifier& MessageBoxNotifier();

// The settings file beside the running program, read into / written from the
// process-wide settings (through one SettingsSync).
void LoadSettings();
void SaveSettings();
// Takes the file's new values when it changed on disk; true when the
// process-wide settings changed.
bool RefreshSettings();

// Watches the settings file's folder: a change to the file there (written,
// replaced, renamed into place) posts message to window, at most one a
// moment apart. Stopped by its destructor.
class SettingsWatch {
 public:
  SettingsWatch(void* window, unsigned message);
  ~SettingsWatch();
  SettingsWatch(const SettingsWatch&) = delete;
  SettingsWatch& operator=(const SettingsWatch&) = delete;

 private:
  void* stop_ = nullptr;
  void* thread_ = nullptr;
};
// The same while Windows ends the session: nothing modal is shown (no one
// would answer it), and a file that cannot be written is left as it was.
void SaveSettingsQuietly();
#endif
