// The engine's platform without Windows: language files are read from disk
// and searched by the PE resource reader, the built-in texts come from the
// program's string table; the loader redirection is the engine's own.

#include <fstream>
#include <iterator>

#include "LcUnitXE.h"
#include "PeResources.h"

namespace {

class FileModule : public ILangModule {
 public:
  explicit FileModule(std::vector<uint8_t> image) : image_(std::move(image)) {}
  std::optional<std::span<const uint8_t>> FindRcData(std::u16string_view name) const override {
    return peres::FindResource(image_, peres::kRtRcData, name);
  }

 private:
  std::vector<uint8_t> image_;
};

std::string PathToNarrow(const std::u16string& path) {
  // Test paths are plain ASCII or UTF-8 encoded byte for byte below 0x80.
  std::string s;
  for (char16_t c : path) {
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return s;
}

class NativePlatform : public ILcPlatform {
 public:
  std::unique_ptr<ILangModule> LoadLangModule(const std::u16string& fileName) override {
    std::ifstream in(PathToNarrow(fileName), std::ios::binary);
    if (!in) return nullptr;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!peres::IsImage(bytes)) return nullptr;
    return std::make_unique<FileModule>(std::move(bytes));
  }
  std::u16string LoadBuiltinString(PResStringRec rec) override { return BuiltinResString(rec); }
};

}  // namespace

ILcPlatform& LcDefaultPlatform() {
  // Never destroyed: the unit's finalization may still need it at exit.
  static auto* platform = new NativePlatform;
  return *platform;
}
