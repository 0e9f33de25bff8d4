// The card typer's forms as models: the settings dialog's controls and
// language list, translation of the main window, the about box's texts, the
// reader opening order and the version-information rules.

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "About.h"
#include "LcUnitXE.h"
#include "Main.h"
#include "ReaderOpen.h"
#include "SettingsForm.h"
#include "VerInf.h"
#include "settings_print.h"

namespace {

constexpr uint32_t kEnglish = 0x0409, kRussian = 0x0419, kGerman = 0x0407;

std::u16string U16(const char* s) { return std::u16string(s, s + std::char_traits<char>::length(s)); }

class TyperForms : public testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentSettings();
    LcFinalize();
    settings_.LanguageFile = U16(KWG40_LC3);
    settings_.LanguageName = [](uint32_t lcid) { return u"lang " + U16(std::to_string(lcid).c_str()); };
  }
  void TearDown() override {
    LcFinalize();
    SetCurrentSettings(saved_);
  }
  void UseLanguage(int32_t lcid) {
    TyperSettings s = CurrentSettings();
    s.LANGUAGE = lcid;
    SetCurrentSettings(s);
  }
  std::vector<std::pair<std::u16string, intptr_t>> LanguageList() {
    std::vector<std::pair<std::u16string, intptr_t>> list;
    TStrings* items = settings_.cbxSelectLanguage->Items();
    for (int i = 0; i < items->Count(); ++i) list.emplace_back(items->Get(i), items->Objects(i));
    return list;
  }

  TyperSettings saved_;
  TfrmMain main_;
  TfrmAbout about_;
  TfrmSettings settings_{&main_, &about_};
};

TEST_F(TyperForms, SevenSettingsGoIntoTheControlsAndBack) {
  TyperSettings s;
  s.USE_CRLF = true;
  s.ROT_BYTES = true;
  s.NUMERING_SYS = 2;
  s.CARD_BYTES = 8;
  s.CUT_FROM_LEFT = true;
  s.BEEP_ON_CARD = true;
  s.MIFARE_SECUR = true;
  s.LANGUAGE = kGerman;
  s.MCHIP_MODE = 7;
  settings_.LoadControls(s);
  EXPECT_EQ(settings_.rgrDecHexSystem->ItemIndex(), 2);
  EXPECT_EQ(settings_.rgrNumBytes->ItemIndex(), 7);

  TyperSettings back;  // defaults everywhere
  settings_.StoreControls(back);
  TyperSettings expect = s;
  expect.LANGUAGE = back.LANGUAGE;  // not among the seven
  expect.MCHIP_MODE = back.MCHIP_MODE;
  EXPECT_EQ(back, expect);

  // Defaults (no settings file): three bytes, hexadecimal.
  settings_.LoadControls(TyperSettings{});
  EXPECT_EQ(settings_.rgrNumBytes->Items()->Get(settings_.rgrNumBytes->ItemIndex()), u"Three bytes");
  EXPECT_EQ(settings_.rgrDecHexSystem->Items()->Get(settings_.rgrDecHexSystem->ItemIndex()), u"Hexadecimal");
}

TEST_F(TyperForms, CreationListsTheFilesLanguagesAndTranslatesAllThree) {
  UseLanguage(kRussian);
  settings_.FormCreate(&settings_);
  EXPECT_EQ(LanguageList(),
            (std::vector<std::pair<std::u16string, intptr_t>>{
                {u"lang 1033", kEnglish}, {u"lang 1049", kRussian}, {u"lang 1031", kGerman}}));
  EXPECT_EQ(settings_.cbxSelectLanguage->ItemIndex(), 1);
  EXPECT_EQ(settings_.btnCancel->Caption(), u"Отмена");
  EXPECT_EQ(main_.ItemExit->Caption(), u"Выход");
  EXPECT_EQ(about_.OKButton->Caption(), u"ОК");
}

TEST_F(TyperForms, LanguageZeroSelectsNothingYetTranslatesIntoTheFirst) {
  UseLanguage(0);
  settings_.FormCreate(&settings_);
  EXPECT_EQ(LanguageList().size(), 3u);
  EXPECT_EQ(settings_.cbxSelectLanguage->ItemIndex(), -1);
  EXPECT_EQ(settings_.btnCancel->Caption(), u"Cancel");
}

