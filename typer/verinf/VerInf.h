#pragma once
// The version reader of both programs: the named strings and the fixed
// record of a program file's version resource. One platform-free core does
// the work; the typer reads through the platform's wide functions
// (TVersionInfo), the corrector through its narrow ones (TVersionInfoA), and
// each front offers what its program's About box uses.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct TLongVersion {
  int32_t MS = 0;  // first 4 bytes: major << 16 | minor
  int32_t LS = 0;  // last 4 bytes: release << 16 | build
  uint64_t All() const {
    return static_cast<uint32_t>(MS) | static_cast<uint64_t>(static_cast<uint32_t>(LS)) << 32;
  }
};

// The platform's fixed file information record, field for field.
struct TFixedFileInfo {
  uint32_t dwSignature, dwStrucVersion;
  uint32_t dwFileVersionMS, dwFileVersionLS;
  uint32_t dwProductVersionMS, dwProductVersionLS;
  uint32_t dwFileFlagsMask, dwFileFlags, dwFileOS, dwFileType, dwFileSubtype;
  uint32_t dwFileDateMS, dwFileDateLS;
};
static_assert(sizeof(TFixedFileInfo) == 52);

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

// The platform's version-information functions in one string width. (Named
// apart from the platform's own, which the system headers turn into macros.)
template <class String>
class VersionApi {
 public:
  virtual ~VersionApi() = default;
  // GetFileVersionInfoSize: the size of the file's version block (0: none)
  // and the value the block read wants back.
  virtual uint32_t InfoSize(const String& fileName, uint32_t& handle) = 0;
  // GetFileVersionInfo: the block itself.
  virtual bool InfoBlock(const String& fileName, uint32_t handle, uint32_t size, void* data) = 0;
  // VerQueryValue: a pointer into the loaded block and the value's length,
  // in characters for a string.
  virtual bool QueryValue(const void* block, const String& subBlock, const void*& value,
                          uint32_t& length) = 0;
};

// A local time as the platform gives a file's last write.
struct FileTime {
  int year, month, day, hour, minute, second, ms;
};

// The core both fronts share: loading the block, the queries into it and
// the rules on their answers, in either string width.
template <class String>
class VersionReader {
 public:
  VersionReader(VersionApi<String>& api, const String& AFileName);
  virtual ~VersionReader() = default;
  VersionReader(const VersionReader&) = delete;
  VersionReader& operator=(const VersionReader&) = delete;

 protected:
  String FileName() const { return FFileName; }
  void SetFileName(const String& v);  // releases the old block and loads the new one
  bool Valid() const { return FValid; }
  const TFixedFileInfo* FixedFileInfo() const;
  TLongVersion FileLongVersion() const;
  TLongVersion ProductLongVersion() const;
  const uint32_t* Translation() const;
  String TranslationKey() const;  // empty without a translation
  TVersionLanguage VersionLanguage() const;
  TVersionCharSet VersionCharSet() const;
  int32_t VersionNum() const;
  String GetVerValue(const String& VerName) const;
  // The string value, or the long version's four numbers when it is empty.
  String VersionOrNumbers(const String& VerName, TLongVersion numbers) const;

 private:
  void Load();
  // A value of the block at least minLength long, or none.
  const void* Query(const String& subBlock, uint32_t minLength, uint32_t* length = nullptr) const;

  VersionApi<String>& api_;
  String FFileName;
  bool FValid = false;
  uint32_t FSize = 0;
  std::vector<unsigned char> FBuffer;
  uint32_t FHandle = 0;
};

extern template class VersionReader<std::u16string>;
extern template class VersionReader<std::string>;

}  // namespace verinf

using VersionApiA = verinf::VersionApi<std::string>;

// The typer's reader also shows the file's date.
class VersionApiW : public verinf::VersionApi<std::u16string> {
 public:
  // The file's last write, local time; none when the file does not exist.
  virtual std::optional<verinf::FileTime> FileAge(const std::u16string& fileName) = 0;
};

// The typer's reader: UTF-16 texts, every value of the block.
class TVersionInfo : public verinf::VersionReader<std::u16string> {
 public:
  TVersionInfo(VersionApiW& api, const std::u16string& AFileName)
      : VersionReader(api, AFileName), api_(api) {}
#ifdef _WIN32
  explicit TVersionInfo(const std::u16string& AFileName);  // through the system's wide functions
#endif

  using VersionReader::FileLongVersion;
  using VersionReader::FileName;
  using VersionReader::FixedFileInfo;
  using VersionReader::GetVerValue;
  using VersionReader::ProductLongVersion;
  using VersionReader::SetFileName;
  using VersionReader::Translation;
  using VersionReader::Valid;
  using VersionReader::VersionCharSet;
  using VersionReader::VersionLanguage;
  using VersionReader::VersionNum;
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
  std::u16string FileVersion() const { return VersionOrNumbers(u"FileVersion", FileLongVersion()); }
  std::u16string ProductVersion() const { return VersionOrNumbers(u"ProductVersion", ProductLongVersion()); }
  double VerFileDate() const;  // 0 when the file does not exist

 private:
  VersionApiW& api_;
};

// The corrector's reader: 8-bit texts in the system code page, and only what
// its About box shows.
class TVersionInfoA : public verinf::VersionReader<std::string> {
 public:
  TVersionInfoA(VersionApiA& api, const std::string& AFileName) : VersionReader(api, AFileName) {}
#ifdef _WIN32
  explicit TVersionInfoA(const std::string& AFileName);  // through the system's narrow functions
#endif

  using VersionReader::FileLongVersion;
  using VersionReader::FixedFileInfo;
  using VersionReader::GetVerValue;
  using VersionReader::Translation;
  using VersionReader::TranslationKey;
  using VersionReader::Valid;
  std::string Comments() const { return GetVerValue("Comments"); }
  std::string LegalCopyright() const { return GetVerValue("LegalCopyright"); }
  std::string ProductName() const { return GetVerValue("ProductName"); }
  std::string FileVersion() const { return VersionOrNumbers("FileVersion", FileLongVersion()); }
};

#ifdef _WIN32
// GetFileVersionInfoSizeW, GetFileVersionInfoW, VerQueryValueW.
VersionApiW& SystemVersionApiW();
// GetFileVersionInfoSizeA, GetFileVersionInfoA, VerQueryValueA.
VersionApiA& SystemVersionApiA();
#endif
