// The main window's handling of WM_CARDCODE: the card the message stands for,
// shaped and rendered by the settings, typed only while the typer is active.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CardCodeHandler.h"
#include "readthread_fakes.h"

namespace {

// A US keyboard as far as card codes need it: digits plain, A to F with Shift.
class NoScanCodes : public KeyboardLayout {
 public:
  uint8_t VkToScan(uint8_t) override { return 0; }
  std::optional<KeyStroke> KeyFor(wchar_t c) override {
    if (c >= L'0' && c <= L'9') return KeyStroke{static_cast<uint8_t>(c), 0};
    if (c >= L'A' && c <= L'F') return KeyStroke{static_cast<uint8_t>(c), kShiftStateShift};
    return std::nullopt;
  }
  wchar_t CharWithCapsLock(uint8_t, bool) override { return 0; }
  bool CapsLockOn() override { return false; }
};

// What the focused window would see: digits, Shift+letters, Enter as "\n".
class TypedText : public KeySink {
 public:
  void Send(const KeyEvent& e) override {
    const bool up = e.flags & kKeyEventKeyUp;
    if (e.vk == kVkShift) {
      shift = !up;
    } else if (!up) {
      text += e.vk == kVkReturn ? '\n' : static_cast<char>(shift ? e.vk : e.vk | 0x20);
    }
    ++events;
  }
  std::string text;
  int events = 0;
  bool shift = false;
};

TyperSettings With(int cardBytes, uint8_t sys, bool rot = false, bool cut = false, bool crlf = false) {
  TyperSettings s;
  s.CARD_BYTES = cardBytes;
  s.NUMERING_SYS = sys;
  s.ROT_BYTES = rot;
  s.CUT_FROM_LEFT = cut;
  s.USE_CRLF = crlf;
  return s;
}

struct Case {
  const char* name;
  int64_t code;
  int32_t length;
  TyperSettings settings;
  bool active;
  std::string typed;
};

class CardCodeHandling : public testing::TestWithParam<Case> {};

TEST_P(CardCodeHandling, TypesTheShapedCode) {
  const Case& c = GetParam();
  UnusedZxx12 zxx12;
  FakeZxd25 zxd25;
  RecordingPoster poster;
  ScriptedSleeper sleeper;
  TReadCardThread thread(zxx12, zxd25, poster, sleeper);
  thread.Cards.Put({c.code, c.length});
  NoScanCodes scans;
  TypedText sink;
  KeyTyper typer(scans, sink);
  HandleCardCode(static_cast<uintptr_t>(c.length), &thread, c.settings, c.active, typer);
  EXPECT_EQ(sink.text, c.typed);
  if (!c.active) {
    EXPECT_EQ(sink.events, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Messages, CardCodeHandling,
    testing::Values(
        Case{"hex_default", 0xC3B2A104, 4, TyperSettings{}, true, "04A1B2"},
        Case{"decimal_4", 0xC3B2A104, 4, With(4, 0), true, "77705923"},
        Case{"decimal_8_unsigned", 0x78563412000104E0, 8, With(8, 0), true, "16142028064219747960"},
        Case{"hex_widened_rotated", 0xC3B2A104, 4, With(6, 1, true), true, "C3B2A1040000"},
        Case{"cut_equal_length", 0xC3B2A104, 4, With(4, 1, false, true), true, "04A1B2C3"},
        Case{"seven_bytes_rotate_cut", 0x0066554433221104, 7, With(4, 1, true, true), true, "33221104"},
        Case{"binary_with_enter", 0x81, 1, With(1, 2, false, false, true), true, "10000001\n"},
        Case{"passive_types_nothing", 0xC3B2A104, 4, With(4, 1, false, false, true), false, ""},
        Case{"length_zero_types_nothing", 0, 0, With(4, 0, false, false, true), true, ""}),
    [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// Two cards read before the window handles the first message: each message
// types its own card, never the first's length with the second's bytes.
TEST(CardCodeHandlingPairs, EachMessageTypesItsOwnCard) {
  UnusedZxx12 zxx12;
  FakeZxd25 zxd25;
  RecordingPoster poster;
  ScriptedSleeper sleeper;
  TReadCardThread thread(zxx12, zxd25, poster, sleeper);
  thread.Cards.Put({0x0066554433221104, 7});
  thread.Cards.Put({0xC3B2A104, 4});
  thread.CardCode = 0xC3B2A104;  // the thread has moved on to the second card
  NoScanCodes scans;
  TypedText sink;
  KeyTyper typer(scans, sink);
  const TyperSettings s = With(8, 1, false, false, true);
  HandleCardCode(7, &thread, s, true, typer);
  HandleCardCode(4, &thread, s, true, typer);
  EXPECT_EQ(sink.text,
            "0004112233445566\n00000000"
            "04A1B2C3\n");
}

// A message from elsewhere, with no card waiting: its count with the last code.
TEST(CardCodeHandlingPairs, MessageWithoutAWaitingCardUsesItsCount) {
  UnusedZxx12 zxx12;
  FakeZxd25 zxd25;
  RecordingPoster poster;
  ScriptedSleeper sleeper;
  TReadCardThread thread(zxx12, zxd25, poster, sleeper);
  thread.CardCode = 0xC3B2A104;
  NoScanCodes scans;
  TypedText sink;
  KeyTyper typer(scans, sink);
  HandleCardCode(4, &thread, With(4, 1), true, typer);
  HandleCardCode(static_cast<uintptr_t>(0xFFFFFFFF), &thread, With(4, 1), true, typer);  // -1: nothing
  EXPECT_EQ(sink.text, "04A1B2C3");
}

}  // namespace
