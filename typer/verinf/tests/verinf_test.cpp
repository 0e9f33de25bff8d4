// Both fronts of the version reader over the same version blocks: the
// typer's wide TVersionInfo and the corrector's narrow TVersionInfoA must
// find the same values, each in its own string width.

#include "VerInf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// A text as the narrow functions give it (system code page) and as the wide ones do.
struct Text {
  std::string narrow;
  std::u16string wide;
};

// Widens char by char, which is right only below 0x80: where char is signed, 0xCA would become
// 0xFFCA. Other texts need both forms spelled out, as kRussianName has.
Text Ascii(const std::string& s) { return {s, std::u16string(s.begin(), s.end())}; }

// One file's version resource, as the platform's functions present it.
struct Block {
  // When false, InfoSize answers 0 even though the file has an entry.
  bool present = true;  // the file has a version block
  bool loads = true;    // and the block can be read
  // Language in the low word, code page in the high word: 0x04E30419 belongs to the key 041904E3.
  std::optional<uint32_t> translation;
  std::optional<TFixedFileInfo> fixed;
  struct Value {
    std::string path;  // full sub-block path
    Text text;
    // Set it to cut a value short of its stored text; 0 is a real length, hence -1 for the
    // default.
    int length = -1;  // the length the query reports; -1: the text and its terminator
  };
  std::vector<Value> strings;
};

TFixedFileInfo Fixed(uint32_t fileMS, uint32_t fileLS, uint32_t productMS = 0, uint32_t productLS = 0) {
  TFixedFileInfo f{};
  f.dwSignature = 0xFEEF04BD;
  f.dwFileVersionMS = fileMS;
  f.dwFileVersionLS = fileLS;
  f.dwProductVersionMS = productMS;
  f.dwProductVersionLS = productLS;
  return f;
}

// Brings file names and sub-block paths of either width to the one key type of the maps, so the
// same Block serves both fronts.
template <class String>
std::string Narrow(const String& s) {
  return std::string(s.begin(), s.end());  // paths are ASCII
}

// The version functions of either width over a set of files.
template <class Api, class String>
class FakeApi : public Api {
 public:
  std::map<std::string, Block> files;
  std::map<std::string, verinf::FileTime> ages;
  // Not zero, so a reader that drops the handle from InfoSize and passes 0 to InfoBlock fails the
  // check there.
  static constexpr uint32_t kHandle = 7;

  uint32_t InfoSize(const String& fileName, uint32_t& handle) override {
    auto it = files.find(Narrow(fileName));
    handle = kHandle;
    return it != files.end() && it->second.present ? 64 : 0;
  }
  // Selects the file that later queries answer for, even when it then reports failure. A name
  // without an entry makes at() throw, so InfoSize has to be asked first and its 0 respected.
  bool InfoBlock(const String& fileName, uint32_t handle, uint32_t size, void* data) override {
    EXPECT_EQ(handle, kHandle);
    EXPECT_EQ(size, 64u);
    loaded_ = &files.at(Narrow(fileName));
    // Fills the whole size InfoSize promised, with bytes that mean nothing: the answers come from
    // loaded_, so a reader that parsed the buffer itself would find no values.
    std::fill_n(static_cast<char*>(data), size, '\xAB');
    return loaded_->loads;
  }
  // Needs an earlier InfoBlock, since loaded_ starts null. The block pointer is ignored: the file
  // loaded last answers. Values point into the Block held in files, so that entry must stay in
  // place while they are read.
  bool QueryValue(const void*, const String& subBlock, const void*& value, uint32_t& length) override {
    const std::string path = Narrow(subBlock);
    if (path == "\\VarFileInfo\\Translation" && loaded_->translation) {
      value = &*loaded_->translation;
      length = 4;
      return true;
    }
    if (path == "\\" && loaded_->fixed) {
      value = &*loaded_->fixed;
      length = sizeof(TFixedFileInfo);
      return true;
    }
    for (const Block::Value& v : loaded_->strings) {
      // Paths must match exactly, case included; of two equal paths the first wins.
      if (v.path != path) continue;
      const String& text = Of(v.text);
      value = text.c_str();
      length = v.length >= 0 ? static_cast<uint32_t>(v.length) : static_cast<uint32_t>(text.size() + 1);
      return true;
    }
    return false;
  }

 protected:
  // Returns a reference, as QueryValue hands out its c_str(). The test must be if constexpr: with
  // a plain if, both returns would be compiled and one has the wrong type.
  static const String& Of(const Text& t) {
    if constexpr (std::is_same_v<String, std::string>)
      return t.narrow;
    else
      return t.wide;
  }
  const Block* loaded_ = nullptr;
};

