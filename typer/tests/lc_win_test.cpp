// The real redirection on Windows: the loader in force held in data, the
// program's string table as the built-in texts, the language file mapped by
// the system loader.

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

TLoadResStringProc InForce() { return static_cast<TLoaderSlot*>(ResStringLoaderAddress())->load(); }

// The first bytes of the program's own loader and of the replacement.
std::array<uint8_t, 32> Code(const void* at) {
  std::array<uint8_t, 32> b;
  std::memcpy(b.data(), at, b.size());
  return b;
}

DWORD Protection(const void* at) {
  MEMORY_BASIC_INFORMATION m{};
  VirtualQuery(at, &m, sizeof m);
  return m.Protect;
}

TEST(LcWin, BuiltInStringsComeFromTheProgramsStringTable) {
  EXPECT_EQ(LoadResString(&rsActive), u"(Active)");
  EXPECT_EQ(LoadResString(&rsPassive), u"(Passive)");
  EXPECT_EQ(LoadResString(&rsNoReader),
            u"Can not find ZX-x12 or ZX-D25 reader connected to USB port... Application terminated.");
  EXPECT_EQ(LoadResString(&rsOpenError), u"Open ERROR");
}

TEST(LcWin, LanguageLoadRedirectsTheLoaderAndAFailedLoadRestoresIt) {
  ASSERT_EQ(InForce(), &SysLoadResString);

  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0419, nullptr, nullptr), 1);
  EXPECT_EQ(InForce(), &LcLoadResString);
  EXPECT_EQ(LoadResString(&rsActive), u"(Активен)");
  EXPECT_EQ(LoadResString(&rsOpenError), u"Ошибка открытия");

  // Switching restores the program's loader and redirects it again.
  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0407, nullptr, nullptr), 1);
  EXPECT_EQ(LoadResString(&rsPassive), u"(Passiv)");

  EXPECT_EQ(LcLoadLanguage(Path("missing.lc3"), 0x0419, nullptr, nullptr), -1);
  EXPECT_EQ(InForce(), &SysLoadResString);
  EXPECT_EQ(LoadResString(&rsActive), u"(Active)");

  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0419, nullptr, nullptr), 1);
  EXPECT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x040C, nullptr, nullptr), 0);
  EXPECT_EQ(InForce(), &SysLoadResString);
  EXPECT_EQ(LoadResString(&rsActive), u"(Active)");

  ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), 0x0419, nullptr, nullptr), 1);
  LcFinalize();  // program end
  EXPECT_EQ(InForce(), &SysLoadResString);
  EXPECT_EQ(LoadResString(&rsActive), u"(Active)");
}

// A redirection writes no code: both routines keep their bytes and their
// pages stay read-only; what changes is a pointer on a page that never runs.
TEST(LcWin, RedirectionWritesNoCode) {
  const void* const own = reinterpret_cast<const void*>(&SysLoadResString);
  const void* const replacement = reinterpret_cast<const void*>(&LcLoadResString);
  const auto ownBytes = Code(own), replacementBytes = Code(replacement);
  EXPECT_EQ(Protection(own), static_cast<DWORD>(PAGE_EXECUTE_READ));
  constexpr DWORD kAnyExecute =
      PAGE_EXECUTE | PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  EXPECT_EQ(Protection(ResStringLoaderAddress()) & kAnyExecute, 0u);
  for (uint32_t lcid : {0x0419u, 0x0407u, 0x0409u}) {
    ASSERT_EQ(LcLoadLanguage(Path("../KWG40.lc3"), lcid, nullptr, nullptr), 1);
    EXPECT_EQ(Code(own), ownBytes);
    EXPECT_EQ(Code(replacement), replacementBytes);
    EXPECT_EQ(Protection(own), static_cast<DWORD>(PAGE_EXECUTE_READ));
    EXPECT_EQ(Protection(replacement), static_cast<DWORD>(PAGE_EXECUTE_READ));
    EXPECT_EQ(Protection(ResStringLoaderAddress()) & kAnyExecute, 0u);
  }
  LcFinalize();
  EXPECT_EQ(Code(own), ownBytes);
  EXPECT_EQ(Protection(own), static_cast<DWORD>(PAGE_EXECUTE_READ));
}

TEST(LcWin, DamagedFilesAreRefusedByTheSystemLoader) {
  EXPECT_EQ(LcLoadLanguage(Path("../../CMakeCache.txt"), 0x0409, nullptr, nullptr), -1);
  EXPECT_EQ(oCurLcf, nullptr);
}

}  // namespace
