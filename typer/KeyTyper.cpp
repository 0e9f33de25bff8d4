#include "KeyTyper.h"

#include <algorithm>

bool IsExtendedVKey(uint8_t vk) {
  return std::find(ExtendedVKeys.begin(), ExtendedVKeys.end(), vk) != ExtendedVKeys.end();
}

KeyEvent KeyTyper::Event(uint8_t vk, uint8_t scan, bool up) const {
  uint32_t flags = IsExtendedVKey(vk) ? kKeyEventExtendedKey : 0;
  if (up) flags |= kKeyEventKeyUp;
  return KeyEvent{vk, scan, flags};
}

void KeyTyper::KeyDown(uint32_t vk) {
  auto key = static_cast<uint8_t>(vk);
  sink_.Send(Event(key, scanCodes_.VkToScan(key), false));
}

void KeyTyper::KeyUp(uint32_t vk) {
  auto key = static_cast<uint8_t>(vk);
  sink_.Send(Event(key, scanCodes_.VkToScan(key), true));
}

void KeyTyper::PressKey(uint32_t vk) {
  auto key = static_cast<uint8_t>(vk);
  uint8_t scan = scanCodes_.VkToScan(key);
  sink_.Send(Event(key, scan, false));
  sink_.Send(Event(key, scan, true));
}

void KeyTyper::TypeText(std::wstring_view text, bool active, bool useCrlf) {
  if (!active) return;
  for (wchar_t c : text) {
    if (c >= L'0' && c <= L'9') {
      PressKey(static_cast<uint32_t>(c));
    } else {
      KeyDown(kVkShift);
      PressKey(static_cast<uint32_t>(c) & 0xFF);
      KeyUp(kVkShift);
    }
  }
  if (useCrlf) {
    KeyDown(kVkReturn);
    KeyUp(kVkReturn);
  }
}
