#include "Settings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <regex>
#include <thread>

#include "settings_fakes.h"

namespace {

// Every key in the order the table gives, which is the file's.
std::vector<MemoryProfileStore::Key> FileOrder() {
  std::vector<MemoryProfileStore::Key> order;
  for (const SettingKey& k : kSettingKeys) order.push_back({k.section, k.key});
  return order;
}

const SettingKey& Row(const std::wstring& key) {
  for (const SettingKey& k : kSettingKeys)
    if (k.key == key) return k;
  ADD_FAILURE() << "no key " << testing::PrintToString(key) << " in the table";
  return kSettingKeys[0];
}

// Indexing the map inserts an empty string for an absent key, so a key that was never written
// fails a comparison with "0" instead of throwing.
std::wstring At(MemoryProfileStore& store, const std::wstring& section, const std::wstring& key) {
  return store.values[{section, key}];
}

TyperSettings Read(MemoryProfileStore& store) {
  IniFile ini(store);
  return ReadSettings(ini);
}

TEST(SettingsRead, EmptyStoreGivesDefaults) {
  MemoryProfileStore store;
  TyperSettings s = Read(store);
  EXPECT_EQ(s.CARD_BYTES, 3);
  EXPECT_EQ(s.NUMERING_SYS, 1);
  EXPECT_EQ(s.LANGUAGE, 0);
  EXPECT_FALSE(s.USE_CRLF || s.ROT_BYTES || s.CUT_FROM_LEFT || s.BEEP_ON_CARD || s.USE_LF_CARDS ||
               s.MIFARE_SECUR);
  EXPECT_EQ(s.MCHIP_MODE, 0);
}

// The file format's keys, as they have always been: each a row of the table,
// in this order, with this default. A new key goes after them.
struct FormatKey {
  const wchar_t* section;
  const wchar_t* key;
  int32_t fallback;
};
void PrintTo(const FormatKey& k, std::ostream* os) {
  *os << testing::PrintToString(k.section) << " " << testing::PrintToString(k.key) << " default "
      << k.fallback;
}
const FormatKey kFormat[] = {
    {L"COMMON", L"LANGUAGE", 0},           {L"KWG_SETTINGS", L"USE_CRLF", 0},
    {L"KWG_SETTINGS", L"ROT_BYTES", 0},    {L"KWG_SETTINGS", L"CARD_BYTES", 3},
    {L"KWG_SETTINGS", L"NUMERING_SYS", 1}, {L"KWG_SETTINGS", L"CUT_FROM_LEFT", 0},
    {L"KWG_SETTINGS", L"BEEP_ON_CARD", 0}, {L"KWG_SETTINGS", L"USE_LF_CARDS", 0},
    {L"MCHIP_CARDS", L"MCHIP_MODE", 0},    {L"KWG_SETTINGS", L"MIFARE_SECUR", 0},
};

TEST(SettingsTable, KeepsTheFileFormatsKeysFirstAndUnchanged) {
  ASSERT_GE(kSettingKeys.size(), std::size(kFormat));
  for (size_t i = 0; i < std::size(kFormat); ++i) {
    const SettingKey& k = kSettingKeys[i];
    EXPECT_EQ(std::wstring(k.section), kFormat[i].section)
        << "row " << i << ", " << testing::PrintToString(kFormat[i]);
    EXPECT_EQ(std::wstring(k.key), kFormat[i].key)
        << "row " << i << ", " << testing::PrintToString(kFormat[i]);
    EXPECT_EQ(k.fallback, kFormat[i].fallback) << "row " << i << ", " << testing::PrintToString(kFormat[i]);
  }
}

// Each key alone: a value it keeps, other than its default, goes to the file
// under its own section and key, comes back into its own field, and leaves
// every other setting at its default.
TEST(SettingsTable, EveryKeyKeepsItsOwnValue) {
  for (const SettingKey& k : kSettingKeys) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(k.key)));
    int32_t value = k.readBack(k.fallback) == 1 ? 0 : 1;
    for (int32_t candidate : {1, 0, 2, 3, 7, 1049}) {
      if (k.readBack(candidate) == candidate && candidate != k.readBack(k.fallback)) {
        value = candidate;
        break;
      }
    }
    TyperSettings s;
    k.set(s, value);
    EXPECT_NE(s, TyperSettings{}) << "setting the key changes no field";
    MemoryProfileStore store;
    RecordingNotifier notifier;
    ASSERT_TRUE(WriteSettings(store, s, notifier));
    EXPECT_EQ(At(store, k.section, k.key), std::to_wstring(value));
    EXPECT_EQ(Read(store), s);
    EXPECT_EQ(k.get(Read(store)), value);
  }
}

