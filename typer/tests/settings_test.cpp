/*
 * Checks how settings travel between text values under section and key names and a TyperSettings
 * struct, with an in-memory store in place of a file. Reading goes from the store through IniFile
 * to ReadSettings, which turns missing, malformed or out-of-range text into usable values. Writing
 * goes through WriteSettings, which stores keys in a fixed order and reports a refused write to
 * the notifier. The integer parser and the derivation of the settings path are tested directly,
 * without a store. Only the last test touches the process-wide current settings, and it puts them
 * back.
 */
#include "Settings.h"

#include <gtest/gtest.h>

#include "settings_fakes.h"

namespace {

// The exact order in which WriteSettings must write. MIFARE_SECUR comes last, after the
// MCHIP_CARDS key, although it belongs to KWG_SETTINGS, so the keys are not grouped by section.
const std::vector<MemoryProfileStore::Key> kFileOrder = {
    {L"COMMON", L"LANGUAGE"},           {L"KWG_SETTINGS", L"USE_CRLF"},
    {L"KWG_SETTINGS", L"ROT_BYTES"},    {L"KWG_SETTINGS", L"CARD_BYTES"},
    {L"KWG_SETTINGS", L"NUMERING_SYS"}, {L"KWG_SETTINGS", L"CUT_FROM_LEFT"},
    {L"KWG_SETTINGS", L"BEEP_ON_CARD"}, {L"KWG_SETTINGS", L"USE_LF_CARDS"},
    {L"MCHIP_CARDS", L"MCHIP_MODE"},    {L"KWG_SETTINGS", L"MIFARE_SECUR"},
};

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

struct ValueCase {
  const wchar_t* section;
  const wchar_t* key;
  const wchar_t* text;
  int expected;
};

// Flags come back as 0 or 1, so one int column in the table serves both numbers and booleans. An
// unknown key fails the test as well as returning -1, so a mistyped row can't pass unnoticed.
int Field(const TyperSettings& s, const std::wstring& key) {
  if (key == L"LANGUAGE") return s.LANGUAGE;
  if (key == L"CARD_BYTES") return s.CARD_BYTES;
  if (key == L"NUMERING_SYS") return s.NUMERING_SYS;
  if (key == L"MCHIP_MODE") return s.MCHIP_MODE;
  if (key == L"USE_CRLF") return s.USE_CRLF;
  if (key == L"USE_LF_CARDS") return s.USE_LF_CARDS;
  ADD_FAILURE() << "no such field";
  return -1;
}

class SettingsValue : public testing::TestWithParam<ValueCase> {};

TEST_P(SettingsValue, ReadsWithRangeRules) {
  const ValueCase& c = GetParam();
  MemoryProfileStore store;
  // Only this one key is in the store; a row that names the wrong section therefore shows the
  // default for a missing key.
  store.values[{c.section, c.key}] = c.text;
  EXPECT_EQ(Field(Read(store), c.key), c.expected) << c.key << "=" << testing::PrintToString(c.text);
}

// Text that doesn't parse counts as missing: "five", "5x" and the overflowing 99999999999 give
// CARD_BYTES 3, while a parsed 0 or 9 gives 4. NUMERING_SYS is checked before any narrowing: 258
// gives 1, although its low byte is 2. MCHIP_MODE is narrowed first: 259 is 0x103 and -253 is
// 0xFFFFFF03, so both give 3, while 4 is not an accepted mode and gives 0.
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
        ValueCase{L"COMMON", L"LANGUAGE", L"1049", 1049}, ValueCase{L"COMMON", L"LANGUAGE", L"0x419", 1049}));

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
  EXPECT_EQ(store.writes, kFileOrder);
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
  // CARD_BYTES is fourth in the order, so just the three keys before it were stored. Those stay
  // written: a failed save is not rolled back.
  EXPECT_EQ(store.writes, std::vector<MemoryProfileStore::Key>(kFileOrder.begin(), kFileOrder.begin() + 3));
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

}  // namespace
