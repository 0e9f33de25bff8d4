#pragma once
// Test platform for the localization engine: logs what the engine opens,
// closes and redirects, can serve language files from memory, and can
// replace built-in texts or make the redirection or its removal fail.

#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "LcUnitXE.h"

namespace lctest {

inline std::u16string Fixture(const char* name) {
  std::u16string s;
  for (const char* p = LC_FIXTURES "/"; *p; ++p) s += static_cast<char16_t>(*p);
  for (const char* p = name; *p; ++p) s += static_cast<char16_t>(*p);
  return s;
}

// The real language file of the card typer, next to the fixtures.
inline std::u16string Kwg40() { return Fixture("../KWG40.lc3"); }

inline std::string Short(const std::u16string& path) {
  std::string s;
  for (char16_t c : path.substr(path.find_last_of(u"/\\") + 1)) s += static_cast<char>(c);
  return s;
}

using Resources = std::map<std::u16string, std::vector<uint8_t>>;

class MemModule : public ILangModule {
 public:
  explicit MemModule(const Resources& r) : r_(r) {}
  std::optional<std::span<const uint8_t>> FindRcData(std::u16string_view name) const override {
    auto it = r_.find(std::u16string(name));
    if (it == r_.end()) return std::nullopt;
    return std::span<const uint8_t>(it->second);
  }

 private:
  Resources r_;
};

class TestPlatform : public ILcPlatform {
 public:
  std::vector<std::string> log;
  std::map<std::u16string, Resources> memFiles;  // served instead of disk files
  std::map<uintptr_t, std::u16string> builtins;  // replaces built-in texts
  bool failInstall = false;
  bool failRemove = false;

  std::unique_ptr<ILangModule> LoadLangModule(const std::u16string& fileName) override {
    log.push_back("open " + Short(fileName));
    std::unique_ptr<ILangModule> m;
    if (auto it = memFiles.find(fileName); it != memFiles.end()) {
      m = std::make_unique<MemModule>(it->second);
    } else {
      m = real_.LoadLangModule(fileName);
    }
    if (!m) return nullptr;
    return std::make_unique<Logged>(std::move(m), log, Short(fileName));
  }
  std::u16string LoadBuiltinString(PResStringRec rec) override {
    if (auto it = builtins.find(rec->Identifier); it != builtins.end()) return it->second;
    return real_.LoadBuiltinString(rec);
  }
  void* Redirect(void* slot, void* newProc) override {
    if (failInstall) throw std::system_error(5, std::system_category());
    log.push_back("redirect");
    return real_.Redirect(slot, newProc);
  }
  void Restore(void* slot, void* oldProc) override {
    if (failRemove) throw std::system_error(5, std::system_category());
    log.push_back("restore");
    real_.Restore(slot, oldProc);
  }

 private:
  class Logged : public ILangModule {
   public:
    Logged(std::unique_ptr<ILangModule> m, std::vector<std::string>& log, std::string name)
        : m_(std::move(m)), log_(log), name_(std::move(name)) {}
    ~Logged() override { log_.push_back("close " + name_); }
    std::optional<std::span<const uint8_t>> FindRcData(std::u16string_view name) const override {
      return m_->FindRcData(name);
    }

   private:
    std::unique_ptr<ILangModule> m_;
    std::vector<std::string>& log_;
    std::string name_;
  };
  ILcPlatform& real_ = LcDefaultPlatform();
};

// Little-endian byte building for hand-made resources.
struct Bytes {
  std::vector<uint8_t> b;
  Bytes& I32(int32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
    return *this;
  }
  Bytes& Str(const char* s) {
    while (*s) b.push_back(static_cast<uint8_t>(*s++));
    return *this;
  }
  Bytes& U16(std::u16string_view s) {
    for (char16_t c : s) {
      b.push_back(static_cast<uint8_t>(c));
      b.push_back(static_cast<uint8_t>(c >> 8));
    }
    return *this;
  }
};

// Installs a TestPlatform for one test and leaves no language behind.
class LcFixture : public ::testing::Test {
 protected:
  TestPlatform platform;
  void SetUp() override {
    LcFinalize();
    LcSetPlatform(&platform);
  }
  void TearDown() override {
    LcFinalize();
    LcSetPlatform(nullptr);
  }
};

}  // namespace lctest
