#include <gtest/gtest.h>

#include <system_error>

#include "lc_test_support.h"

namespace {

using lctest::Bytes;
using lctest::Fixture;
using lctest::Kwg40;
using Log = std::vector<std::string>;

constexpr uint32_t kEnglish = 0x0409, kRussian = 0x0419, kGerman = 0x0407, kFrench = 0x040C;

struct Seen {
  std::vector<int32_t> lcids;
  int stopAfter = 0;  // 0: never stop
};

int32_t LC_STDCALL Collect(int32_t lcid, void* ud) {
  auto* seen = static_cast<Seen*>(ud);
  seen->lcids.push_back(lcid);
  return (seen->stopAfter && static_cast<int>(seen->lcids.size()) == seen->stopAfter) ? 0 : 1;
}

std::u16string Fetch(const TResStringRec& rec) { return LoadResString(&rec); }

class LcEngine : public lctest::LcFixture {};

TEST_F(LcEngine, LoadedLanguageReachesResourceStringsThroughTheLoader) {
  Seen seen;
  ASSERT_EQ(LcLoadLanguage(Kwg40(), kRussian, Collect, &seen), 1);
  EXPECT_EQ(seen.lcids, (std::vector<int32_t>{kEnglish, kRussian, kGerman}));
  ASSERT_NE(oCurLcf, nullptr);
  EXPECT_EQ(oCurLcf->iLCID, kRussian);
  EXPECT_EQ(Fetch(rsActive), u"(Активен)");
  EXPECT_EQ(
      Fetch(rsNoReader),
      u"Не найден считыватель ZX-x12 или ZX-D25, подключённый к порту USB... Приложение будет закрыто.");
  EXPECT_EQ(platform.log, (Log{"open KWG40.lc3", "redirect"}));

  LcFinalize();  // program end: loader restored, file released
  EXPECT_EQ(oCurLcf, nullptr);
  EXPECT_EQ(Fetch(rsActive), u"(Active)");
  EXPECT_EQ(platform.log, (Log{"open KWG40.lc3", "redirect", "restore", "close KWG40.lc3"}));
}

TEST_F(LcEngine, EachLanguageOfBothSlotLayoutsGivesItsOwnText) {
  struct Case {
    const char16_t* file;
    uint32_t lcid;
    int32_t result;
    const char16_t* passive;
  };
  const std::u16string lead = Fixture("kwg40_lead.lc3");  // one leading slot per string
  const std::u16string plain = Kwg40();
  const Case cases[] = {
      {plain.c_str(), kEnglish, 1, u"(Passive)"}, {plain.c_str(), kRussian, 1, u"(Пассивен)"},
      {plain.c_str(), kGerman, 1, u"(Passiv)"},   {lead.c_str(), kEnglish, 1, u"(Passive)"},
      {lead.c_str(), kRussian, 1, u"(Пассивен)"}, {lead.c_str(), kGerman, 1, u"(Passiv)"},
      {plain.c_str(), kFrench, 0, u"(Passive)"},  {lead.c_str(), kFrench, 0, u"(Passive)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(lctest::Short(c.file) + " " + std::to_string(c.lcid));
    Seen seen;
    EXPECT_EQ(LcLoadLanguage(c.file, c.lcid, Collect, &seen), c.result);
    // The callback sees every language even when the one asked for is absent.
    EXPECT_EQ(seen.lcids, (std::vector<int32_t>{kEnglish, kRussian, kGerman}));
    EXPECT_EQ(oCurLcf != nullptr, c.result == 1);
    EXPECT_EQ(Fetch(rsPassive), c.passive);
  }
}

TEST_F(LcEngine, LeadSlotShiftsOnlyTheStringSlot) {
  ASSERT_EQ(LcLoadLanguage(Fixture("kwg40_lead.lc3"), kGerman, nullptr, nullptr), 1);
  int32_t s = -1, p = -1;
  EXPECT_TRUE(oCurLcf->GetLangIndex(kRussian, &s, &p));
  EXPECT_EQ(s, 2);
  EXPECT_EQ(p, 1);
  EXPECT_TRUE(oCurLcf->GetLangIndex(kGerman, nullptr, &p));
  EXPECT_EQ(p, 2);
  EXPECT_FALSE(oCurLcf->GetLangIndex(kFrench, &s, &p));
}

TEST_F(LcEngine, CallbackReturningZeroStopsTheEnumeration) {
  Seen seen{{}, 2};
  EXPECT_EQ(LcLoadLanguage(Kwg40(), kGerman, Collect, &seen), 1);
  EXPECT_EQ(seen.lcids, (std::vector<int32_t>{kEnglish, kRussian}));
}

TEST_F(LcEngine, LcidZeroRedirectsButKeepsBuiltInStrings) {
  for (const std::u16string& file : {Kwg40(), Fixture("kwg40_lead.lc3")}) {
    ASSERT_EQ(LcLoadLanguage(file, 0, nullptr, nullptr), 1);
    EXPECT_EQ(platform.log.back(), "redirect");
    EXPECT_EQ(Fetch(rsActive), u"(Active)");
    int32_t s = -1, p = -1;
    EXPECT_TRUE(oCurLcf->GetLangIndex(0, &s, &p));
    EXPECT_EQ(s, 0);
    EXPECT_EQ(p, 0);
  }
}

TEST_F(LcEngine, FirstOccurrenceOfADuplicateLcidDecides) {
  ASSERT_EQ(LcLoadLanguage(Fixture("dup.lc3"), kRussian, nullptr, nullptr), 1);
  EXPECT_EQ(Fetch(rsActive), u"first");
}

TEST_F(LcEngine, DoubleQuoteAndLengthRules) {
  const TResStringRec extra{&HInstance, 65170};
  struct Case {
    uint32_t lcid;
    const TResStringRec* rec;
    const char16_t* want;
  };
  const Case cases[] = {
      {kEnglish, &rsActive, u""},               // a lone quote
      {kEnglish, &rsPassive, u"\"quoted"},      // two quotes keep one
      {kEnglish, &rsNoReader, u""},             // length 0
      {kEnglish, &rsOpenError, u"Open ERROR"},  // no resource: built-in
      {kEnglish, &extra, u"  kept blanks "},
      {kRussian, &rsActive, u"\""},
      {kRussian, &rsPassive, u"(Passive)"},  // no translation for this language
      {kRussian, &extra, u"один"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lcid) + " " + std::to_string(c.rec->Identifier));
    ASSERT_EQ(LcLoadLanguage(Fixture("edge.lc3"), c.lcid, nullptr, nullptr), 1);
    EXPECT_EQ(Fetch(*c.rec), c.want);
  }
}

TEST_F(LcEngine, IdentifiersFromPointerRangeAreTheTextItself) {
  static const char16_t kText[] = u"literal (Active)";
  const TResStringRec rec{&HInstance, reinterpret_cast<uintptr_t>(kText)};
  ASSERT_GE(rec.Identifier, 0x10000u);
  EXPECT_EQ(Fetch(rec), kText);
  EXPECT_EQ(LcLoadResString(&rec), kText);
  ASSERT_EQ(LcLoadLanguage(Kwg40(), kRussian, nullptr, nullptr), 1);
  EXPECT_EQ(Fetch(rec), kText);
  EXPECT_EQ(LcLoadResString(nullptr), u"");
}

TEST_F(LcEngine, SwitchingReleasesTheOldFileFirstAndAFailedLoadLeavesBuiltIns) {
  ASSERT_EQ(LcLoadLanguage(Kwg40(), kRussian, nullptr, nullptr), 1);
  ASSERT_EQ(LcLoadLanguage(Fixture("dup.lc3"), kRussian, nullptr, nullptr), 1);
  EXPECT_EQ(Fetch(rsActive), u"first");
  EXPECT_EQ(LcLoadLanguage(Fixture("missing.lc3"), kRussian, nullptr, nullptr), -1);
  EXPECT_EQ(oCurLcf, nullptr);
  EXPECT_EQ(Fetch(rsActive), u"(Active)");
  EXPECT_EQ(LcLoadLanguage(Kwg40(), kFrench, nullptr, nullptr), 0);
  EXPECT_EQ(oCurLcf, nullptr);
  EXPECT_EQ(Fetch(rsActive), u"(Active)");
  EXPECT_EQ(platform.log, (Log{"open KWG40.lc3", "redirect",                              //
                               "restore", "close KWG40.lc3", "open dup.lc3", "redirect",  //
                               "restore", "close dup.lc3", "open missing.lc3",            //
                               "open KWG40.lc3", "close KWG40.lc3"}));
}

TEST_F(LcEngine, BuiltInFallbackIsCutTo1023Characters) {
  platform.builtins[kResOpenError] = std::u16string(2000, u'x');
  EXPECT_EQ(LcLoadResString(&rsOpenError).size(), 1023u);  // no language
  ASSERT_EQ(LcLoadLanguage(Fixture("edge.lc3"), kRussian, nullptr, nullptr), 1);
  EXPECT_EQ(Fetch(rsOpenError).size(), 1023u);  // language without that string
  platform.builtins[kResOpenError] = std::u16string(1023, u'y');
  EXPECT_EQ(Fetch(rsOpenError), std::u16string(1023, u'y'));
}

TEST_F(LcEngine, UnusableHeadersMakeTheFileUnusable) {
  auto header = [](const char* sign, int32_t count, int listed) {
    Bytes b;
    b.Str(sign).I32(0).I32(count);
    for (int i = 0; i < listed; ++i) b.I32(kEnglish + i);
    return b.b;
  };
  struct Case {
    const char* what;
    lctest::Resources res;
    int32_t want;
  };
  const Case cases[] = {
      {"sound", {{u"LCHEADE3", header("LCHEADER", 2, 2)}}, 1},
      {"no header", {{u"65161", header("LCHEADER", 2, 2)}}, -1},
      {"15 bytes", {{u"LCHEADE3", std::vector<uint8_t>(15, 'L')}}, -1},
      {"signature", {{u"LCHEADE3", header("LCHEADEX", 2, 2)}}, -1},
      {"list past the end", {{u"LCHEADE3", header("LCHEADER", 3, 2)}}, -1},
      {"negative count", {{u"LCHEADE3", header("LCHEADER", -1, 2)}}, -1},
      {"no languages", {{u"LCHEADE3", header("LCHEADER", 0, 0)}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform.memFiles[u"mem.lc3"] = c.res;
    EXPECT_EQ(LcLoadLanguage(u"mem.lc3", kEnglish, nullptr, nullptr), c.want);
    EXPECT_EQ(oCurLcf != nullptr, c.want == 1);
  }
  EXPECT_EQ(LcLoadLanguage(Fixture("../../CMakeCache.txt"), kEnglish, nullptr, nullptr), -1);  // not a module
}

TEST_F(LcEngine, DamagedStringResourcesFallBackToBuiltIn) {
  ASSERT_EQ(LcLoadLanguage(Fixture("damaged.lc3"), kEnglish, nullptr, nullptr), 1);
  EXPECT_EQ(Fetch(rsActive), u"sound");
  EXPECT_EQ(Fetch(rsPassive), u"(Passive)");                     // text past the end of its resource
  EXPECT_EQ(Fetch(rsNoReader).substr(0, 13), u"Can not find ");  // no room for the slot
}

TEST_F(LcEngine, RedirectionFailureLeavesTheLoaderAlone) {
  platform.failInstall = true;
  EXPECT_THROW(LcLoadLanguage(Kwg40(), kRussian, nullptr, nullptr), std::system_error);
  EXPECT_EQ(Fetch(rsActive), u"(Active)");
  EXPECT_EQ(oCurLcf, nullptr);  // no language in force: forms keep their texts too
  platform.failInstall = false;
  ASSERT_EQ(LcLoadLanguage(Kwg40(), kRussian, nullptr, nullptr), 1);
  EXPECT_EQ(Fetch(rsActive), u"(Активен)");
}

// The system refuses to put the loader back: the language still goes, the
// program goes on (or ends) on built-in texts, and a later language works.
TEST_F(LcEngine, RefusedRestoreKeepsTheProgramOnBuiltInTexts) {
  ASSERT_EQ(LcLoadLanguage(Kwg40(), kRussian, nullptr, nullptr), 1);
  platform.failRemove = true;
  EXPECT_EQ(LcLoadLanguage(Fixture("missing.lc3"), kRussian, nullptr, nullptr), -1);
  EXPECT_EQ(oCurLcf, nullptr);
  EXPECT_EQ(Fetch(rsActive), u"(Active)");
  platform.failRemove = false;
  ASSERT_EQ(LcLoadLanguage(Kwg40(), kGerman, nullptr, nullptr), 1);
  EXPECT_EQ(Fetch(rsActive), u"(Aktiv)");
  platform.failRemove = true;
  LcFinalize();  // program end
  EXPECT_EQ(oCurLcf, nullptr);
  EXPECT_EQ(Fetch(rsActive), u"(Active)");
  EXPECT_EQ(platform.log, (Log{"open KWG40.lc3", "redirect", "close KWG40.lc3", "open missing.lc3",
                               "open KWG40.lc3", "redirect", "close KWG40.lc3"}));
}

TEST_F(LcEngine, RegProcsKeepsOneRedirection) {
  TLcf lcf;
  ASSERT_EQ(lcf.LoadLib(Kwg40().c_str(), kRussian, nullptr, nullptr), 1);
  lcf.RegProcs(nullptr, ResStringLoaderAddress());
  EXPECT_TRUE(lcf.aProc.empty());
  lcf.RegProcs(reinterpret_cast<void*>(&LcLoadResString), ResStringLoaderAddress());
  lcf.RegProcs(reinterpret_cast<void*>(&LcLoadResString), ResStringLoaderAddress());
  EXPECT_EQ(lcf.aProc.size(), 1u);
  EXPECT_EQ(lcf.aProc[0]->pPosition, ResStringLoaderAddress());
  EXPECT_EQ(Fetch(rsActive), u"(Активен)");
  EXPECT_EQ(platform.log, (Log{"open KWG40.lc3", "redirect", "restore", "redirect"}));
}

}  // namespace

namespace {

// A second load on the same object whose file cannot be opened leaves nothing
// of the first behind: no header, no language.
TEST_F(LcEngine, SecondLoadOnOneObjectForgetsTheFirstFile) {
  TLcf lcf;
  ASSERT_EQ(lcf.LoadLib(Kwg40().c_str(), kRussian, nullptr, nullptr), 1);
  EXPECT_EQ(lcf.LoadLib(Fixture("missing.lc3").c_str(), kRussian, nullptr, nullptr), -1);
  EXPECT_TRUE(lcf.pHeader.empty());
  EXPECT_EQ(lcf.HeaderCount(), 0);
  EXPECT_EQ(lcf.iLCID, 0u);
  EXPECT_FALSE(lcf.GetLangIndex(kRussian, nullptr, nullptr));
}

}  // namespace