// The table of docs/sites.md: the same keys, sections and defaults as the
// settings table, laid out as the file is.
TEST(SettingsTable, TheSitesGuideListsEveryKeyWithItsDefault) {
  std::ifstream in(ZX_SITES_MD);
  ASSERT_TRUE(in) << "cannot read " << ZX_SITES_MD;
  std::vector<std::string> documented;
  const std::regex row(R"(^\| `\[([A-Z_]+)\]` \| `([A-Z_]+)` \|.*\| (-?[0-9]+) \|\s*$)");
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, row))
      documented.push_back(m[1].str() + " " + m[2].str() + " " + m[3].str());
  }
  std::vector<std::string> expected;
  std::string section;
  for (const std::string& l : SettingsFileLines(TyperSettings{})) {
    if (l.front() == '[') {
      section = l.substr(1, l.size() - 2);
      continue;
    }
    const SettingKey& k = Row(std::wstring(l.begin(), l.begin() + l.find('=')));
    expected.push_back(section + " " + l.substr(0, l.find('=')) + " " + std::to_string(k.fallback));
  }
  EXPECT_EQ(documented, expected)
      << "docs/sites.md, section \"Settings (KWG40.set)\": one row per key, in the "
         "order the file has them (section, key, values, default)";
}

struct ValueCase {
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* text;
  int expected;
};
void PrintTo(const ValueCase& c, std::ostream* os) {
  *os << "[" << testing::PrintToString(c.section) << "] " << testing::PrintToString(c.key) << "="
      << testing::PrintToString(c.text) << " reads as " << c.expected;
}

int Field(const TyperSettings& s, const std::wstring& key) { return Row(key).get(s); }

class SettingsValue : public testing::TestWithParam<ValueCase> {};

TEST_P(SettingsValue, ReadsWithRangeRules) {
  const ValueCase& c = GetParam();
  MemoryProfileStore store;
  store.values[{c.section, c.key}] = c.text;
  EXPECT_EQ(Field(Read(store), c.key), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SettingsValue,
    testing::Values(
        // Out of range and missing fall back differently.
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"0", 4},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"9", 4},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"-1", 4},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"8", 8},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"0x5", 5},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"0X5", 5},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"five", 3},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"", 3},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"0x", 3},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"5x", 3},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"99999999999", 3},
        ValueCase{L"KWG_SETTINGS", L"NUMERING_SYS", L"7", 1},
        ValueCase{L"KWG_SETTINGS", L"NUMERING_SYS", L"-1", 1},
        ValueCase{L"KWG_SETTINGS", L"NUMERING_SYS", L"0", 0},
        ValueCase{L"KWG_SETTINGS", L"NUMERING_SYS", L"2", 2},
        ValueCase{L"KWG_SETTINGS", L"NUMERING_SYS", L"258", 1},
        // Only the low byte of the bank-card mode counts.
        ValueCase{L"MCHIP_CARDS", L"MCHIP_MODE", L"259", 3},
        ValueCase{L"MCHIP_CARDS", L"MCHIP_MODE", L"4", 0}, ValueCase{L"MCHIP_CARDS", L"MCHIP_MODE", L"7", 7},
        ValueCase{L"MCHIP_CARDS", L"MCHIP_MODE", L"0x107", 7},
        ValueCase{L"MCHIP_CARDS", L"MCHIP_MODE", L"-253", 3},
        // The key belongs to its own section only.
        ValueCase{L"KWG_SETTINGS", L"MCHIP_MODE", L"7", 0}, ValueCase{L"KWG_SETTINGS", L"USE_CRLF", L"2", 1},
        ValueCase{L"KWG_SETTINGS", L"USE_CRLF", L"0", 0}, ValueCase{L"KWG_SETTINGS", L"USE_CRLF", L"yes", 0},
        ValueCase{L"KWG_SETTINGS", L"USE_CRLF", L"-1", 1},
        ValueCase{L"KWG_SETTINGS", L"USE_LF_CARDS", L"0x10", 1},
        ValueCase{L"COMMON", L"LANGUAGE", L"1049", 1049}, ValueCase{L"COMMON", L"LANGUAGE", L"0x419", 1049},
        // As the platform reads a value back: trimmed, then one pair of quotes off.
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L" 5\t", 5},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"\"0x6\"", 6},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"' 7'", 3},
        ValueCase{L"KWG_SETTINGS", L"CARD_BYTES", L"\"7'", 3}));

