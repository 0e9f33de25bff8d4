#pragma once
// Reads resources out of a PE image held in memory (a language file read from
// disk), so that the localization engine can be run and tested without the
// Windows loader. Every read is checked against the image: a damaged image
// yields "no resource", never a read past its end.

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace peres {

inline constexpr uint16_t kRtRcData = 10;

// The bytes of the first language of the resource of the given type and
// string name (ASCII letters compared ignoring case, like the system loader).
// The view points into image. Nothing when the image or its resource
// directory is damaged or the resource is absent.
// Whether the bytes start like a PE image (what the system loader accepts
// as a data file).
bool IsImage(std::span<const uint8_t> image);

std::optional<std::span<const uint8_t>> FindResource(std::span<const uint8_t> image, uint16_t type,
                                                     std::u16string_view name);

}  // namespace peres
