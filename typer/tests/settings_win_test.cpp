// The settings file through the platform's private-profile functions, with real files.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Settings.h"
#include "settings_fakes.h"

namespace {

// Gives each test a path in a temporary folder where no settings file exists yet, and removes both
// afterwards.
class SettingsFile : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // GetTempPathW ends its result with a backslash, so none is added. The process id keeps test
    // processes running at the same time out of each other's folder.
    folder_ = std::wstring(temp) + L"typer_settings_" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder_.c_str(), nullptr);
    path_ = folder_ + L"\\KWG40.set";
    DeleteFileW(path_.c_str());
  }
  void TearDown() override {
    // The file has to go first, because RemoveDirectoryW removes only an empty folder.
    DeleteFileW(path_.c_str());
    RemoveDirectoryW(folder_.c_str());
  }

  // Replaces the whole file with exactly these bytes. The handle is opened without sharing, so it
  // must be closed before the settings code can open the file.
  void WriteRaw(const std::string& text) {
    HANDLE h =
        CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    CloseHandle(h);
  }

  // The file's non-empty lines, as written.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that can't be opened gives an empty list, which then fails the caller's comparison.
    if (h == INVALID_HANDLE_VALUE) return lines;
    // Reads at most 65536 bytes in one call, then cuts the buffer down to what arrived.
    std::string text(65536, '\0');
    DWORD n = 0;
    ReadFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    CloseHandle(h);
    text.resize(n);
    std::string line;
    for (char c : text) {
      // Both characters of a CRLF end a line; the second finds the line empty and adds nothing.
      if (c == '\r' || c == '\n') {
        if (!line.empty()) lines.push_back(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) lines.push_back(line);
    return lines;
  }

  std::wstring folder_;
  std::wstring path_;
};

TEST_F(SettingsFile, MissingFileGivesDefaultsAndTheFirstSaveCreatesIt) {
  TyperSettings s = LoadSettingsFile(path_);
  EXPECT_EQ(s.CARD_BYTES, 3);
  EXPECT_EQ(s.NUMERING_SYS, 1);
  RecordingNotifier notifier;
  ASSERT_TRUE(SaveSettingsFile(path_, s, notifier));
  EXPECT_TRUE(notifier.told.empty());
  // The file as it has always begun; keys added since come after their section's.
  std::vector<std::string> format = {
      "[COMMON]",       "LANGUAGE=0",     "[KWG_SETTINGS]",  "USE_CRLF=0",     "ROT_BYTES=0",
      "CARD_BYTES=3",   "NUMERING_SYS=1", "CUT_FROM_LEFT=0", "BEEP_ON_CARD=0", "USE_LF_CARDS=0",
      "MIFARE_SECUR=0", "[MCHIP_CARDS]",  "MCHIP_MODE=0",
  };
  std::vector<std::string> lines = Lines();
  EXPECT_EQ(lines, SettingsFileLines(s));
  std::vector<std::string> known;
  for (const std::string& l : lines)
    if (std::find(format.begin(), format.end(), l) != format.end()) known.push_back(l);
  EXPECT_EQ(known, format);
  EXPECT_EQ(LoadSettingsFile(path_), s);
}

// The real store reads values back as the fake does (settings_fakes.h).
TEST_F(SettingsFile, ReadsBackTrimmedAndUnquotedAsTheFake) {
  for (const ReadBackCase& c : kReadBackCases) {
    WriteRaw(std::string("[S]\r\nK=") + c.inFile + "\r\n");
    wchar_t value[64] = {};
    DWORD n = GetPrivateProfileStringW(L"S", L"K", L"(missing)", value, 64, path_.c_str());
    EXPECT_EQ(std::wstring(value, n), c.readsBack) << "in the file: K=" << testing::PrintToString(c.inFile);
  }
}

TEST_F(SettingsFile, HandEditedValuesAreReadWithTheirRulesAndSavedNormalised) {
  // Mixes values that are kept (1049), converted (0x5, 259), out of range (7) and not numeric
  // (yes), to show that the rules hold when the text comes through the platform's functions.
  WriteRaw(
      "[COMMON]\r\nLANGUAGE=1049\r\n"
      "[KWG_SETTINGS]\r\nUSE_CRLF=2\r\nCARD_BYTES=0x5\r\nNUMERING_SYS=7\r\nUSE_LF_CARDS=1\r\n"
      "MIFARE_SECUR=yes\r\n"
      "[MCHIP_CARDS]\r\nMCHIP_MODE=259\r\n");
  TyperSettings s = LoadSettingsFile(path_);
  EXPECT_EQ(s.LANGUAGE, 1049);
  EXPECT_TRUE(s.USE_CRLF);
  EXPECT_EQ(s.CARD_BYTES, 5);
  EXPECT_EQ(s.NUMERING_SYS, 1);
  EXPECT_TRUE(s.USE_LF_CARDS);
  EXPECT_FALSE(s.MIFARE_SECUR);
  EXPECT_EQ(s.MCHIP_MODE, 3);

  // What the dialog may change, changed; the hand-edited keys go back unchanged.
  s.BEEP_ON_CARD = true;
  s.CARD_BYTES = 4;
  RecordingNotifier notifier;
  ASSERT_TRUE(SaveSettingsFile(path_, s, notifier));
  std::vector<std::string> lines = Lines();
  auto has = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) != lines.end(); };
  EXPECT_TRUE(has("USE_CRLF=1"));
  EXPECT_TRUE(has("CARD_BYTES=4"));
  EXPECT_TRUE(has("BEEP_ON_CARD=1"));
  EXPECT_TRUE(has("USE_LF_CARDS=1"));
  EXPECT_TRUE(has("MCHIP_MODE=3"));
  EXPECT_TRUE(has("MIFARE_SECUR=0"));
  // Loading again gives an equal struct, so the normalised text reads back without further change.
  EXPECT_EQ(LoadSettingsFile(path_), s);
}

TEST_F(SettingsFile, UnwritableFileIsReportedOnceByName) {
  // The parent folder doesn't exist and saving doesn't create it, so the write fails. The notifier
  // must get the full path once, not once for each key, and the caller's settings stay as they
  // were.
  std::wstring nowhere = folder_ + L"\\no such folder\\KWG40.set";
  RecordingNotifier notifier;
  TyperSettings s;
  s.CARD_BYTES = 7;
  EXPECT_FALSE(SaveSettingsFile(nowhere, s, notifier));
  EXPECT_EQ(notifier.told, std::vector<std::wstring>{nowhere});
  EXPECT_EQ(s.CARD_BYTES, 7);
}

}  // namespace
