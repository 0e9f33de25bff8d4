#pragma once
// Version information of a program file: the fixed record and the named
// strings of its version resource (TVersionInfo, Windows only), and the
// platform-free rules it applies.

#include <cstdint>
#include <string>

struct TLongVersion {
  int32_t MS = 0;  // first 4 bytes: major << 16 | minor
  int32_t LS = 0;  // last 4 bytes: release << 16 | build
  uint64_t All() const {
    return static_cast<uint32_t>(MS) | static_cast<uint64_t>(static_cast<uint32_t>(LS)) << 32;
  }
};

enum TVersionLanguage {
  vlArabic,
  vlBulgarian,
  vlCatalan,
  vlTraditionalChinese,
  vlCzech,
  vlDanish,
  vlGerman,
  vlGreek,
  vlUSEnglish,
  vlCastilianSpanish,
  vlFinnish,
  vlFrench,
  vlHebrew,
  vlHungarian,
  vlIcelandic,
  vlItalian,
  vlJapanese,
  vlKorean,
  vlDutch,
  vlNorwegianBokmel,
  vlPolish,
  vlBrazilianPortuguese,
  vlRhaetoRomanic,
  vlRomanian,
  vlRussian,
  vlCroatoSerbian,
  vlSlovak,
  vlAlbanian,
  vlSwedish,
  vlThai,
  vlTurkish,
  vlUrdu,
  vlBahasa,
  vlSimplifiedChinese,
  vlSwissGerman,
  vlUKEnglish,
  vlMexicanSpanish,
  vlBelgianFrench,
  vlSwissItalian,
  vlBelgianDutch,
  vlNorwegianNynorsk,
  vlPortuguese,
  vlSerboCroatian,
  vlCanadianFrench,
  vlSwissFrench,
  vlUnknown
};

enum TVersionCharSet {
  vcsASCII,
  vcsJapan,
  vcsKorea,
  vcsTaiwan,
  vcsUnicode,
  vcsEasternEuropean,
  vcsCyrillic,
  vcsMultilingual,
  vcsGreek,
  vcsTurkish,
  vcsHebrew,
  vcsArabic,
  vcsUnknown
};

namespace verinf {
// The value of a translation-table entry (LANGID low, code page high).
TVersionLanguage LanguageOf(uint32_t translation);
TVersionCharSet CharSetOf(uint32_t translation);
// "\StringFileInfo\<key>\" key: LANGID then code page, 8 upper-case hex digits.
std::u16string TranslationKey(uint32_t translation);
// "6.4.3.9" from the long version, high words first.
std::u16string FormatLongVersion(TLongVersion v);
// Days since 30 December 1899 and the fraction of the day, as date-times count.
double EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int ms);
}  // namespace verinf

#ifdef _WIN32
struct tagVS_FIXEDFILEINFO;

class TVersionInfo {
 public:
  explicit TVersionInfo(const std::u16string& AFileName);
  virtual ~TVersionInfo();
  TVersionInfo(const TVersionInfo&) = delete;
  TVersionInfo& operator=(const TVersionInfo&) = delete;

  std::u16string FileName() const { return FFileName; }
  void SetFileName(const std::u16string& v);  // reloads
  bool Valid() const { return FValid; }
  const tagVS_FIXEDFILEINFO* FixedFileInfo() const;
  TLongVersion FileLongVersion() const;
  TLongVersion ProductLongVersion() const;
  const uint32_t* Translation() const;
  TVersionLanguage VersionLanguage() const;
  TVersionCharSet VersionCharSet() const;
  int32_t VersionNum() const;
  std::u16string Comments() const { return GetVerValue(u"Comments"); }
  std::u16string CompanyName() const { return GetVerValue(u"CompanyName"); }
  std::u16string FileDescription() const { return GetVerValue(u"FileDescription"); }
  std::u16string InternalName() const { return GetVerValue(u"InternalName"); }
  std::u16string LegalCopyright() const { return GetVerValue(u"LegalCopyright"); }
  std::u16string LegalTrademarks() const { return GetVerValue(u"LegalTrademarks"); }
  std::u16string OriginalFilename() const { return GetVerValue(u"OriginalFilename"); }
  std::u16string ProductName() const { return GetVerValue(u"ProductName"); }
  std::u16string SpecialBuild() const { return GetVerValue(u"SpecialBuild"); }
  std::u16string PrivateBuild() const { return GetVerValue(u"PrivateBuild"); }
  std::u16string FileVersion() const;
  std::u16string ProductVersion() const;
  double VerFileDate() const;  // 0 when the file does not exist

  std::u16string GetVerValue(const std::u16string& VerName) const;

 private:
  void Load();
  void Release();

  std::u16string FFileName;
  bool FValid = false;
  uint32_t FSize = 0;
  uint8_t* FBuffer = nullptr;
  uint32_t FHandle = 0;
};
#endif