// The fake reads a value back as the platform's store does (settings_win_test
// runs the same cases on the real one).
TEST(MemoryStore, ReadsBackTrimmedAndUnquotedAsThePlatform) {
  for (const ReadBackCase& c : kReadBackCases) {
    MemoryProfileStore store;
    store.values[{L"S", L"K"}] = std::wstring(c.inFile, c.inFile + std::strlen(c.inFile));
    EXPECT_EQ(store.ReadString(L"S", L"K"), std::optional<std::wstring>(c.readsBack))
        << "in the file: K=" << testing::PrintToString(c.inFile);
  }
}

TEST(IniInteger, ParsesDecimalAndHexOnly) {
  EXPECT_EQ(ParseIniInteger(L"-2147483648"), INT32_MIN);
  EXPECT_EQ(ParseIniInteger(L"2147483647"), INT32_MAX);
  EXPECT_EQ(ParseIniInteger(L"2147483648"), std::nullopt);
  // Hex is taken as a 32-bit pattern and then read as signed, so eight F digits give -1, while a
  // value needing a 33rd bit is refused. Decimal text has to fit the signed range itself.
  EXPECT_EQ(ParseIniInteger(L"0xFFFFFFFF"), -1);
  EXPECT_EQ(ParseIniInteger(L"0x100000000"), std::nullopt);
  EXPECT_EQ(ParseIniInteger(L"0x1G"), std::nullopt);
  EXPECT_EQ(ParseIniInteger(L"+12"), 12);
  EXPECT_EQ(ParseIniInteger(L"-"), std::nullopt);
  EXPECT_EQ(ParseIniInteger(L"1 2"), std::nullopt);
}

TEST(SettingsWrite, WritesEveryKeyInFileOrder) {
  MemoryProfileStore store;
  RecordingNotifier notifier;
  TyperSettings s;
  EXPECT_TRUE(WriteSettings(store, s, notifier));
  EXPECT_EQ(store.writes, FileOrder());
  EXPECT_TRUE(notifier.told.empty());
  EXPECT_EQ(At(store, L"KWG_SETTINGS", L"CARD_BYTES"), L"3");
  EXPECT_EQ(At(store, L"KWG_SETTINGS", L"NUMERING_SYS"), L"1");
  EXPECT_EQ(At(store, L"KWG_SETTINGS", L"USE_CRLF"), L"0");
}

// Every field is given a value that differs from its default, so a key dropped by either the
// writer or the reader breaks the comparison.
TEST(SettingsWrite, RoundTripKeepsEveryValue) {
  TyperSettings s;
  s.LANGUAGE = 1049;
  s.USE_CRLF = true;
  s.ROT_BYTES = true;
  s.CARD_BYTES = 8;
  s.NUMERING_SYS = 2;
  s.CUT_FROM_LEFT = true;
  s.BEEP_ON_CARD = true;
  s.USE_LF_CARDS = true;
  s.MCHIP_MODE = 7;
  s.MIFARE_SECUR = true;
  MemoryProfileStore store;
  RecordingNotifier notifier;
  ASSERT_TRUE(WriteSettings(store, s, notifier));
  EXPECT_EQ(Read(store), s);
}

