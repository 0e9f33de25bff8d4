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

void KeyTyper::Emit(const KeyEvent& event) {
  if (text_) {
    text_->push_back(event);
  } else {
    sink_.Send({event});
  }
}

void KeyTyper::KeyDown(uint32_t vk) {
  auto key = static_cast<uint8_t>(vk);
  Emit(Event(key, layout_.VkToScan(key), false));
}

void KeyTyper::KeyUp(uint32_t vk) {
  auto key = static_cast<uint8_t>(vk);
  Emit(Event(key, layout_.VkToScan(key), true));
}

void KeyTyper::PressKey(uint32_t vk) {
  auto key = static_cast<uint8_t>(vk);
  uint8_t scan = layout_.VkToScan(key);
  Emit(Event(key, scan, false));
  Emit(Event(key, scan, true));
}

void KeyTyper::TypeUnicode(wchar_t c) {
  auto unit = static_cast<uint16_t>(c);
  Emit(KeyEvent{0, unit, kKeyEventUnicode});
  Emit(KeyEvent{0, unit, kKeyEventUnicode | kKeyEventKeyUp});
}

void KeyTyper::TypeChar(wchar_t c, bool capsLock) {
  std::optional<KeyStroke> stroke = layout_.KeyFor(c);
  // Ctrl or Alt held down would reach the focused program as a shortcut.
  if (!stroke || (stroke->shiftState & ~kShiftStateShift) != 0) {
    TypeUnicode(c);
    return;
  }
  bool shift = (stroke->shiftState & kShiftStateShift) != 0;
  // Caps Lock turns some keys' Shift around (letters; on some layouts the digit row).
  if (capsLock && layout_.CharWithCapsLock(stroke->vk, shift) != c) {
    if (layout_.CharWithCapsLock(stroke->vk, !shift) != c) {
      TypeUnicode(c);
      return;
    }
    shift = !shift;
  }
  if (shift) {
    KeyDown(kVkShift);
    PressKey(stroke->vk);
    KeyUp(kVkShift);
  } else {
    PressKey(stroke->vk);
  }
}

bool KeyTyper::TypeText(std::wstring_view text, bool active, bool useCrlf) {
  if (!active) return true;
  layout_.Capture();
  bool capsLock = layout_.CapsLockOn();
  const bool ime = layout_.ImeOpen();
  std::vector<KeyEvent> events;
  text_ = &events;
  for (wchar_t c : text) {
    if (ime) {
      TypeUnicode(c);
    } else {
      TypeChar(c, capsLock);
    }
  }
  if (useCrlf) {
    KeyDown(kVkReturn);
    KeyUp(kVkReturn);
  }
  text_ = nullptr;
  if (events.empty()) return true;
  return sink_.Send(events) == events.size();
}