TEST_F(TyperForms, MissingLanguageFileKeepsBuiltInTexts) {
  UseLanguage(kRussian);
  settings_.LanguageFile = u"no-such-file.lc3";
  settings_.FormCreate(&settings_);
  EXPECT_TRUE(LanguageList().empty());
  EXPECT_EQ(settings_.btnCancel->Caption(), u"Cancel");
  EXPECT_EQ(main_.ItemActive->Caption(), u"(Active)");
}

// The language engine's platform when the loader cannot be redirected.
class NoCodeChangesPlatform : public ILcPlatform {
 public:
  std::unique_ptr<ILangModule> LoadLangModule(const std::u16string& fileName) override {
    return real_.LoadLangModule(fileName);
  }
  std::u16string LoadBuiltinString(PResStringRec rec) override { return real_.LoadBuiltinString(rec); }
  void* Redirect(void*, void*) override {
    ++refusals;
    throw std::system_error(5, std::system_category());
  }
  void Restore(void*, void*) override { ADD_FAILURE() << "nothing was redirected"; }
  int refusals = 0;

 private:
  ILcPlatform& real_ = LcDefaultPlatform();
};

// The typer starts, and takes a language pick, with its built-in texts.
TEST_F(TyperForms, LoaderThatCannotBeRedirectedKeepsBuiltInTexts) {
  NoCodeChangesPlatform platform;
  LcSetPlatform(&platform);
  UseLanguage(kRussian);
  EXPECT_NO_THROW(settings_.FormCreate(&settings_));
  EXPECT_EQ(platform.refusals, 1);
  EXPECT_EQ(oCurLcf, nullptr);
  EXPECT_EQ(LanguageList().size(), 3u);  // the file's languages are still offered
  EXPECT_EQ(settings_.btnCancel->Caption(), u"Cancel");
  EXPECT_EQ(main_.ItemExit->Caption(), u"Exit");
  EXPECT_EQ(main_.ItemActive->Caption(), u"(Active)");
  EXPECT_EQ(about_.OKButton->Caption(), u"OK");

  settings_.cbxSelectLanguage->SetItemIndex(2);
  EXPECT_NO_THROW(settings_.cbxSelectLanguageChange(settings_.cbxSelectLanguage));
  EXPECT_EQ(platform.refusals, 2);
  EXPECT_EQ(CurrentSettings().LANGUAGE, static_cast<int32_t>(kGerman));  // kept for a later start
  EXPECT_EQ(settings_.btnCancel->Caption(), u"Cancel");
  EXPECT_EQ(main_.ItemExit->Caption(), u"Exit");
  EXPECT_EQ(LoadResString(&rsPassive), u"(Passive)");
  LcSetPlatform(nullptr);
}

// A pick applies at once to the dialog and the main window, and becomes the
// setting that is saved; the about box keeps its start language.
TEST_F(TyperForms, LanguagePickAppliesAtOnce) {
  UseLanguage(kEnglish);
  settings_.FormCreate(&settings_);
  settings_.cbxSelectLanguage->SetItemIndex(2);
  settings_.cbxSelectLanguageChange(settings_.cbxSelectLanguage);
  EXPECT_EQ(CurrentSettings().LANGUAGE, static_cast<int32_t>(kGerman));
  EXPECT_EQ(settings_.btnCancel->Caption(), u"Abbrechen");
  EXPECT_EQ(main_.ItemExit->Caption(), u"Beenden");
  EXPECT_EQ(about_.OKButton->Caption(), u"OK");
  EXPECT_EQ(about_.Version->Caption(), u"Version:");

  // Typed into the edit field: nothing happens.
  settings_.cbxSelectLanguage->SetItemIndex(-1);
  settings_.cbxSelectLanguageChange(settings_.cbxSelectLanguage);
  EXPECT_EQ(CurrentSettings().LANGUAGE, static_cast<int32_t>(kGerman));
}

// The language file has a caption for the Active item: after a translation
// the item still tells the state in force.
TEST_F(TyperForms, TranslationWhilePassiveShowsPassive) {
  UseLanguage(kRussian);
  main_.ToggleActive();
  EXPECT_EQ(main_.ItemActive->Caption(), u"(Passive)");
  settings_.FormCreate(&settings_);
  EXPECT_FALSE(main_.FActive);
  EXPECT_NE(main_.ItemActive->Caption(), u"(Активен)");
  EXPECT_EQ(main_.ItemActive->Caption(), LoadResString(&rsPassive));
  main_.ToggleActive();
  EXPECT_EQ(main_.ItemActive->Caption(), u"(Активен)");
}

