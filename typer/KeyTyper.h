#pragma once
// Synthetic keystrokes: the primitives that press and release one virtual key, and
// the typing of a card code's text with them in the keyboard layout of the window
// that receives it.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// Flag bits of a key event, as the platform defines them.
constexpr uint32_t kKeyEventExtendedKey = 0x0001;
constexpr uint32_t kKeyEventKeyUp = 0x0002;
// The event carries a UTF-16 code unit in its scan code instead of a key.
constexpr uint32_t kKeyEventUnicode = 0x0004;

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
  uint16_t scan;  // the character itself for a Unicode event
  uint32_t flags;
  bool operator==(const KeyEvent&) const = default;
};

// Virtual key to hardware scan code in the current keyboard layout; 0 when it has none.
class ScanCodeTable {
 public:
  virtual ~ScanCodeTable() = default;
  virtual uint8_t VkToScan(uint8_t vk) = 0;
};

// Modifier bits of a key stroke, as the platform's layout tables give them.
constexpr uint8_t kShiftStateShift = 0x01;
constexpr uint8_t kShiftStateCtrl = 0x02;
constexpr uint8_t kShiftStateAlt = 0x04;

struct KeyStroke {
  uint8_t vk;
  uint8_t shiftState;  // kShiftState* bits
  bool operator==(const KeyStroke&) const = default;
};

// What the keyboard layout of the receiving window makes of its keys.
class KeyboardLayout : public ScanCodeTable {
 public:
  // Called once before each text, so that a whole code is typed in one layout.
  virtual void Capture() {}
  // The key and modifiers that type c while Caps Lock is off; none if no key does.
  virtual std::optional<KeyStroke> KeyFor(wchar_t c) = 0;
  // What vk types while Caps Lock is on, with or without Shift; 0 for nothing.
  virtual wchar_t CharWithCapsLock(uint8_t vk, bool shift) = 0;
  virtual bool CapsLockOn() = 0;
  // The receiving window's input method is open (a Chinese or Japanese IME):
  // it would compose the keys into other text. As of the last Capture.
  virtual bool ImeOpen() { return false; }
};

// Where key events go: the platform's input queue, or a list in tests.
class KeySink {
 public:
  virtual ~KeySink() = default;
  // The events as one run that the user's own keys cannot split; returns how
  // many of them went in.
  virtual size_t Send(const std::vector<KeyEvent>& events) = 0;
};

class KeyTyper {
 public:
  KeyTyper(KeyboardLayout& layout, KeySink& sink) : layout_(layout), sink_(sink) {}

  // Only the low 8 bits of vk count. Each primitive is sent on its own.
  void KeyDown(uint32_t vk);
  void KeyUp(uint32_t vk);
  void PressKey(uint32_t vk);

  // Each character as the key that types it in the receiving layout (with Shift
  // where that layout needs it, minding Caps Lock), or as a Unicode character where
  // no plain or shifted key types it, or where the window's input method is
  // open (it takes keys, not characters, for its compositions); then one
  // Enter when asked. Nothing at all
  // while the typer is passive. The whole text goes to the sink at once, so
  // that keys the user presses meanwhile cannot land inside the code. False
  // when the sink took fewer events than the text has.
  bool TypeText(std::wstring_view text, bool active, bool useCrlf);

 private:
  KeyEvent Event(uint8_t vk, uint8_t scan, bool up) const;
  // Into the text being typed, or straight to the sink for a primitive.
  void Emit(const KeyEvent& event);
  void TypeChar(wchar_t c, bool capsLock);
  void TypeUnicode(wchar_t c);

  KeyboardLayout& layout_;
  KeySink& sink_;
  std::vector<KeyEvent>* text_ = nullptr;
};

#ifdef _WIN32
// The layout of the thread that owns the foreground window, with its scan codes
// and the Caps Lock state.
KeyboardLayout& SystemScanCodes();
// Injects with one SendInput call per run (a Unicode character does not fit
// keybd_event).
KeySink& SystemKeySink();
#endif
