#include "VerInf.h"

#include <cstdio>

namespace {

struct LangEntry {
  uint16_t langId;
  TVersionLanguage value;
};

constexpr uint16_t kLangIds[] = {
    0x0401, 0x0402, 0x0403, 0x0404, 0x0405, 0x0406, 0x0407, 0x0408, 0x0409, 0x040A, 0x040B, 0x040C,
    0x040D, 0x040E, 0x040F, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417, 0x0418,
    0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0804, 0x0807, 0x0809,
    0x080A, 0x080C, 0x0810, 0x0813, 0x0814, 0x0816, 0x081A, 0x0C0C, 0x100C, 0x0000};
static_assert(sizeof kLangIds / sizeof kLangIds[0] == vlUnknown + 1);

constexpr uint16_t kCodePages[] = {0, 932, 949, 950, 1200, 1250, 1251, 1252, 1253, 1254, 1255, 1256};
static_assert(sizeof kCodePages / sizeof kCodePages[0] == vcsUnknown);

}  // namespace

namespace verinf {

TVersionLanguage LanguageOf(uint32_t translation) {
  const auto langId = static_cast<uint16_t>(translation & 0xFFFF);
  for (int i = 0; i <= vlUnknown; ++i) {
    if (kLangIds[i] == langId) return static_cast<TVersionLanguage>(i);
  }
  return vlUnknown;
}

TVersionCharSet CharSetOf(uint32_t translation) {
  const auto codePage = static_cast<uint16_t>(translation >> 16);
  for (int i = 0; i < vcsUnknown; ++i) {
    if (kCodePages[i] == codePage) return static_cast<TVersionCharSet>(i);
  }
  return vcsUnknown;
}

std::u16string TranslationKey(uint32_t translation) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%04X%04X", translation & 0xFFFF, translation >> 16);
  return std::u16string(buf, buf + 8);
}

std::u16string FormatLongVersion(TLongVersion v) {
  const auto ms = static_cast<uint32_t>(v.MS), ls = static_cast<uint32_t>(v.LS);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u.%u.%u.%u", ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF);
  std::string s(buf);
  return std::u16string(s.begin(), s.end());
}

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

}  // namespace verinf
