// The engine's Windows platform: the language file is mapped by the system
// loader as data, built-in texts come from the program's string table, and
// the loader redirection is a jump written over the routine's first bytes,
// with the code writable only while the bytes are written.

#include <windows.h>

#include "CodePatch.h"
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

class WinCodeMemory : public ICodeMemory {
 public:
  std::optional<uint32_t> Unprotect(void* at, size_t n, int& error) override {
    DWORD old = 0;
    // Refused where the process prohibits dynamic code (Arbitrary Code
    // Guard): ERROR_DYNAMIC_CODE_BLOCKED.
    if (!VirtualProtect(at, n, PAGE_EXECUTE_READWRITE, &old)) {
      error = static_cast<int>(GetLastError());
      return std::nullopt;
    }
    return old;
  }
  bool Reprotect(void* at, size_t n, uint32_t old, int& error) override {
    DWORD was = 0;
    if (VirtualProtect(at, n, old, &was)) return true;
    error = static_cast<int>(GetLastError());
    return false;
  }
  void FlushCode(const void* at, size_t n) override { FlushInstructionCache(GetCurrentProcess(), at, n); }
};

class WinPlatform : public ILcPlatform {
 public:
  std::unique_ptr<ILangModule> LoadLangModule(const std::u16string& fileName) override {
    HMODULE h = LoadLibraryExW(W(fileName), nullptr, DONT_RESOLVE_DLL_REFERENCES | LOAD_LIBRARY_AS_DATAFILE);
    if (!h) return nullptr;
    return std::make_unique<DataModule>(h);
  }

  std::u16string LoadBuiltinString(PResStringRec rec) override { return BuiltinResString(rec); }

  void InstallJump(void* oldProc, void* newProc, uint8_t (&saved)[5]) override {
    WriteJump(code_, oldProc, newProc, saved);
  }
  void RemoveJump(void* oldProc, const uint8_t (&saved)[5]) override { RestoreCode(code_, oldProc, saved); }

 private:
  WinCodeMemory code_;
};

}  // namespace

ILcPlatform& LcDefaultPlatform() {
  // Never destroyed: the unit's finalization may still need it at exit.
  static auto* platform = new WinPlatform;
  return *platform;
}
