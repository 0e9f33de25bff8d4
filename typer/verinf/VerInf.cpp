#include "VerInf.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kLangIds[] = {
    0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407, 0x0408, 0x0409, 0x040A, 0x040B, 0x040C,
    0x040D, 0x040E, 0x040F, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418,
    0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0804, 0x0807, 0x0809,
    0x080A, 0x080C, 0x0810, 0x0813, 0x0814, 0x0816, 0x081A, 0x0C0C, 0x100C, 0x0000};
static_assert(sizeof kLangIds / sizeof kLangIds[0] == vlUnknown + 1);

constexpr uint16_t kCodePages[] = {0, 932, 949, 950, 1200, 1250, 1251, 1252, 1253, 1254, 1255, 1256};
static_assert(sizeof kCodePages / sizeof kCodePages[0] == vcsUnknown);

// Paths, keys and numbers are ASCII, so either width takes them as they are.
template <class String>
String Ascii(const char* s) {
  return String(s, s + std::strlen(s));
}

template <class String>
String KeyOf(uint32_t translation) {
  char key[9];
  std::snprintf(key, sizeof key, "%04X%04X", static_cast<unsigned>(translation & 0xFFFF),
                static_cast<unsigned>(translation >> 16));
  return Ascii<String>(key);
}

template <class String>
String NumbersOf(TLongVersion v) {
  const auto ms = static_cast<uint32_t>(v.MS), ls = static_cast<uint32_t>(v.LS);
  char text[32];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", static_cast<unsigned>(ms >> 16),
                static_cast<unsigned>(ms & 0xFFFF), static_cast<unsigned>(ls >> 16),
                static_cast<unsigned>(ls & 0xFFFF));
  return Ascii<String>(text);
}

}  // namespace

namespace verinf {

TVersionLanguage LanguageOf(uint32_t translation) {
  const auto langId = static_cast<uint16_t>(translation & 0xFFFF);
  for (int i = 0; i <= vlUnknown; ++i)
    if (kLangIds[i] == langId) return static_cast<TVersionLanguage>(i);
  return vlUnknown;
}

TVersionCharSet CharSetOf(uint32_t translation) {
  const auto codePage = static_cast<uint16_t>(translation >> 16);
  for (int i = 0; i < vcsUnknown; ++i)
    if (kCodePages[i] == codePage) return static_cast<TVersionCharSet>(i);
  return vcsUnknown;
}

std::u16string TranslationKey(uint32_t translation) { return KeyOf<std::u16string>(translation); }

std::u16string FormatLongVersion(TLongVersion v) { return NumbersOf<std::u16string>(v); }

double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms) {
  // Days from the civil date (proleptic Gregorian), counted from 1899-12-30.
  auto daysFromCivil = [](int y, int m, int d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;  // days since 1970-01-01
  };
  const double days = daysFromCivil(year, month, day) - daysFromCivil(1899, 12, 30);
  return days + (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + ms) / 86400000.0;
}

template <class String>
VersionReader<String>::VersionReader(VersionApi<String>& api, const String& AFileName)
    : api_(api), FFileName(AFileName) {
  Load();
}

template <class String>
void VersionReader<String>::SetFileName(const String& v) {
  FBuffer.clear();
  FSize = 0;
  FFileName = v;
  Load();
}

template <class String>
void VersionReader<String>::Load() {
  FValid = false;
  FSize = api_.InfoSize(FFileName, FHandle);
  if (FSize == 0) return;
  FBuffer.assign(FSize, 0);
  FValid = api_.InfoBlock(FFileName, FHandle, FSize, FBuffer.data());
}

template <class String>
const void* VersionReader<String>::Query(const String& subBlock, uint32_t minLength,
                                         uint32_t* lengthOut) const {
  if (!FValid) return nullptr;
  const void* value = nullptr;
  uint32_t length = 0;
  if (!api_.QueryValue(FBuffer.data(), subBlock, value, length) || !value || length < minLength)
    return nullptr;
  if (lengthOut) *lengthOut = length;
  return value;
}

template <class String>
const TFixedFileInfo* VersionReader<String>::FixedFileInfo() const {
  return static_cast<const TFixedFileInfo*>(Query(Ascii<String>("\\"), sizeof(TFixedFileInfo)));
}

template <class String>
TLongVersion VersionReader<String>::FileLongVersion() const {
  const TFixedFileInfo* f = FixedFileInfo();
  if (!f) return {};
  return {static_cast<int32_t>(f->dwFileVersionMS), static_cast<int32_t>(f->dwFileVersionLS)};
}

template <class String>
TLongVersion VersionReader<String>::ProductLongVersion() const {
  const TFixedFileInfo* f = FixedFileInfo();
  if (!f) return {};
  return {static_cast<int32_t>(f->dwProductVersionMS), static_cast<int32_t>(f->dwProductVersionLS)};
}

template <class String>
const uint32_t* VersionReader<String>::Translation() const {
  return static_cast<const uint32_t*>(Query(Ascii<String>("\\VarFileInfo\\Translation"), sizeof(uint32_t)));
}

template <class String>
String VersionReader<String>::TranslationKey() const {
  const uint32_t* t = Translation();
  if (!t) return {};
  uint32_t entry;
  std::memcpy(&entry, t, sizeof entry);  // the block promises no alignment
  return KeyOf<String>(entry);
}

template <class String>
TVersionLanguage VersionReader<String>::VersionLanguage() const {
  const uint32_t* t = Translation();
  if (!t) return vlUnknown;
  uint32_t entry;
  std::memcpy(&entry, t, sizeof entry);
  return LanguageOf(entry);
}

template <class String>
TVersionCharSet VersionReader<String>::VersionCharSet() const {
  const uint32_t* t = Translation();
  if (!t) return vcsUnknown;
  uint32_t entry;
  std::memcpy(&entry, t, sizeof entry);
  return CharSetOf(entry);
}

template <class String>
int32_t VersionReader<String>::VersionNum() const {
  const TFixedFileInfo* f = FixedFileInfo();
  return f ? static_cast<int32_t>(f->dwFileVersionMS) : 0;
}

template <class String>
String VersionReader<String>::GetVerValue(const String& VerName) const {
  using Char = typename String::value_type;
  const String path = Ascii<String>("\\StringFileInfo\\") + TranslationKey() + Ascii<String>("\\") + VerName;
  uint32_t length = 0;
  const auto* text = static_cast<const Char*>(Query(path, 1, &length));
  if (!text) return {};
  // The length counts characters and may include the terminator; never read past it.
  uint32_t n = 0;
  while (n < length && text[n] != Char{}) ++n;
  return String(text, n);
}

template <class String>
String VersionReader<String>::VersionOrNumbers(const String& VerName, TLongVersion numbers) const {
  String v = GetVerValue(VerName);
  if (v.empty() && FValid) v = NumbersOf<String>(numbers);
  return v;
}

template class VersionReader<std::u16string>;
template class VersionReader<std::string>;

}  // namespace verinf

double TVersionInfo::VerFileDate() const {
  const std::optional<verinf::FileTime> t = api_.FileAge(FileName());
  if (!t) return 0;
  return verinf::EncodeDateTime(t->year, t->month, t->day, t->hour, t->minute, t->second, t->ms);
}
