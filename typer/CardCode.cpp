#include "CardCode.h"

#include <algorithm>

namespace {

constexpr int kMaxBytes = 8;

}  // namespace

CardBytes ShapeCardCode(uint64_t cardCode, int count, const ShapeOptions& options) {
  // The caller's values come from a window message and the settings file: keep them
  // inside the buffer whatever they are.
  const int n = std::clamp(options.cardBytes, 1, kMaxBytes);
  count = std::clamp(count, 0, kMaxBytes);

  CardBytes buf{};
  for (int i = 0; i < kMaxBytes; ++i) buf[i] = static_cast<uint8_t>(cardCode >> (8 * i));

  // Widen: a short identifier gets leading zero bytes.
  if (count < n) {
    CardBytes widened{};
    for (int i = 0; i < count; ++i) widened[n - count + i] = buf[i];
    buf = widened;
    count = n;
  }
  if (options.rotBytes) std::reverse(buf.begin(), buf.begin() + count);
  // Nothing to move when the code is exactly N bytes long.
  if (options.cutFromLeft && count > n) {
    std::copy(buf.begin() + (count - n), buf.begin() + count, buf.begin());
  }
  std::fill(buf.begin() + n, buf.end(), uint8_t{0});
  return buf;
}

std::wstring RenderCardBytes(const CardBytes& bytes, int cardBytes, uint8_t numeringSys) {
  const int n = std::clamp(cardBytes, 1, kMaxBytes);
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring text;
  switch (numeringSys) {
    case 0: {
      uint64_t value = 0;
      for (int i = 0; i < n; ++i) value = value << 8 | bytes[i];
      do {
        text.insert(text.begin(), static_cast<wchar_t>(L'0' + value % 10));
        value /= 10;
      } while (value != 0);
      break;
    }
    case 1:
      for (int i = 0; i < n; ++i) {
        text += kHex[bytes[i] >> 4];
        text += kHex[bytes[i] & 0x0F];
      }
      break;
    case 2:
      for (int i = 0; i < n; ++i) {
        for (int bit = 7; bit >= 0; --bit) text += (bytes[i] >> bit & 1) ? L'1' : L'0';
      }
      break;
    default:
      break;
  }
  return text;
}

std::wstring CardCodeText(uint64_t cardCode, int count, const ShapeOptions& options, uint8_t numeringSys) {
  return RenderCardBytes(ShapeCardCode(cardCode, count, options), options.cardBytes, numeringSys);
}

std::wstring CardCodeText(uint64_t cardCode, int count, const TyperSettings& settings) {
  ShapeOptions options{settings.CARD_BYTES, settings.ROT_BYTES, settings.CUT_FROM_LEFT};
  return CardCodeText(cardCode, count, options, settings.NUMERING_SYS);
}
