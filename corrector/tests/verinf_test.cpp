/*
 * Exercises TVersionInfo against an in-memory version block instead of a real file. Each test
 * fills the fake's fields, builds a TVersionInfo over it, then compares the strings, translation
 * key and fixed numbers it reports. VerQueryValue answers from those fields, so they have to be
 * set before the object is built.
 */
#include "VerInf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>

namespace {

// A version block as the platform's functions present it: values by path.
class FakeVersionApi final : public VersionApi {
 public:
  bool hasBlock = true;
  bool loadFails = false;
  std::optional<uint32_t> translation;
  std::optional<TFixedFileInfo> fixed;
  std::map<std::string, std::string> strings;  // full sub-block path -> text
  std::string lastFile;

  uint32_t GetFileVersionInfoSize(const std::string& fileName, uint32_t& handle) override {
    lastFile = fileName;
    handle = 7;
    return hasBlock ? 64 : 0;
  }
  bool GetFileVersionInfo(const std::string&, uint32_t handle, uint32_t size, void* data) override {
    EXPECT_EQ(handle, 7u);
    EXPECT_EQ(size, 64u);
    // Junk fills the buffer because VerQueryValue ignores it; a reader that parsed the bytes
    // itself would find nothing useful.
    std::memset(data, 0xAB, size);
    return !loadFails;
  }
  bool VerQueryValue(const void*, const std::string& subBlock, const void*& value,
                     uint32_t& length) override {
    if (subBlock == "\\VarFileInfo\\Translation" && translation) {
      value = &*translation;
      length = 4;
      return true;
    }
    if (subBlock == "\\" && fixed) {
      value = &*fixed;
      length = sizeof(TFixedFileInfo);
      return true;
    }
    auto it = strings.find(subBlock);
    if (it == strings.end()) return false;
    value = it->second.c_str();
    // The length counts the terminating zero, so an empty string reports 1, not 0.
    length = static_cast<uint32_t>(it->second.size() + 1);
    return true;
  }
};

// The high half of each argument is the earlier number: ms 0x00060004 gives 6 and 4, ls 0x00030009
// gives 3 and 9.
TFixedFileInfo Fixed(uint32_t ms, uint32_t ls) {
  TFixedFileInfo f{};
  f.dwSignature = 0xFEEF04BD;
  f.dwFileVersionMS = ms;
  f.dwFileVersionLS = ls;
  return f;
}

TEST(VerInf, ReadsTheValuesUnderTheTranslationKey) {
  FakeVersionApi api;
  // The low word comes first in the key: 0x0419, then 0x04E3, makes 041904E3.
  api.translation = 0x04E30419;  // Russian, code page 1251
  api.fixed = Fixed(0x00060004, 0x00030009);
  api.strings = {{"\\StringFileInfo\\041904E3\\ProductName", "IdFixer"},
                 {"\\StringFileInfo\\041904E3\\FileVersion", "1.0.0"},
                 {"\\StringFileInfo\\041904E3\\LegalCopyright", "(c) Ardune"},
                 {"\\StringFileInfo\\041904E3\\Comments", "USB identities"},
                 {"\\StringFileInfo\\04090000\\ProductName", "wrong translation"}};
  TVersionInfo v(api, "C:\\IdFixer.exe");
  EXPECT_EQ(api.lastFile, "C:\\IdFixer.exe");
  ASSERT_TRUE(v.Valid());
  EXPECT_EQ(v.TranslationKey(), "041904E3");
  EXPECT_EQ(v.ProductName(), "IdFixer");
  EXPECT_EQ(v.FileVersion(), "1.0.0");
  EXPECT_EQ(v.LegalCopyright(), "(c) Ardune");
  EXPECT_EQ(v.Comments(), "USB identities");
  EXPECT_EQ(v.GetVerValue("CompanyName"), "");
  EXPECT_EQ(v.FileLongVersion().MS, 0x00060004);
}

TEST(VerInf, EmptyFileVersionFallsBackToTheFixedRecord) {
  FakeVersionApi api;
  api.translation = 0x04E30419;
  api.fixed = Fixed(0x00060004, 0x00030009);
  api.strings = {{"\\StringFileInfo\\041904E3\\FileVersion", ""}};
  EXPECT_EQ(TVersionInfo(api, "a.exe").FileVersion(), "6.4.3.9");

  // No translation table: every string is empty, the numbers still show.
  api.translation.reset();
  // The top half 0xFFFF must print as 65535, so the words have to be treated as unsigned.
  api.fixed = Fixed(0xFFFF0001, 0x00020003);
  TVersionInfo v(api, "a.exe");
  EXPECT_EQ(v.TranslationKey(), "");
  EXPECT_EQ(v.ProductName(), "");
  EXPECT_EQ(v.FileVersion(), "65535.1.2.3");
}

TEST(VerInf, NoBlockOrAFailedLoadIsNotValid) {
  // In the first pass the size query returns 0; in the second it returns 64 but the load fails.
  // The fields are filled both times, so a reader that queried anyway would get values and fail
  // the checks.
  for (bool hasBlock : {false, true}) {
    FakeVersionApi api;
    api.hasBlock = hasBlock;
    api.loadFails = true;
    api.translation = 0x04E30419;
    api.fixed = Fixed(0x00010000, 0);
    api.strings = {{"\\StringFileInfo\\041904E3\\ProductName", "IdFixer"}};
    TVersionInfo v(api, "a.exe");
    EXPECT_FALSE(v.Valid());
    EXPECT_EQ(v.FixedFileInfo(), nullptr);
    EXPECT_EQ(v.ProductName(), "");
    EXPECT_EQ(v.FileVersion(), "") << "no fall-back without a block";
    EXPECT_EQ(v.FileLongVersion().MS, 0);
  }
}

}  // namespace