// A save writes back what was understood, not the original text: 2 becomes 1 for a flag, 0x5
// becomes 5, the out-of-range 7 becomes the fallback 1, and 259 becomes 3.
TEST(SettingsWrite, NormalisedValuesAndHandEditedKeysSurviveASave) {
  MemoryProfileStore store;
  store.values[{L"KWG_SETTINGS", L"USE_CRLF"}] = L"2";
  store.values[{L"KWG_SETTINGS", L"CARD_BYTES"}] = L"0x5";
  store.values[{L"KWG_SETTINGS", L"NUMERING_SYS"}] = L"7";
  store.values[{L"KWG_SETTINGS", L"USE_LF_CARDS"}] = L"1";
  store.values[{L"MCHIP_CARDS", L"MCHIP_MODE"}] = L"259";
  RecordingNotifier notifier;
  ASSERT_TRUE(WriteSettings(store, Read(store), notifier));
  EXPECT_EQ(At(store, L"KWG_SETTINGS", L"USE_CRLF"), L"1");
  EXPECT_EQ(At(store, L"KWG_SETTINGS", L"CARD_BYTES"), L"5");
  EXPECT_EQ(At(store, L"KWG_SETTINGS", L"NUMERING_SYS"), L"1");
  EXPECT_EQ(At(store, L"KWG_SETTINGS", L"USE_LF_CARDS"), L"1");
  EXPECT_EQ(At(store, L"MCHIP_CARDS", L"MCHIP_MODE"), L"3");
}

TEST(SettingsWrite, RefusedKeyStopsTheSaveAndTellsTheUserOnce) {
  MemoryProfileStore store;
  store.refuseKey = L"CARD_BYTES";
  RecordingNotifier notifier;
  TyperSettings s;
  s.CARD_BYTES = 6;
  EXPECT_FALSE(WriteSettings(store, s, notifier));
  EXPECT_EQ(notifier.told, std::vector<std::wstring>{L"C:\\Typer\\KWG40.set"});
  const std::vector<MemoryProfileStore::Key> order = FileOrder();
  EXPECT_EQ(store.writes, std::vector<MemoryProfileStore::Key>(order.begin(), order.begin() + 3));
}

TEST(SettingsPath, ReplacesTheProgramExtension) {
  EXPECT_EQ(SettingsPathFor(L"C:\\Program Files\\Typer\\KWG40.exe"), L"C:\\Program Files\\Typer\\KWG40.set");
  // With no extension on the file name, .set is appended; the dot in the folder name v1.2 must not
  // be taken for the start of one. In the next case only the last extension, .exe, is replaced.
  EXPECT_EQ(SettingsPathFor(L"C:\\v1.2\\KWG40"), L"C:\\v1.2\\KWG40.set");
  EXPECT_EQ(SettingsPathFor(L"D:\\a.b\\kwg.tar.exe"), L"D:\\a.b\\kwg.tar.set");
}

TEST(SettingsShared, CurrentSettingsHoldWhatWasSet) {
  TyperSettings before = CurrentSettings();
  TyperSettings s;
  s.MCHIP_MODE = 7;
  s.CARD_BYTES = 2;
  s.BEEP_ON_CARD = true;
  SetCurrentSettings(s);
  EXPECT_EQ(CurrentSettings(), s);
  // The checks above use EXPECT, which carries on after a failure, so this restore runs either way
  // and later tests see the earlier settings.
  SetCurrentSettings(before);
}

// The polling thread takes the settings while the main thread sets them: it
// gets one set or the other, never a mix of the two.
TEST(SettingsShared, ChangeHandsWhole) {
  TyperSettings before = CurrentSettings();
  TyperSettings a;
  TyperSettings b;
  for (const SettingKey& k : kSettingKeys) k.set(b, k.readBack(k.fallback) == 1 ? 0 : 1);
  b.CARD_BYTES = 8;
  b.MCHIP_MODE = 7;
  b.LANGUAGE = 1049;
  ASSERT_NE(a, b);
  SetCurrentSettings(a);
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; !done.load(); ++i) SetCurrentSettings(i % 2 ? a : b);
  });
  int mixed = 0;
  TyperSettings seen;
  for (int i = 0; i < 200000; ++i) {
    TyperSettings s = CurrentSettings();
    if (s != a && s != b) {
      ++mixed;
      seen = s;
    }
  }
  done = true;
  writer.join();
  SetCurrentSettings(before);
  EXPECT_EQ(mixed, 0) << "one of them: " << testing::PrintToString(seen);
}

}  // namespace

