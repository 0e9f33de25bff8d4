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

  // The key's value, or nothing when the section or key is missing.
  virtual std::optional<std::wstring> ReadString(const std::wstring& section, const std::wstring& key) = 0;
  // False when the value could not be stored.
  virtual bool WriteString(const std::wstring& section, const std::wstring& key,
                           const std::wstring& value) = 0;
  // Names the store for the user (the file path).
  virtual std::wstring Name() const = 0;
};

// A decimal integer with an optional sign, or "0x" followed by up to eight hexadecimal
// digits (taken as a 32-bit pattern). Anything else is not a number.
std::optional<int32_t> ParseIniInteger(const std::wstring& text);

class IniFile {
 public:
  explicit IniFile(ProfileStore& store) : store_(store) {}

  int32_t ReadInteger(const std::wstring& section, const std::wstring& key, int32_t fallback);
  bool ReadBool(const std::wstring& section, const std::wstring& key, bool fallback);

  // False when the store refused the value.
  bool WriteInteger(const std::wstring& section, const std::wstring& key, int32_t value);
  bool WriteBool(const std::wstring& section, const std::wstring& key, bool value);

 private:
  ProfileStore& store_;
};