using NarrowApi = FakeApi<VersionApiA, std::string>;

// Dates are kept apart from the blocks, so a file can have a date without a version block.
class WideApi final : public FakeApi<VersionApiW, std::u16string> {
 public:
  std::optional<verinf::FileTime> FileAge(const std::u16string& fileName) override {
    auto it = ages.find(Narrow(fileName));
    if (it == ages.end()) return std::nullopt;
    return it->second;
  }
};

// What both fronts must find in a block.
struct Expected {
  bool valid;
  // Compared on the narrow front alone; the wide one shows its translation through the language
  // and character set.
  std::string key;
  Text productName, copyright, comments;
  std::string fileVersion;
  // Signed, so a major number of 0x8000 or more turns negative: 0xFFFF0001 becomes -65535.
  int32_t fileMS;
  // The typer's front only.
  TVersionLanguage language;
  TVersionCharSet charSet;
  std::string productVersion;
};

struct Case {
  const char* what;
  Block block;
  Expected expected;
};

const Text kRussianName{"\xCA\xEE\xF0\xF0\xE5\xEA\xF6\xE8\xFF", u"Коррекция"};  // code page 1251 / UTF-16

std::vector<Case> Cases() {
  // The path that 0x04E30419 leads to. The case without a translation keeps a string here too, to
  // show that it is not found by guessing.
  const std::string ru = "\\StringFileInfo\\041904E3\\";
  return {
      {"Russian, code page 1251",
       {true,
        true,
        0x04E30419,
        Fixed(0x00060004, 0x00030009, 0x00010000, 0x00000002),
        {{ru + "ProductName", kRussianName},
         {ru + "FileVersion", Ascii("1.0.0")},
         {ru + "LegalCopyright", Ascii("(c) Ardune")},
         {ru + "Comments", Ascii("USB identities")},
         {"\\StringFileInfo\\04090000\\ProductName", Ascii("another translation")}}},
       {true, "041904E3", kRussianName, Ascii("(c) Ardune"), Ascii("USB identities"), "1.0.0", 0x00060004,
        vlRussian, vcsCyrillic, "1.0.0.2"}},
      {"an empty FileVersion shows the fixed record's numbers, high words first",
       {true,
        true,
        0x04B00409,
        Fixed(0x00060004, 0x00030009),
        {{"\\StringFileInfo\\040904B0\\FileVersion", {}}}},
       {true, "040904B0", {}, {}, {}, "6.4.3.9", 0x00060004, vlUSEnglish, vcsUnicode, "0.0.0.0"}},
      {"no translation table: no strings, the numbers still show",
       {true, true, std::nullopt, Fixed(0xFFFF0001, 0x00020003), {{ru + "ProductName", Ascii("IdFixer")}}},
       {true,
        "",
        {},
        {},
        {},
        "65535.1.2.3",
        static_cast<int32_t>(0xFFFF0001),
        vlUnknown,
        vcsUnknown,
        "0.0.0.0"}},
      {"a language not in the table",
       {true,
        true,
        0x04B00422,
        Fixed(0x00010000, 0),
        {{"\\StringFileInfo\\042204B0\\Comments", Ascii("uk")}}},
       {true, "042204B0", {}, {}, Ascii("uk"), "1.0.0.0", 0x00010000, vlUnknown, vcsUnicode, "0.0.0.0"}},
      {"a code page not in the table",
       {true, true, 0x12340409, std::nullopt, {}},
       {true, "04091234", {}, {}, {}, "0.0.0.0", 0, vlUSEnglish, vcsUnknown, "0.0.0.0"}},
      {"a string value ends at the length the query gives",
       {true, true, 0x04E30419, Fixed(0x00010000, 0), {{ru + "FileVersion", Ascii("2.5.1.7 and more"), 7}}},
       {true, "041904E3", {}, {}, {}, "2.5.1.7", 0x00010000, vlRussian, vcsCyrillic, "0.0.0.0"}},
      {"a file without a version block",
       {false, true, 0x04E30419, Fixed(0x00010000, 0), {{ru + "ProductName", Ascii("IdFixer")}}},
       {false, "", {}, {}, {}, "", 0, vlUnknown, vcsUnknown, ""}},
      {"a block that cannot be read",
       {true, false, 0x04E30419, Fixed(0x00010000, 0), {{ru + "ProductName", Ascii("IdFixer")}}},
       {false, "", {}, {}, {}, "", 0, vlUnknown, vcsUnknown, ""}},
  };
}