namespace {

using Key = MemoryProfileStore::Key;

// The file a site rolled out while the typer ran, and the one it had.
const std::map<Key, std::wstring> kUsersFile = {{{L"COMMON", L"LANGUAGE"}, L"0"},
                                                {{L"KWG_SETTINGS", L"CARD_BYTES"}, L"5"},
                                                {{L"KWG_SETTINGS", L"USE_CRLF"}, L"0"}};
const std::map<Key, std::wstring> kPushedFile = {{{L"COMMON", L"LANGUAGE"}, L"1049"},
                                                 {{L"KWG_SETTINGS", L"CARD_BYTES"}, L"7"},
                                                 {{L"KWG_SETTINGS", L"USE_CRLF"}, L"1"},
                                                 {{L"KWG_SETTINGS", L"MIFARE_SECUR"}, L"0x1"}};

std::wstring Stored(const MemoryProfileStore& store, const wchar_t* section, const wchar_t* key) {
  auto it = store.values.find({section, key});
  return it == store.values.end() ? L"(none)" : it->second;
}

// The case measured at a site: the file replaced while the typer ran, then
// the typer closed (an upgrade, a logoff). The typer saved all its settings
// at every exit, and the site's file was lost.
TEST(SettingsSync, ExitSaveKeepsAFileReplacedWhileTheTyperRan) {
  MemoryProfileStore store;
  store.values = kUsersFile;
  SettingsSync sync;
  TyperSettings current = sync.Load(store);
  ASSERT_EQ(current.CARD_BYTES, 5);
  store.writes.clear();

  store.Replace(kPushedFile);
  RecordingNotifier notifier;
  ASSERT_TRUE(sync.Save(store, current, notifier));
  EXPECT_EQ(Stored(store, L"COMMON", L"LANGUAGE"), L"1049");
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"CARD_BYTES"), L"7");
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"USE_CRLF"), L"1");
  EXPECT_EQ(current.LANGUAGE, 1049);
  EXPECT_EQ(current.CARD_BYTES, 7);
  EXPECT_TRUE(current.USE_CRLF);
  EXPECT_TRUE(current.MIFARE_SECUR);
  // The keys it lacked are added; its own stay as the site wrote them.
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"ROT_BYTES"), L"0");
  for (const Key& k : store.writes) EXPECT_EQ(kPushedFile.count(k), 0u) << testing::PrintToString(k.second);
}

// What the user changed in this run goes on top of the new file, and is all
// that is written of it; a key both changed is the user's.
TEST(SettingsSync, TheUsersChangesOfThisRunGoOnTopOfANewFile) {
  MemoryProfileStore store;
  store.values = kUsersFile;
  SettingsSync sync;
  TyperSettings current = sync.Load(store);
  RecordingNotifier notifier;
  ASSERT_TRUE(sync.Save(store, current, notifier));  // the file as the typer writes it
  current.ROT_BYTES = true;
  current.CARD_BYTES = 2;

  store.Replace(kPushedFile);
  store.writes.clear();
  ASSERT_TRUE(sync.Save(store, current, notifier));
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"ROT_BYTES"), L"1");
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"CARD_BYTES"), L"2");
  EXPECT_EQ(Stored(store, L"COMMON", L"LANGUAGE"), L"1049");
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"USE_CRLF"), L"1");
  EXPECT_EQ(current.LANGUAGE, 1049);
  EXPECT_EQ(current.CARD_BYTES, 2);
  EXPECT_TRUE(current.ROT_BYTES);

  // Nothing changed since: nothing is written at all.
  store.writes.clear();
  ASSERT_TRUE(sync.Save(store, current, notifier));
  EXPECT_TRUE(store.writes.empty());
}

