#include "SettingsIni.h"

namespace {

int HexDigit(wchar_t c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

}  // namespace

std::optional<int32_t> ParseIniInteger(const std::wstring& text) {
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) {
    if (text.size() > 10) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
      int d = HexDigit(text[i]);
      if (d < 0) return std::nullopt;
      value = value << 4 | static_cast<uint32_t>(d);
    }
    return static_cast<int32_t>(value);
  }

  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) {
    negative = text[i] == L'-';
    ++i;
  }
  if (i == text.size()) return std::nullopt;
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
    value = value * 10 + (text[i] - L'0');
    // Out of the 32-bit range is not a number either.
    if (value > int64_t{INT32_MAX} + (negative ? 1 : 0)) return std::nullopt;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

int32_t IniFile::ReadInteger(const std::wstring& section, const std::wstring& key, int32_t fallback) {
  std::optional<std::wstring> text = store_.ReadString(section, key);
  if (!text) return fallback;
  return ParseIniInteger(*text).value_or(fallback);
}

bool IniFile::WriteInteger(const std::wstring& section, const std::wstring& key, int32_t value) {
  return store_.WriteString(section, key, std::to_wstring(value));
}
