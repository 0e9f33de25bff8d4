#include "PeResources.h"

#include <algorithm>

namespace peres {
namespace {

// Bounds-checked little-endian reads over one byte range.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> b) : b_(b) {}
  bool Has(uint64_t off, uint64_t n) const { return off <= b_.size() && n <= b_.size() - off; }
  std::optional<uint16_t> U16(uint64_t off) const {
    if (!Has(off, 2)) return std::nullopt;
    return static_cast<uint16_t>(b_[off] | (b_[off + 1] << 8));
  }
  std::optional<uint32_t> U32(uint64_t off) const {
    if (!Has(off, 4)) return std::nullopt;
    return static_cast<uint32_t>(b_[off]) | (static_cast<uint32_t>(b_[off + 1]) << 8) |
           (static_cast<uint32_t>(b_[off + 2]) << 16) | (static_cast<uint32_t>(b_[off + 3]) << 24);
  }
  std::span<const uint8_t> bytes() const { return b_; }

 private:
  std::span<const uint8_t> b_;
};

class Image {
 public:
  explicit Image(std::span<const uint8_t> img) : r_(img) {}

  // Finds the resource directory; false on any damage.
  bool Open() {
    if (r_.U16(0) != 0x5A4D) return false;  // "MZ"
    auto peOff = r_.U32(0x3C);
    if (!peOff || r_.U32(*peOff) != 0x00004550) return false;  // "PE\0\0"
    const uint64_t coff = uint64_t{*peOff} + 4;
    auto nSections = r_.U16(coff + 2);
    auto optSize = r_.U16(coff + 16);
    if (!nSections || !optSize) return false;
    const uint64_t opt = coff + 20;
    auto magic = r_.U16(opt);
    uint64_t countOff, dirOff;
    if (magic == 0x10B) {
      countOff = 92, dirOff = 96;
    } else if (magic == 0x20B) {
      countOff = 108, dirOff = 112;
    } else {
      return false;
    }
    auto nDirs = r_.U32(opt + countOff);
    if (!nDirs || *nDirs < 3 || dirOff + 3 * 8 > *optSize) return false;
    auto resRva = r_.U32(opt + dirOff + 2 * 8);
    if (!resRva || *resRva == 0) return false;
    sectionTable_ = opt + *optSize;
    nSections_ = *nSections;
    auto view = Map(*resRva);
    if (!view) return false;
    res_ = Reader(*view);
    return true;
  }

  // The bytes from an RVA to the end of the raw data of its section.
  std::optional<std::span<const uint8_t>> Map(uint32_t rva) const {
    for (uint32_t i = 0; i < nSections_; ++i) {
      const uint64_t s = sectionTable_ + uint64_t{i} * 40;
      auto va = r_.U32(s + 12), rawSize = r_.U32(s + 16), rawPtr = r_.U32(s + 20);
      if (!va || !rawSize || !rawPtr) return std::nullopt;
      if (rva < *va || rva - *va >= *rawSize) continue;
      const uint64_t off = uint64_t{*rawPtr} + (rva - *va);
      const uint64_t avail = *rawSize - (rva - *va);
      if (off > r_.bytes().size()) return std::nullopt;
      const uint64_t n = std::min<uint64_t>(avail, r_.bytes().size() - off);
      return r_.bytes().subspan(static_cast<size_t>(off), static_cast<size_t>(n));
    }
    return std::nullopt;
  }

  const Reader& res() const { return res_; }

 private:
  Reader r_;
  Reader res_{{}};
  uint64_t sectionTable_ = 0;
  uint32_t nSections_ = 0;
};

char16_t Upper(char16_t c) { return (c >= u'a' && c <= u'z') ? static_cast<char16_t>(c - 32) : c; }

bool NameMatches(const Reader& res, uint32_t off, std::u16string_view name) {
  auto len = res.U16(off);
  if (!len || *len != name.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    auto c = res.U16(uint64_t{off} + 2 + 2 * i);
    if (!c || Upper(static_cast<char16_t>(*c)) != Upper(name[i])) return false;
  }
  return true;
}

constexpr uint32_t kHigh = 0x80000000u;

// The entry of a directory that matches by id, by name, or (with neither) the
// first one. Returns its OffsetToData field.
std::optional<uint32_t> FindEntry(const Reader& res, uint32_t dir, std::optional<uint16_t> id,
                                  std::optional<std::u16string_view> name) {
  auto nNamed = res.U16(uint64_t{dir} + 12), nIds = res.U16(uint64_t{dir} + 14);
  if (!nNamed || !nIds) return std::nullopt;
  const uint32_t total = uint32_t{*nNamed} + *nIds;
  for (uint32_t i = 0; i < total; ++i) {
    const uint64_t e = uint64_t{dir} + 16 + uint64_t{i} * 8;
    auto nameField = res.U32(e), data = res.U32(e + 4);
    if (!nameField || !data) return std::nullopt;
    const bool isName = (*nameField & kHigh) != 0;
    if (id && !isName && *nameField == *id) return data;
    if (name && isName && NameMatches(res, *nameField & ~kHigh, *name)) return data;
    if (!id && !name) return data;
  }
  return std::nullopt;
}

std::optional<uint32_t> SubDir(std::optional<uint32_t> data) {
  if (!data || !(*data & kHigh)) return std::nullopt;
  return *data & ~kHigh;
}

}  // namespace

bool IsImage(std::span<const uint8_t> image) {
  Reader r(image);
  if (r.U16(0) != 0x5A4D) return false;
  auto peOff = r.U32(0x3C);
  if (!peOff || r.U32(*peOff) != 0x00004550) return false;
  auto magic = r.U16(uint64_t{*peOff} + 24);
  return magic == 0x10B || magic == 0x20B;
}

std::optional<std::span<const uint8_t>> FindResource(std::span<const uint8_t> image, uint16_t type,
                                                     std::u16string_view name) {
  Image img(image);
  if (!img.Open()) return std::nullopt;
  const Reader& res = img.res();
  auto typeDir = SubDir(FindEntry(res, 0, type, std::nullopt));
  if (!typeDir) return std::nullopt;
  auto nameDir = SubDir(FindEntry(res, *typeDir, std::nullopt, name));
  if (!nameDir) return std::nullopt;
  auto leaf = FindEntry(res, *nameDir, std::nullopt, std::nullopt);
  if (!leaf || (*leaf & kHigh)) return std::nullopt;
  auto dataRva = res.U32(*leaf), size = res.U32(uint64_t{*leaf} + 4);
  if (!dataRva || !size) return std::nullopt;
  auto data = img.Map(*dataRva);
  if (!data || data->size() < *size) return std::nullopt;
  return data->first(*size);
}

}  // namespace peres
