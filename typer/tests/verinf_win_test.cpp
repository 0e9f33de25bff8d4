// Version information of real files: the program's own resource, a file
// without one, and a file that is not there; the corrector's narrow front
// over the same resource.

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "VerInf.h"
#include "zx_version.h"

namespace {

std::u16string Beside(const wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path);
  p = p.substr(0, p.find_last_of(L"\\/") + 1) + name;
  return std::u16string(p.begin(), p.end());
}

std::u16string U16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

TEST(VersionInfoWin, ReadsTheTypersOwnResource) {
  TVersionInfo v(Beside(L"KWG40.exe"));
  ASSERT_TRUE(v.Valid());
  EXPECT_EQ(v.ProductName(), u"Tappen");
  EXPECT_EQ(v.FileVersion(), U16(ZX_VERSION_STR));
  EXPECT_FALSE(v.LegalCopyright().empty());
  EXPECT_FALSE(v.LegalTrademarks().empty());
  EXPECT_FALSE(v.Comments().empty());
  EXPECT_EQ(v.OriginalFilename(), u"KWG40.exe");
  EXPECT_EQ(v.VersionLanguage(), vlUSEnglish);
  EXPECT_EQ(v.VersionCharSet(), vcsUnicode);
  EXPECT_EQ(v.VersionNum(), ZX_VERSION_MAJOR << 16 | ZX_VERSION_MINOR);
  EXPECT_EQ(v.FileLongVersion().MS, ZX_VERSION_MAJOR << 16 | ZX_VERSION_MINOR);
  EXPECT_EQ(v.FileLongVersion().LS, ZX_VERSION_PATCH << 16);
  EXPECT_GT(v.VerFileDate(), 40000.0);  // after 2009
}

TEST(VersionInfoWin, FileWithoutResourceAndMissingFile) {
  TVersionInfo v(Beside(L"KWG40.exe"));
  v.SetFileName(Beside(L"KWG40.lc3"));  // a language file: resources, but no version
  EXPECT_FALSE(v.Valid());
  EXPECT_EQ(v.ProductName(), u"");
  EXPECT_EQ(v.FileVersion(), u"");
  EXPECT_EQ(v.VersionNum(), 0);
  EXPECT_EQ(v.FileLongVersion().All(), 0u);
  EXPECT_EQ(v.Translation(), nullptr);
  EXPECT_EQ(v.VersionLanguage(), vlUnknown);
  EXPECT_EQ(v.VersionCharSet(), vcsUnknown);
  EXPECT_GT(v.VerFileDate(), 0.0);

  v.SetFileName(Beside(L"no-such-file.exe"));
  EXPECT_FALSE(v.Valid());
  EXPECT_EQ(v.VerFileDate(), 0.0);
}

TEST(VersionInfoWin, TheNarrowFrontReadsTheSameResource) {
  const std::u16string wide = Beside(L"KWG40.exe");
  const TVersionInfo w(wide);
  const TVersionInfoA a(std::string(wide.begin(), wide.end()));  // an ASCII path
  ASSERT_TRUE(a.Valid());
  EXPECT_EQ(a.ProductName(), "Tappen");
  EXPECT_EQ(a.FileVersion(), ZX_VERSION_STR);
  EXPECT_EQ(U16(a.LegalCopyright().c_str()), w.LegalCopyright());
  EXPECT_EQ(U16(a.Comments().c_str()), w.Comments());
  EXPECT_EQ(a.TranslationKey(), "040904B0");
  EXPECT_EQ(a.FileLongVersion().All(), w.FileLongVersion().All());

  const TVersionInfoA none("no-such-file.exe");
  EXPECT_FALSE(none.Valid());
  EXPECT_EQ(none.FileVersion(), "");
}

}  // namespace
