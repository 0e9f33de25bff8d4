#pragma once
// Synthetic keystrokes: the primitives that press and release one virtual key, and
// the typing of a card code's text with them.

#include <array>
#include <cstdint>
#include <string_view>

// Flag bits of a key event, as the platform defines them.
constexpr uint32_t kKeyEventExtendedKey = 0x0001;
constexpr uint32_t kKeyEventKeyUp = 0x0002;

constexpr uint8_t kVkReturn = 0x0D;
constexpr uint8_t kVkShift = 0x10;

// Keys always sent with the extended-key flag.
inline constexpr std::array<uint8_t, 15> ExtendedVKeys = {
    0x09,                                            // VK_TAB
    0x0D,                                            // VK_RETURN
    0x10,                                            // VK_SHIFT
    0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,  // VK_PRIOR to VK_DOWN
    0x2D, 0x2E, 0x2F,                                // VK_INSERT, VK_DELETE, VK_HELP
    0x90,                                            // VK_NUMLOCK
};

bool IsExtendedVKey(uint8_t vk);

struct KeyEvent {
  uint8_t vk;
  uint8_t scan;
  uint32_t flags;
  bool operator==(const KeyEvent&) const = default;
};

// Virtual key to hardware scan code in the current keyboard layout; 0 when it has none.
class ScanCodeTable {
 public:
  virtual ~ScanCodeTable() = default;
  virtual uint8_t VkToScan(uint8_t vk) = 0;
};

// Where key events go: the platform's input queue, or a list in tests.
class KeySink {
 public:
  virtual ~KeySink() = default;
  virtual void Send(const KeyEvent& event) = 0;
};

class KeyTyper {
 public:
  KeyTyper(ScanCodeTable& scanCodes, KeySink& sink) : scanCodes_(scanCodes), sink_(sink) {}

  // Only the low 8 bits of vk count.
  void KeyDown(uint32_t vk);
  void KeyUp(uint32_t vk);
  void PressKey(uint32_t vk);

  // Digits as their own keys, every other character as Shift plus the key of its low
  // 8 bits, then one Enter when asked. Nothing at all while the typer is passive.
  void TypeText(std::wstring_view text, bool active, bool useCrlf);

 private:
  KeyEvent Event(uint8_t vk, uint8_t scan, bool up) const;

  ScanCodeTable& scanCodes_;
  KeySink& sink_;
};

#ifdef _WIN32
// MapVirtualKeyW in the current layout.
ScanCodeTable& SystemScanCodes();
// Injects with keybd_event.
KeySink& SystemKeySink();
#endif
