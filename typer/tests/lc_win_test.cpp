// The real redirection on Windows: a jump written over the loader routine,
// the program's string table as the built-in texts, the language file mapped
// by the system loader.

#include <gtest/gtest.h>
#include <windows.h>

#include <array>
#include <cstring>

#include "LcUnitXE.h"

namespace {

std::u16string Path(const char* rel) {
  std::u16string s;
  for (const char* p = LC_FIXTURES "/"; *p; ++p) s += static_cast<char16_t>(*p);
  for (const char* p = rel; *p; ++p) s += static_cast<char16_t>(*p);
  return s;
}

std::array<uint8_t, 5> LoaderBytes() {
  std::array<uint8_t, 5> b;
  std::memcpy(b.data(), ResStringLoaderAddress(), 5);
  return b;
}

TEST(LcWin, BuiltInStringsComeFromTheProgramsStringTable) {
  EXPECT_EQ(LoadResString(&rsActive), u"(Active)");
  EXPECT_EQ(LoadResString(&rsPassive), u"(Passive)");
  EXPECT_EQ(LoadResString(&rsNoReader),
            u"Can not find ZX-x12 or ZX-D25 reader connected to USB port... Application terminated.");
  EXPECT_EQ(LoadResString(&rsOpenError), u"Open ERROR");
}

TEST(LcWin, LanguageLoadPatchesTheLoaderAndAFailedLoadRestoresIt) {
  const auto original = LoaderBytes();
  ASSERT_NE(original[0], 0xE9);

  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0419, nullptr, nullptr), 1);
  EXPECT_EQ(LoaderBytes()[0], 0xE9);
  EXPECT_EQ(LoadResString(&rsActive), u"(Активен)");
  EXPECT_EQ(LoadResString(&rsOpenError), u"Ошибка открытия");

  // Switching goes through the restored routine and patches it again.
  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0407, nullptr, nullptr), 1);
  EXPECT_EQ(LoadResString(&rsPassive), u"(Passiv)");

  EXPECT_EQ(LcLoadLanguage(Path("missing.lc3"), 0x0419, nullptr, nullptr), -1);
  EXPECT_EQ(LoaderBytes(), original);
  EXPECT_EQ(LoadResString(&rsActive), u"(Active)");

  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0419, nullptr, nullptr), 1);
  EXPECT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x040C, nullptr, nullptr), 0);
  EXPECT_EQ(LoaderBytes(), original);
  EXPECT_EQ(LoadResString(&rsActive), u"(Active)");

  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0419, nullptr, nullptr), 1);
  LcFinalize();  // program end
  EXPECT_EQ(LoaderBytes(), original);
  EXPECT_EQ(LoadResString(&rsActive), u"(Active)");
}

DWORD LoaderProtection() {
  MEMORY_BASIC_INFORMATION m{};
  VirtualQuery(ResStringLoaderAddress(), &m, sizeof m);
  return m.Protect;
}

// The code is writable only while the jump is written or taken away.
TEST(LcWin, LoaderCodeIsNeverLeftWritable) {
  const DWORD before = LoaderProtection();
  EXPECT_EQ(before, static_cast<DWORD>(PAGE_EXECUTE_READ));
  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0419, nullptr, nullptr), 1);
  EXPECT_EQ(LoaderProtection(), before);
  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0407, nullptr, nullptr), 1);
  EXPECT_EQ(LoaderProtection(), before);
  LcFinalize();
  EXPECT_EQ(LoaderProtection(), before);
}

TEST(LcWin, DamagedFilesAreRefusedByTheSystemLoader) {
  EXPECT_EQ(LcLoadLanguage(Path("../../CMakeCache.txt"), 0x0409, nullptr, nullptr), -1);
  EXPECT_EQ(oCurLcf, nullptr);
}

}  // namespace
