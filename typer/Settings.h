#pragma once
// The typer settings: ten options kept for the whole run and stored in the
// settings file beside the program.

#include <cstdint>
#include <string>

#include "SettingsIni.h"

struct TyperSettings {
  int32_t LANGUAGE = 0;  // LCID of the interface language
  bool USE_CRLF = false;
  bool ROT_BYTES = false;
  int32_t CARD_BYTES = 3;    // 1 to 8
  uint8_t NUMERING_SYS = 1;  // 0 decimal, 1 hexadecimal, 2 binary
  bool CUT_FROM_LEFT = false;
  bool BEEP_ON_CARD = false;
  bool USE_LF_CARDS = false;
  uint8_t MCHIP_MODE = 0;  // 0, 3 or 7
  bool MIFARE_SECUR = false;

  bool operator==(const TyperSettings&) const = default;
};

// Shown to the user when the settings file cannot be written.
class SettingsNotifier {
 public:
  virtual ~SettingsNotifier() = default;
  virtual void WriteFailed(const std::wstring& fileName) = 0;
};

// Reads all ten keys, with the defaults for missing or non-numeric values and the
// range corrections applied.
TyperSettings ReadSettings(IniFile& ini);

// Writes all ten keys in file order. Stops at the first key the store refuses and
// tells the user once; returns false then.
bool WriteSettings(ProfileStore& store, const TyperSettings& settings, SettingsNotifier& notifier);

// The program's path with its extension replaced by ".set".
std::wstring SettingsPathFor(const std::wstring& programPath);

// The process-wide settings. The main thread sets them; the polling thread takes a
// fresh copy every cycle. Each value is stored whole, so a reader never sees half of one.
TyperSettings CurrentSettings();
void SetCurrentSettings(const TyperSettings& settings);

#ifdef _WIN32
// One settings file through the platform's private-profile functions.
TyperSettings LoadSettingsFile(const std::wstring& path);
bool SaveSettingsFile(const std::wstring& path, const TyperSettings& settings, SettingsNotifier& notifier);

// Tells the user with a message box.
SettingsNotifier& MessageBoxNotifier();

// The settings file beside the running program, read into / written from the
// process-wide settings.
void LoadSettings();
void SaveSettings();
// The same while Windows ends the session: nothing modal is shown (no one
// would answer it), and a file that cannot be written is left as it was.
void SaveSettingsQuietly();
#endif
