#pragma once
// Test failures print key events and strokes as their fields.

#include <cstdio>
#include <ostream>

#include "KeyTyper.h"

inline void PrintTo(const KeyEvent& e, std::ostream* os) {
  char text[48];
  std::snprintf(text, sizeof text, "{vk 0x%02X, scan 0x%04X, flags 0x%X}", static_cast<unsigned>(e.vk),
                static_cast<unsigned>(e.scan), static_cast<unsigned>(e.flags));
  *os << text;
}

inline void PrintTo(const KeyStroke& k, std::ostream* os) {
  char text[40];
  std::snprintf(text, sizeof text, "{vk 0x%02X, shift state 0x%X}", static_cast<unsigned>(k.vk),
                static_cast<unsigned>(k.shiftState));
  *os << text;
}