TEST_F(TyperForms, AboutBoxTakesTheVersionTextsOnlyWhenValid) {
  TfrmAbout::VersionTexts v;
  about_.ShowVersion(v);
  EXPECT_EQ(about_.lblProductName->Caption(), u"Product Name");
  EXPECT_EQ(about_.lblDLLInfo->Caption(), u"ZXx12.DLL/ZXD25.DLL");
  v = {true, u"Tappen", u"1.0.0", u"(C)", u"types cards", u"TM"};
  about_.ShowVersion(v);
  EXPECT_EQ(about_.lblProductName->Caption(), u"Tappen");
  EXPECT_EQ(about_.lblFileVersion->Caption(), u"1.0.0");
  EXPECT_EQ(about_.lblCopyRight->Caption(), u"(C)");
  EXPECT_EQ(about_.lblComments->Caption(), u"types cards");
  EXPECT_EQ(about_.lblTrademark->Caption(), u"TM");
}

// ---- Opening the first reader.

class ScriptedZxx12 : public Zxx12Api {
 public:
  int16_t count = 0;
  uint16_t first = 0, open = 0;
  std::vector<std::string> calls;
  int16_t Enumerate() override { return Log("Enumerate", count); }
  uint16_t GetFirstReader(uint8_t*, uint16_t size) override {
    return Log("GetFirstReader(" + std::to_string(size) + ")", first);
  }
  uint16_t OpenReader(int16_t n) override { return Log("OpenReader(" + std::to_string(n) + ")", open); }
  uint16_t CloseReader(int16_t n) override { return Log("CloseReader(" + std::to_string(n) + ")", 0); }
  uint16_t ReadCardNumberRaw(int16_t, uint16_t*, uint8_t*, int16_t*) override { return 1; }
  uint16_t ReadMifareSecur(int16_t, uint16_t*, uint8_t*, int16_t*) override { return 1; }
  uint16_t ReadBankCardEx(int16_t, uint16_t*, uint8_t*, int16_t*) override { return 1; }
  uint16_t BeepBlink(int16_t) override { return 0; }

 private:
  template <class T>
  T Log(const std::string& call, T result) {
    calls.push_back("x12." + call);
    return result;
  }
};

class ScriptedZxd25 : public Zxd25Api {
 public:
  uint16_t count = 0, first = 0, open = 0;
  std::vector<std::string>* calls = nullptr;
  uint16_t Enumerate() override { return Log("Enumerate", count); }
  uint16_t GetFirstReader(uint8_t*, uint16_t size) override {
    return Log("GetFirstReader(" + std::to_string(size) + ")", first);
  }
  uint16_t OpenByNum(int16_t n) override { return Log("OpenByNum(" + std::to_string(n) + ")", open); }
  uint16_t CloseByNum(int16_t n) override { return Log("CloseByNum(" + std::to_string(n) + ")", 0); }
  uint16_t RfFieldControl(uint8_t) override { return 0; }
  uint16_t GetReaderSeproData(uint8_t*, uint8_t*, uint8_t*, uint8_t*) override { return 1; }
  uint16_t ActivateCardA3(uint8_t*, uint8_t*, uint8_t*, uint8_t*) override { return 1; }
  uint16_t MfcAuthentKeyNo(uint16_t, uint8_t, uint8_t*, uint16_t, uint16_t) override { return 1; }
  uint16_t MfcReadBlock(uint16_t, uint8_t*) override { return 1; }
  uint16_t ReadCardICode(uint16_t*, uint8_t*) override { return 1; }
  uint16_t ReadCardEM(uint16_t*, uint8_t*) override { return 1; }
  uint16_t ReadCardHid(uint16_t*, uint8_t*) override { return 1; }
  uint16_t BeepBlink(uint8_t, uint8_t, uint8_t) override { return 0; }

 private:
  uint16_t Log(const std::string& call, uint16_t result) {
    calls->push_back("d25." + call);
    return result;
  }
};

struct OpenCase {
  const char* name;
  int16_t x12Count;
  uint16_t x12First, x12Open, d25Count, d25First, d25Open;
  uint8_t lib;
  std::vector<std::string> calls;
};

