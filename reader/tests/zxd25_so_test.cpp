// Natively: libzxd25.so (named in ZXD25_LIBRARY), loaded with dlopen and
// looked up name by name the way an integrator's program does, over the
// libftd2xx.so double serving sim/scenarios/demo.scn. It runs the cases the
// DLL runs under Wine, then the library's Linux-only behaviour.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "zxd25.h"

namespace {

void* g_module = nullptr;
bool g_driverLoadedWithLibrary = true;

void* OpenLibrary() {
  const char* path = std::getenv("ZXD25_LIBRARY");
  if (!path || !*path) {
    std::fprintf(stderr, "ZXD25_LIBRARY names no library\n");
    std::exit(2);
  }
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    std::fprintf(stderr, "%s\n", dlerror());
    std::exit(2);
  }
  // Loading must touch no driver: noted here, checked by a test below.
  void* driver = dlopen("libftd2xx.so", RTLD_NOW | RTLD_NOLOAD);
  g_driverLoadedWithLibrary = driver != nullptr;
  if (driver) dlclose(driver);
  return module;
}

template <class Fn>
Fn Lookup(const char* name) {
  if (!g_module) g_module = OpenLibrary();
  void* p = dlsym(g_module, name);
  if (!p) {
    std::fprintf(stderr, "%s exports no %s\n", std::getenv("ZXD25_LIBRARY"), name);
    std::exit(2);
  }
  return reinterpret_cast<Fn>(p);
}

// Every export as a pointer of the type zxd25.h declares, in this unnamed
// namespace: unqualified calls in the shared cases below find these first,
// so each call goes through the library dlopen loaded.
#define ZXD25_EXPORT(name) const auto name = Lookup<decltype(&::name)>(#name);
#include "zxd25_exports.inc"
#undef ZXD25_EXPORT

}  // namespace

// The cases the DLL runs under Wine, unchanged.
#include "zxd25_library_cases.cpp"

namespace {

TEST(Zxd25So, LoadingTouchesNoDriver) {
  EXPECT_FALSE(g_driverLoadedWithLibrary);
  ASSERT_EQ(Enumerate(), 2);
  void* driver = dlopen("libftd2xx.so", RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(driver, nullptr) << "Enumerate loads the driver library";
  if (driver) dlclose(driver);
}

// Run with a library path that holds no libftd2xx.so.
TEST(NoDriver, EnumerateFindsNoReaderAndNothingBreaks) {
  if (void* installed = dlopen("libftd2xx.so", RTLD_NOW | RTLD_LOCAL)) {
    dlclose(installed);
    GTEST_SKIP() << "this machine has a driver library on its library path";
  }
  EXPECT_EQ(Enumerate(), 0);
  EXPECT_EQ(Enumerate(), 0) << "asked again, still no driver";
  char text[64] = "unchanged";
  EXPECT_EQ(GetFirstReader(text, sizeof text), ZXD25_E_NO_READER);
  EXPECT_EQ(OpenByNum(0), ZXD25_E_NO_READER);
  EXPECT_EQ(ReaderOpened(0), ZXD25_E_NO_READER);
  EXPECT_EQ(ReaderSoftReset(), ZXD25_E_NO_READER);
  uint16_t len = 5;
  uint8_t code[8];
  EXPECT_EQ(ReadCardEM(&len, code), ZXD25_E_NO_READER);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(CloseByNum(0), ZXD25_E_NO_READER);
}

// Run with a library path whose libftd2xx.so lacks most entry points.
TEST(IncompleteDriver, IsNotTakenForTheDriver) {
  EXPECT_EQ(Enumerate(), 0) << "a library that counts 3 devices but cannot open them";
  char text[64];
  EXPECT_EQ(GetFirstReader(text, sizeof text), ZXD25_E_NO_READER);
}

}  // namespace
