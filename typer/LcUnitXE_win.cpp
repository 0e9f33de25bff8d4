// The engine's Windows platform: the language file is mapped by the system
// loader as data, built-in texts come from the program's string table. The
// loader redirection is the engine's own: a pointer held in data.

#include <windows.h>

#include "LcUnitXE.h"

namespace {

const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

class DataModule : public ILangModule {
 public:
  explicit DataModule(HMODULE h) : h_(h) {}
  ~DataModule() override { FreeLibrary(h_); }
  DataModule(const DataModule&) = delete;
  DataModule& operator=(const DataModule&) = delete;

  std::optional<std::span<const uint8_t>> FindRcData(std::u16string_view name) const override {
    const std::u16string z(name);
    HRSRC info = FindResourceW(h_, W(z), MAKEINTRESOURCEW(10));
    if (!info) return std::nullopt;
    HGLOBAL res = LoadResource(h_, info);
    if (!res) return std::nullopt;
    const void* data = LockResource(res);
    if (!data) return std::nullopt;
    return std::span<const uint8_t>(static_cast<const uint8_t*>(data), SizeofResource(h_, info));
  }

 private:
  HMODULE h_;
};

class WinPlatform : public ILcPlatform {
 public:
  std::unique_ptr<ILangModule> LoadLangModule(const std::u16string& fileName) override {
    HMODULE h = LoadLibraryExW(W(fileName), nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE);
    if (!h) return nullptr;
    return std::make_unique<DataModule>(h);
  }

  std::u16string LoadBuiltinString(PResStringRec rec) override { return BuiltinResString(rec); }
};

}  // namespace

ILcPlatform& LcDefaultPlatform() {
  // Never destroyed: the unit's finalization may still need it at exit.
  static auto* platform = new WinPlatform;
  return *platform;
}