TEST(ReaderOpening, FirstLibraryWithReadersIsTheOneUsed) {
  const OpenCase cases[] = {
      {"both: ZXx12 wins",
       1,
       0,
       0,
       1,
       0,
       0,
       1,
       {"x12.Enumerate", "x12.GetFirstReader(64)", "x12.OpenReader(0)"}},
      {"ZXx12 cannot open: ZXD25 not tried",
       2,
       0,
       5,
       1,
       0,
       0,
       0,
       {"x12.Enumerate", "x12.GetFirstReader(64)", "x12.OpenReader(0)"}},
      {"ZXx12 cannot list", 1, 3, 0, 1, 0, 0, 0, {"x12.Enumerate", "x12.GetFirstReader(64)"}},
      {"ZXD25 only",
       0,
       0,
       0,
       1,
       0,
       0,
       2,
       {"x12.Enumerate", "d25.Enumerate", "d25.GetFirstReader(64)", "d25.OpenByNum(0)"}},
      {"negative ZXx12 count",
       -1,
       0,
       0,
       1,
       0,
       0,
       2,
       {"x12.Enumerate", "d25.Enumerate", "d25.GetFirstReader(64)", "d25.OpenByNum(0)"}},
      {"none", 0, 0, 0, 0, 0, 0, 0, {"x12.Enumerate", "d25.Enumerate"}},
      {"ZXD25 cannot open",
       0,
       0,
       0,
       1,
       0,
       166,
       0,
       {"x12.Enumerate", "d25.Enumerate", "d25.GetFirstReader(64)", "d25.OpenByNum(0)"}},
  };
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedZxx12 x12;
    ScriptedZxd25 d25;
    d25.calls = &x12.calls;
    x12.count = c.x12Count;
    x12.first = c.x12First;
    x12.open = c.x12Open;
    d25.count = c.d25Count;
    d25.first = c.d25First;
    d25.open = c.d25Open;
    EXPECT_EQ(OpenFirstReader(x12, d25), c.lib);
    EXPECT_EQ(x12.calls, c.calls);
    x12.calls.clear();
    CloseReaderOf(c.lib, x12, d25);
    const std::vector<std::string> closes[] = {{}, {"x12.CloseReader(0)"}, {"d25.CloseByNum(0)"}};
    EXPECT_EQ(x12.calls, closes[c.lib]);
  }
}

// ---- Version-information rules.

TEST(VersionInfo, KeysLanguagesAndFallBack) {
  EXPECT_EQ(verinf::TranslationKey(0x04E30419), u"041904E3");
  EXPECT_EQ(verinf::LanguageOf(0x04E30419), vlRussian);
  EXPECT_EQ(verinf::CharSetOf(0x04E30419), vcsCyrillic);
  EXPECT_EQ(verinf::CharSetOf(0x04E40409), vcsMultilingual);
  EXPECT_EQ(verinf::LanguageOf(0x04B00409), vlUSEnglish);
  EXPECT_EQ(verinf::CharSetOf(0x04B00409), vcsUnicode);
  EXPECT_EQ(verinf::LanguageOf(0x04B0100C), vlSwissFrench);
  EXPECT_EQ(verinf::LanguageOf(0x04B00000), vlUnknown);
  EXPECT_EQ(verinf::LanguageOf(0x04B00422), vlUnknown);  // not in the table
  EXPECT_EQ(verinf::CharSetOf(0x12340409), vcsUnknown);
  EXPECT_EQ(verinf::CharSetOf(0x00000409), vcsASCII);
  EXPECT_EQ(verinf::FormatLongVersion({0x00060004, 0x00030009}), u"6.4.3.9");
  EXPECT_EQ(verinf::FormatLongVersion({-1, 0}), u"65535.65535.0.0");
  TLongVersion v{0x00010002, 0x00030004};
  EXPECT_EQ(v.All(), 0x0003000400010002u);
}

TEST(VersionInfo, DateTimesCountDaysFrom1899) {
  EXPECT_DOUBLE_EQ(verinf::EncodeDateTime(1899, 12, 30, 0, 0, 0, 0), 0.0);
  EXPECT_DOUBLE_EQ(verinf::EncodeDateTime(2000, 1, 1, 0, 0, 0, 0), 36526.0);
  EXPECT_DOUBLE_EQ(verinf::EncodeDateTime(2000, 1, 1, 18, 0, 0, 0), 36526.75);
}

}  // namespace