// Refresh (the folder watch's look at the file): a new file's values apply
// at once, the user's unsaved choice (a language picked, then Cancel) stays;
// an unchanged file, or one gone for a moment, changes nothing.
TEST(SettingsSync, RefreshTakesANewFileAndKeepsTheUsersUnsavedChoice) {
  MemoryProfileStore store;
  store.values = kUsersFile;
  SettingsSync sync;
  TyperSettings current = sync.Load(store);
  EXPECT_FALSE(sync.Refresh(store, current).has_value());

  current.BEEP_ON_CARD = true;  // not saved yet
  store.missing = true;
  store.values.clear();
  EXPECT_FALSE(sync.Refresh(store, current).has_value());

  store.Replace(kPushedFile);
  auto fresh = sync.Refresh(store, current);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->LANGUAGE, 1049);
  EXPECT_EQ(fresh->CARD_BYTES, 7);
  EXPECT_TRUE(fresh->BEEP_ON_CARD);
  current = *fresh;
  EXPECT_FALSE(sync.Refresh(store, current).has_value());

  RecordingNotifier notifier;
  store.writes.clear();
  ASSERT_TRUE(sync.Save(store, current, notifier));
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"BEEP_ON_CARD"), L"1");
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"CARD_BYTES"), L"7");
}

// A file replaced in the middle of a save, between its look at the file and
// its writes: what it writes is the user's change only, into the new file,
// and the next look takes the rest of the new file.
TEST(SettingsSync, AFileReplacedDuringASaveIsTakenNextTime) {
  MemoryProfileStore store;
  store.values = kUsersFile;
  SettingsSync sync;
  TyperSettings current = sync.Load(store);
  RecordingNotifier notifier;
  ASSERT_TRUE(sync.Save(store, current, notifier));
  current.ROT_BYTES = true;

  store.beforeWrite = [&] { store.Replace(kPushedFile); };
  store.writes.clear();
  ASSERT_TRUE(sync.Save(store, current, notifier));
  ASSERT_EQ(store.writes.size(), 1u);
  EXPECT_EQ(store.writes[0].second, L"ROT_BYTES");
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"CARD_BYTES"), L"7");

  auto fresh = sync.Refresh(store, current);
  ASSERT_TRUE(fresh.has_value());
  EXPECT_EQ(fresh->CARD_BYTES, 7);
  EXPECT_TRUE(fresh->ROT_BYTES);
  current = *fresh;
  store.writes.clear();
  ASSERT_TRUE(sync.Save(store, current, notifier));
  EXPECT_EQ(Stored(store, L"KWG_SETTINGS", L"CARD_BYTES"), L"7");
  EXPECT_EQ(Stored(store, L"COMMON", L"LANGUAGE"), L"1049");
}

// The dialog's OK: what the user changed there, over the settings in force
// now (a new file may have come while it was open).
TEST(SettingsSync, DialogEditsGoOverSettingsThatChangedWhileItWasOpen) {
  TyperSettings shown;
  shown.CARD_BYTES = 5;
  TyperSettings edited = shown;
  edited.ROT_BYTES = true;
  TyperSettings pushed = shown;
  pushed.CARD_BYTES = 7;
  pushed.LANGUAGE = 1049;
  const TyperSettings s = WithChanges(pushed, shown, edited);
  EXPECT_EQ(s.CARD_BYTES, 7);
  EXPECT_EQ(s.LANGUAGE, 1049);
  EXPECT_TRUE(s.ROT_BYTES);
}

// A first save creates the file with every key; a refused key stops it, and
// the next save tries again.
TEST(SettingsSync, FirstSaveWritesEveryKeyAndARefusedOneIsTriedAgain) {
  MemoryProfileStore store;
  store.missing = true;
  SettingsSync sync;
  TyperSettings current = sync.Load(store);
  store.refuseKey = L"CARD_BYTES";
  RecordingNotifier notifier;
  EXPECT_FALSE(sync.Save(store, current, notifier));
  EXPECT_EQ(notifier.told.size(), 1u);
  store.refuseKey.clear();
  store.writes.clear();
  EXPECT_TRUE(sync.Save(store, current, notifier));
  EXPECT_EQ(store.writes.size(), kSettingKeys.size() - 3);  // LANGUAGE, USE_CRLF, ROT_BYTES went first
  EXPECT_EQ(store.values.size(), kSettingKeys.size());
}

}  // namespace
