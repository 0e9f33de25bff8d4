// Every binary we ship carries the one product version in its version
// resource, numbers and texts alike; the driver doubles (the SDK ships both
// widths) say they are simulators.
// Reads the 64-bit and the 32-bit build folders (ZX_BIN64, ZX_BIN32).
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <string>

#include "zx_version.h"

namespace fs = std::filesystem;

namespace {

// Variables carry the test host's paths: /x/y is Z:\x\y under Wine.
fs::path EnvPath(const wchar_t* name) {
  const wchar_t* v = _wgetenv(name);
  std::wstring s = v ? v : L"";
  if (!s.empty() && s[0] == L'/') s = L"Z:" + s;
  return fs::path(s).make_preferred();
}

enum class Need { Required, WhenBuilt };

struct Shipped {
  const wchar_t* folderVar;  // ZX_BIN64 or ZX_BIN32
  const wchar_t* name;
  Need need;
  bool simulator;
};

// A program not written yet is checked from the first build that has it.
const Shipped kShipped[] = {
    {L"ZX_BIN64", L"ZXD25.dll", Need::Required, false},
    {L"ZX_BIN32", L"ZXD25.dll", Need::Required, false},
    {L"ZX_BIN64", L"zxd25-tool.exe", Need::Required, false},
    {L"ZX_BIN32", L"zxd25-tool.exe", Need::Required, false},
    {L"ZX_BIN64", L"ftd2xx.dll", Need::Required, true},
    {L"ZX_BIN32", L"ftd2xx.dll", Need::Required, true},
    {L"ZX_BIN64", L"ZXx12.dll", Need::Required, false},
    {L"ZX_BIN32", L"ZXx12.dll", Need::Required, false},
    {L"ZX_BIN64", L"KWG40.exe", Need::WhenBuilt, false},
    {L"ZX_BIN32", L"IdFixer.exe", Need::WhenBuilt, false},
    {L"ZX_BIN64", L"IdFixer.exe", Need::WhenBuilt, false},
};

void PrintTo(const Shipped& s, std::ostream* os) {
  *os << testing::PrintToString(s.folderVar) << "/" << testing::PrintToString(s.name)
      << (s.need == Need::Required ? " (required)" : " (when built)") << (s.simulator ? " simulator" : "");
}

class VersionResource : public testing::TestWithParam<Shipped> {};

// A named string of the block's own language (the corrector's is Russian).
std::wstring Text(std::string& block, const wchar_t* key) {
  UINT len = 0;
  void* p = nullptr;
  wchar_t lang[9] = L"040904B0";
  if (VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", &p, &len) && p && len >= 4) {
    const auto* t = static_cast<const WORD*>(p);
    swprintf(lang, 9, L"%04X%04X", t[0], t[1]);
  }
  std::wstring path = std::wstring(L"\\StringFileInfo\\") + lang + L"\\" + key;
  if (!VerQueryValueW(block.data(), path.c_str(), &p, &len) || !p) return L"<missing>";
  return std::wstring(static_cast<const wchar_t*>(p));
}

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(std::towlower(c));
  return s;
}

TEST_P(VersionResource, CarriesTheProductVersion) {
  const Shipped& s = GetParam();
  const fs::path folder = EnvPath(s.folderVar);
  ASSERT_FALSE(folder.empty()) << "set " << fs::path(s.folderVar).string();
  const fs::path file = folder / s.name;
  if (!fs::exists(file)) {
    if (s.need == Need::WhenBuilt) GTEST_SKIP() << file.string() << " is not built yet";
    FAIL() << file.string() << " is missing";
  }

  DWORD ignored = 0;
  DWORD size = GetFileVersionInfoSizeW(file.c_str(), &ignored);
  ASSERT_GT(size, 0u) << file.string() << " has no version resource";
  std::string block(size, '\0');
  ASSERT_TRUE(GetFileVersionInfoW(file.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT len = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &len));
  const DWORD ms = ZX_VERSION_MAJOR << 16 | ZX_VERSION_MINOR;
  const DWORD ls = ZX_VERSION_PATCH << 16;
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  const bool dll = fs::path(s.name).extension() == L".dll";
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(dll ? VFT_DLL : VFT_APP));

  EXPECT_EQ(Text(block, L"FileVersion"), ZX_VERSION_WSTR);
  EXPECT_EQ(Text(block, L"ProductVersion"), ZX_VERSION_WSTR);
  EXPECT_EQ(Lower(Text(block, L"OriginalFilename")), Lower(s.name));
  const std::wstring description = Lower(Text(block, L"FileDescription"));
  EXPECT_NE(description, L"<missing>");
  EXPECT_EQ(description.find(L"simulat") != std::wstring::npos, s.simulator)
      << fs::path(description).string();
  if (s.simulator) {
    EXPECT_NE(description.find(L"never ship"), std::wstring::npos);
    EXPECT_NE(Lower(Text(block, L"ProductName")).find(L"simulator"), std::wstring::npos);
  }
}

std::string RowName(const testing::TestParamInfo<Shipped>& info) {
  std::string name = info.param.folderVar[6] == L'6' ? "win64_" : "win32_";
  for (const wchar_t* c = info.param.name; *c; ++c) name += std::iswalnum(*c) ? static_cast<char>(*c) : '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Shipped, VersionResource, testing::ValuesIn(kShipped), RowName);

}  // namespace
