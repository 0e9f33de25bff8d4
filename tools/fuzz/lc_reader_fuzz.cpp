// Fuzz target for the language-file reader: the PE resource reader and the
// engine's reading of header, string and class resources. First byte even:
// the rest is a whole language file. Odd: the rest is split into a header, a
// string resource and a class resource served without a PE around them.

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "Components.h"
#include "LcUnitXE.h"
#include "PeResources.h"

namespace {

using Resources = std::map<std::u16string, std::vector<uint8_t>>;

class ImageModule : public ILangModule {
 public:
  explicit ImageModule(std::vector<uint8_t> image) : image_(std::move(image)) {}
  std::optional<std::span<const uint8_t>> FindRcData(std::u16string_view name) const override {
    return peres::FindResource(image_, peres::kRtRcData, name);
  }

 private:
  std::vector<uint8_t> image_;
};

class MapModule : public ILangModule {
 public:
  explicit MapModule(Resources r) : r_(std::move(r)) {}
  std::optional<std::span<const uint8_t>> FindRcData(std::u16string_view name) const override {
    auto it = r_.find(std::u16string(name));
    if (it == r_.end()) return std::nullopt;
    return std::span<const uint8_t>(it->second);
  }

 private:
  Resources r_;
};

class FuzzPlatform : public ILcPlatform {
 public:
  std::unique_ptr<ILangModule> next;
  std::unique_ptr<ILangModule> LoadLangModule(const std::u16string&) override { return std::move(next); }
  std::u16string LoadBuiltinString(PResStringRec) override { return u"built-in"; }
  // The slot is left as it is: nothing is fetched through it here.
  void* Redirect(void*, void*) override { return nullptr; }
  void Restore(void*, void*) override {}
};

class TfrmSettings : public TForm {
 public:
  ZX_FORM_CLASS(TfrmSettings)
  TfrmSettings() : TForm(nullptr) {
    SetName(u"frmSettings");
    auto* rg = new TRadioGroup(this);
    rg->SetName(u"rgrNumBytes");
    rg->Items()->Assign({u"One byte", u"Two bytes"});
    auto* lv = new TListView(this);
    lv->SetName(u"lv");
    lv->Columns()->Add();
  }
};

// Takes a 16-bit length and that many bytes (or what is left).
std::vector<uint8_t> Chunk(const uint8_t*& p, const uint8_t* end) {
  if (end - p < 2) return {};
  size_t n = static_cast<size_t>(p[0] | (p[1] << 8));
  p += 2;
  n = std::min(n, static_cast<size_t>(end - p));
  std::vector<uint8_t> out(p, p + n);
  p += n;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static FuzzPlatform platform;
  LcSetPlatform(&platform);
  const uint8_t* p = data + 1;
  const uint8_t* end = data + size;
  if ((data[0] & 1) == 0) {
    platform.next = std::make_unique<ImageModule>(std::vector<uint8_t>(p, end));
  } else {
    Resources r;
    r[u"LCHEADE3"] = Chunk(p, end);
    r[u"65161"] = Chunk(p, end);
    r[u"TFRMSETTINGS"] = Chunk(p, end);
    r[u"TFORM"] = std::vector<uint8_t>(p, end);
    platform.next = std::make_unique<MapModule>(std::move(r));
  }
  const uint32_t lcid = data[0] >> 1 ? 0x0419 : 0;
  if (LcLoadLanguage(u"fuzz.lc3", lcid, nullptr, nullptr) == 1) {
    LcLoadResString(&rsActive);
    TfrmSettings form;
    LcTranslateComponent(&form);
  }
  LcFinalize();
  return 0;
}
