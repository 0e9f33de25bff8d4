#pragma once
// The least INI-file class the typer needs: integers and Booleans on top of a
// private-profile style key store, read and written one key at a time.

#include <cstdint>
#include <optional>
#include <string>

// One key at a time, like the platform's private-profile functions.
class ProfileStore {
 public:
  virtual ~ProfileStore() = default;

  // The key's value, or nothing when the section or key is missing. As the
  // platform's private-profile functions read it back: without the spaces and
  // tabs at either end, and then without one pair of quotes around it (' or ",
  // the same at both ends), so ` "5" ` reads as 5. A fake does the same.
  virtual std::optional<std::wstring> ReadString(const std::wstring& section, const std::wstring& key) = 0;
  // False when the value could not be stored. Stored as given: a value with
  // spaces or quotes at its ends would not read back the same (the typer
  // writes decimal numbers only).
  virtual bool WriteString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& value) = 0;
  // Names the store for the user (the file path).
  virtual std::wstring Name() const = 0;
  // Changes whenever the stored keys may have changed (the file's contents);
  // a store that cannot tell always gives the same, and one whose file is
  // missing gives kMissingFile.
  virtual std::string Version() { return {}; }
};

inline const std::string kMissingFile(1, '\0');

// A decimal integer with an optional sign, or "0x" followed by up to eight hexadecimal
// digits (taken as a 32-bit pattern). Anything else is not a number.
std::optional<int32_t> ParseIniInteger(const std::wstring& text);

class IniFile {
 public:
  explicit IniFile(ProfileStore& store) : store_(store) {}

  // The fallback when the key is missing or its value is not a number.
  int32_t ReadInteger(const std::wstring& section, const std::wstring& key, int32_t fallback);

  // In decimal. False when the store refused the value.
  bool WriteInteger(const std::wstring& section, const std::wstring& key, int32_t value);

 private:
  ProfileStore& store_;
};
