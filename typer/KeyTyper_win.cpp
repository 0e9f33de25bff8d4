#include <windows.h>

#include "KeyTyper.h"

namespace {

class LayoutScanCodes final : public ScanCodeTable {
 public:
  uint8_t VkToScan(uint8_t vk) override { return static_cast<uint8_t>(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)); }
};

class KeybdEventSink final : public KeySink {
 public:
  void Send(const KeyEvent& event) override { keybd_event(event.vk, event.scan, event.flags, 0); }
};

}  // namespace

ScanCodeTable& SystemScanCodes() {
  static LayoutScanCodes table;
  return table;
}

KeySink& SystemKeySink() {
  static KeybdEventSink sink;
  return sink;
}
