#pragma once
// The corrector's narrow version reader: the few values of a program's
// version resource its About box shows. The platform's narrow
// version-information functions sit behind VersionApi.

#include <cstdint>
#include <string>
#include <vector>

// The platform's fixed file information record, field for field.
struct TFixedFileInfo {
  uint32_t dwSignature, dwStrucVersion;
  uint32_t dwFileVersionMS, dwFileVersionLS;
  uint32_t dwProductVersionMS, dwProductVersionLS;
  uint32_t dwFileFlagsMask, dwFileFlags, dwFileOS, dwFileType, dwFileSubtype;
  uint32_t dwFileDateMS, dwFileDateLS;
};
static_assert(sizeof(TFixedFileInfo) == 52);

class VersionApi {
 public:
  virtual ~VersionApi() = default;
  // Size of the file's version block (0: none) and the value the block query wants back.
  virtual uint32_t GetFileVersionInfoSize(const std::string& fileName, uint32_t& handle) = 0;
  virtual bool GetFileVersionInfo(const std::string& fileName, uint32_t handle, uint32_t size,
                                  void* data) = 0;
  // A value inside a loaded block; the pointer points into the block.
  virtual bool VerQueryValue(const void* block, const std::string& subBlock, const void*& value,
                             uint32_t& length) = 0;
};

struct TLongVersion {
  int32_t MS = 0;
  int32_t LS = 0;
};

class TVersionInfo {
 public:
  TVersionInfo(VersionApi& api, const std::string& AFileName);
  TVersionInfo(const TVersionInfo&) = delete;
  TVersionInfo& operator=(const TVersionInfo&) = delete;

  bool Valid() const { return FValid; }
  const TFixedFileInfo* FixedFileInfo() const;
  TLongVersion FileLongVersion() const;
  // LANGID in the low 16 bits, code page in the high 16 bits; none without a table.
  const uint32_t* Translation() const;
  // "041904E3": LANGID then code page, empty without a translation.
  std::string TranslationKey() const;

  std::string GetVerValue(const std::string& VerName) const;
  std::string Comments() const { return GetVerValue("Comments"); }
  std::string LegalCopyright() const { return GetVerValue("LegalCopyright"); }
  std::string ProductName() const { return GetVerValue("ProductName"); }
  // The string value, or the fixed record's numbers when it is empty.
  std::string FileVersion() const;

 private:
  const void* Query(const std::string& subBlock, uint32_t minLength, uint32_t* length = nullptr) const;

  VersionApi& api_;
  std::string FFileName;
  bool FValid = false;
  uint32_t FSize = 0;
  std::vector<unsigned char> FBuffer;
  uint32_t FHandle = 0;
};

#ifdef _WIN32
// GetFileVersionInfoSizeA, GetFileVersionInfoA and VerQueryValueA.
VersionApi& SystemVersionApi();
#endif