TEST(VerInf, BothFrontsReadTheSameBlocks) {
  for (const Case& c : Cases()) {
    // The checks below don't stop the loop, so a failure has to name its case.
    SCOPED_TRACE(c.what);
    const Expected& e = c.expected;

    NarrowApi narrowApi;
    narrowApi.files["C:\\IdFixer.exe"] = c.block;
    const TVersionInfoA a(narrowApi, "C:\\IdFixer.exe");
    EXPECT_EQ(a.Valid(), e.valid);
    // An unreadable block must give null here even though the case carries a fixed record.
    EXPECT_EQ(a.FixedFileInfo() != nullptr, e.valid && c.block.fixed.has_value());
    EXPECT_EQ(a.TranslationKey(), e.key);
    EXPECT_EQ(a.ProductName(), e.productName.narrow);
    EXPECT_EQ(a.LegalCopyright(), e.copyright.narrow);
    EXPECT_EQ(a.Comments(), e.comments.narrow);
    EXPECT_EQ(a.FileVersion(), e.fileVersion);
    EXPECT_EQ(a.FileLongVersion().MS, e.fileMS);

    // A fresh fake with the same block, so nothing loaded by the narrow front can leak into this
    // half.
    WideApi wideApi;
    wideApi.files["C:\\KWG40.exe"] = c.block;
    const TVersionInfo w(wideApi, u"C:\\KWG40.exe");
    EXPECT_EQ(w.Valid(), e.valid);
    EXPECT_EQ(w.FixedFileInfo() != nullptr, e.valid && c.block.fixed.has_value());
    EXPECT_EQ(w.ProductName(), e.productName.wide);
    EXPECT_EQ(w.LegalCopyright(), e.copyright.wide);
    EXPECT_EQ(w.Comments(), e.comments.wide);
    // Version texts are plain ASCII in every case, so one expected string is widened here instead
    // of being stored twice.
    EXPECT_EQ(w.FileVersion(), Ascii(e.fileVersion).wide);
    EXPECT_EQ(w.FileLongVersion().MS, e.fileMS);
    EXPECT_EQ(w.VersionNum(), e.fileMS);
    EXPECT_EQ(w.VersionLanguage(), e.language);
    EXPECT_EQ(w.VersionCharSet(), e.charSet);
    EXPECT_EQ(w.ProductVersion(), Ascii(e.productVersion).wide);
    EXPECT_EQ(w.Translation() != nullptr, e.valid && c.block.translation.has_value());
  }
}

// Takes one object through a full block, a file without a block, an unknown file and back, to show
// that nothing of the former file survives a change of name.
TEST(VerInf, ANewFileNameReplacesTheBlockAndItsDate) {
  WideApi api;
  api.files["KWG40.exe"] = Cases()[0].block;
  // Known but without a version block, unlike missing.exe below, which has neither an entry nor a
  // date.
  api.files["KWG40.lc3"] = Block{false, true, std::nullopt, std::nullopt, {}};
  api.ages["KWG40.exe"] = {2000, 1, 1, 18, 0, 0, 0};
  api.ages["KWG40.lc3"] = {2000, 1, 2, 0, 0, 0, 0};

  TVersionInfo v(api, u"KWG40.exe");
  ASSERT_TRUE(v.Valid());
  // Days since 30 December 1899 with the time as a fraction: 1 January 2000 is 36526, and 18:00
  // adds 0.75.
  EXPECT_DOUBLE_EQ(v.VerFileDate(), 36526.75);

  v.SetFileName(u"KWG40.lc3");
  EXPECT_EQ(v.FileName(), u"KWG40.lc3");
  EXPECT_FALSE(v.Valid());
  EXPECT_EQ(v.ProductName(), u"");
  EXPECT_EQ(v.FileLongVersion().All(), 0u);
  EXPECT_DOUBLE_EQ(v.VerFileDate(), 36527.0) << "the date is the file's, with or without a block";

  v.SetFileName(u"missing.exe");
  EXPECT_FALSE(v.Valid());
  // FileAge gives nullopt for this name, which must show as zero and not as the date of the file
  // before.
  EXPECT_EQ(v.VerFileDate(), 0.0);

  // Going back shows that a failed load does not stick and the strings are read anew.
  v.SetFileName(u"KWG40.exe");
  EXPECT_TRUE(v.Valid());
  EXPECT_EQ(v.ProductName(), u"Коррекция");
}

}  // namespace
