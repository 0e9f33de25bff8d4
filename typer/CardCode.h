#pragma once
// Turns a card code into the text the typer types: shaped to the configured number
// of bytes, then written in decimal, hexadecimal or binary.

#include <array>
#include <cstdint>
#include <string>

#include "Settings.h"

struct ShapeOptions {
  int cardBytes = 3;  // N, 1 to 8
  bool rotBytes = false;
  bool cutFromLeft = false;
};

// The bytes to render, position 0 first; only the first cardBytes count.
using CardBytes = std::array<uint8_t, 8>;

// cardCode holds the identifier bytes, the first in its lowest-order byte; count is
// the identifier length (1 to 8).
CardBytes ShapeCardCode(uint64_t cardCode, int count, const ShapeOptions& options);

// numeringSys: 0 decimal, 1 hexadecimal, 2 binary; any other value renders nothing.
std::wstring RenderCardBytes(const CardBytes& bytes, int cardBytes, uint8_t numeringSys);

std::wstring CardCodeText(uint64_t cardCode, int count, const ShapeOptions& options, uint8_t numeringSys);

// With the rendering options of the typer settings.
std::wstring CardCodeText(uint64_t cardCode, int count, const TyperSettings& settings);
