#include "KeyTyper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "keytyper_print.h"

namespace {

// One key of a layout: what it types alone and with Shift, and whether Caps Lock
// turns its Shift around.
struct Key {
  uint8_t vk;
  uint8_t scan;
  wchar_t plain;
  wchar_t shifted;
  bool capsLock;
  wchar_t altGr = 0;
};

using Layout = std::vector<Key>;

std::vector<Key> DigitRow(std::wstring_view plain, std::wstring_view shifted, bool capsLock) {
  static const uint8_t kScans[10] = {0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  std::vector<Key> keys;
  for (int d = 0; d < 10; ++d) {
    keys.push_back({static_cast<uint8_t>('0' + d), kScans[d], plain[d], shifted[d], capsLock});
  }
  return keys;
}

Layout With(std::vector<Key> keys, std::initializer_list<Key> more) {
  keys.insert(keys.end(), more);
  keys.push_back({0x10, 0x2A, 0, 0, false});      // Shift
  keys.push_back({0x0D, 0x1C, L'\r', 0, false});  // Enter
  return keys;
}

// The system's US, French, German and Russian layouts, as far as a card code needs them.
const Layout kUs = With(DigitRow(L"0123456789", L")!@#$%^&*(", false), {{'A', 0x1E, L'a', L'A', true},
                                                                        {'B', 0x30, L'b', L'B', true},
                                                                        {'C', 0x2E, L'c', L'C', true},
                                                                        {'D', 0x20, L'd', L'D', true},
                                                                        {'E', 0x12, L'e', L'E', true},
                                                                        {'F', 0x21, L'f', L'F', true},
                                                                        {0x09, 0x0F, L'\t', 0, false}});
// AZERTY: digits need Shift, and Caps Lock gives them as it gives capitals.
const Layout kFr = With(DigitRow(L"\u00E0&\u00E9\"'(-\u00E8_\u00E7", L"0123456789", true),
                        {{'A', 0x10, L'a', L'A', true},
                         {'B', 0x30, L'b', L'B', true},
                         {'C', 0x2E, L'c', L'C', true},
                         {'D', 0x20, L'd', L'D', true},
                         {'E', 0x12, L'e', L'E', true, L'\u20AC'},
                         {'F', 0x21, L'f', L'F', true}});
const Layout kDe =
    With(DigitRow(L"0123456789", L"=!\"\u00A7$%&/()", false), {{'A', 0x1E, L'a', L'A', true},
                                                               {'B', 0x30, L'b', L'B', true},
                                                               {'C', 0x2E, L'c', L'C', true},
                                                               {'D', 0x20, L'd', L'D', true},
                                                               {'E', 0x12, L'e', L'E', true, L'\u20AC'},
                                                               {'F', 0x21, L'f', L'F', true},
                                                               {'Q', 0x10, L'q', L'Q', true, L'@'}});
// The Latin letters have no key here; the letter keys type Cyrillic.
const Layout kRu =
    With(DigitRow(L"0123456789", L")!\"\u2116;%:?*(", false), {{'A', 0x1E, L'\u0444', L'\u0424', true},
                                                               {'B', 0x30, L'\u0438', L'\u0418', true},
                                                               {'C', 0x2E, L'\u0441', L'\u0421', true},
                                                               {'D', 0x20, L'\u0432', L'\u0412', true},
                                                               {'E', 0x12, L'\u0443', L'\u0423', true},
                                                               {'F', 0x21, L'\u0430', L'\u0410', true}});

const Key* FindKey(const Layout& layout, uint8_t vk) {
  for (const Key& key : layout) {
    if (key.vk == vk) return &key;
  }
  return nullptr;
}

wchar_t Typed(const Key& key, bool shift, bool capsLock) {
  if (capsLock && key.capsLock) shift = !shift;
  return shift ? key.shifted : key.plain;
}

class TableLayout : public KeyboardLayout {
 public:
  TableLayout(const Layout& keys, bool capsLock) : keys_(keys), capsLock_(capsLock) {}

  void Capture() override { ++captures; }
  uint8_t VkToScan(uint8_t vk) override {
    ++lookups;
    const Key* key = FindKey(keys_, vk);
    return key ? key->scan : 0;
  }
  std::optional<KeyStroke> KeyFor(wchar_t c) override {
    for (const Key& key : keys_) {
      if (key.plain == c) return KeyStroke{key.vk, 0};
    }
    for (const Key& key : keys_) {
      if (key.shifted == c) return KeyStroke{key.vk, kShiftStateShift};
    }
    for (const Key& key : keys_) {
      if (key.altGr == c) return KeyStroke{key.vk, kShiftStateCtrl | kShiftStateAlt};
    }
    return std::nullopt;
  }
  wchar_t CharWithCapsLock(uint8_t vk, bool shift) override {
    const Key* key = FindKey(keys_, vk);
    return key ? Typed(*key, shift, true) : 0;
  }
  bool CapsLockOn() override { return capsLock_; }
  bool ImeOpen() override { return imeOpen; }

  bool imeOpen = false;
  int captures = 0;
  int lookups = 0;

 private:
  const Layout& keys_;
  bool capsLock_;
};

class RecordingSink : public KeySink {
 public:
  size_t Send(const std::vector<KeyEvent>& run) override {
    const size_t taken = std::min(run.size(), takes);
    events.insert(events.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(taken));
    ++calls;
    return taken;
  }
  std::vector<KeyEvent> events;
  int calls = 0;
  size_t takes = SIZE_MAX;  // Windows inserting fewer events than asked
};

constexpr uint32_t kExt = kKeyEventExtendedKey;
constexpr uint32_t kUp = kKeyEventKeyUp;
constexpr uint32_t kUni = kKeyEventUnicode;

// What a window with this layout receives from the events, as a user's keyboard
// would deliver them. Fails the test on a key the layout lacks, a wrong scan code
// or a key left down.
std::wstring Receive(const Layout& layout, bool capsLock, const std::vector<KeyEvent>& events) {
  std::wstring text;
  bool shift = false;
  int down = 0;
  for (const KeyEvent& event : events) {
    bool up = (event.flags & kUp) != 0;
    down += up ? -1 : 1;
    if (event.flags & kUni) {
      if (!up) text += static_cast<wchar_t>(event.scan);
      continue;
    }
    const Key* key = FindKey(layout, event.vk);
    if (!key) {
      ADD_FAILURE() << "no key " << int(event.vk) << " in the layout";
      continue;
    }
    EXPECT_EQ(event.scan, key->scan) << "scan code of key " << int(event.vk);
    if (event.vk == kVkShift) {
      shift = !up;
    } else if (!up) {
      text += Typed(*key, shift, capsLock);
    }
  }
  EXPECT_EQ(down, 0) << "a key was left down";
  EXPECT_FALSE(shift) << "Shift was left down";
  return text;
}

class KeyTyperTest : public testing::Test {
 protected:
  TableLayout layout_{kUs, false};
  RecordingSink sink_;
  KeyTyper typer_{layout_, sink_};
};

TEST_F(KeyTyperTest, UsLayoutWithoutCapsLockTypesDigitsPlainAndLettersWithShift) {
  typer_.TypeText(L"04A1B2C3", true, true);
  const KeyEvent shiftDown{0x10, 0x2A, kExt}, shiftUp{0x10, 0x2A, kExt | kUp};
  std::vector<KeyEvent> expected = {
      {'0', 0x0B, 0},   {'0', 0x0B, kUp}, {'4', 0x05, 0},     {'4', 0x05, kUp},
      shiftDown,        {'A', 0x1E, 0},   {'A', 0x1E, kUp},   shiftUp,
      {'1', 0x02, 0},   {'1', 0x02, kUp}, shiftDown,          {'B', 0x30, 0},
      {'B', 0x30, kUp}, shiftUp,          {'2', 0x03, 0},     {'2', 0x03, kUp},
      shiftDown,        {'C', 0x2E, 0},   {'C', 0x2E, kUp},   shiftUp,
      {'3', 0x04, 0},   {'3', 0x04, kUp}, {0x0D, 0x1C, kExt}, {0x0D, 0x1C, kExt | kUp},
  };
  EXPECT_EQ(sink_.events, expected);
  EXPECT_EQ(layout_.captures, 1);
}

// The whole code goes to Windows in one run, so that keys the user presses
// meanwhile cannot land inside it; a run cut short is reported.
TEST_F(KeyTyperTest, TextGoesInOneRunAndAShortRunIsReported) {
  EXPECT_TRUE(typer_.TypeText(L"04A1B2C3", true, true));
  EXPECT_EQ(sink_.calls, 1);
  EXPECT_EQ(sink_.events.size(), 24u);
  for (size_t takes : {size_t{0}, size_t{3}}) {
    sink_.takes = takes;
    EXPECT_FALSE(typer_.TypeText(L"04", true, false)) << takes;
  }
  EXPECT_TRUE(typer_.TypeText(L"04", false, true));  // passive: nothing was to go in
}

// With the receiving window's input method open, keys would start a
// composition and digits would pick candidates: every character goes as a
// Unicode character, which the method does not compose; Enter stays the
// Enter key, with its extended-key flag.
TEST_F(KeyTyperTest, OpenInputMethodGetsUnicodeCharactersAndTheEnterKey) {
  layout_.imeOpen = true;
  EXPECT_TRUE(typer_.TypeText(L"04A1", true, true));
  std::vector<KeyEvent> expected;
  for (wchar_t c : std::wstring(L"04A1")) {
    expected.push_back({0, static_cast<uint16_t>(c), kUni});
    expected.push_back({0, static_cast<uint16_t>(c), kUni | kUp});
  }
  expected.push_back({0x0D, 0x1C, kExt});
  expected.push_back({0x0D, 0x1C, kExt | kUp});
  EXPECT_EQ(sink_.events, expected);
  EXPECT_EQ(Receive(kUs, false, sink_.events), L"04A1\r");
  // Closed again: keys as before.
  layout_.imeOpen = false;
  sink_.events.clear();
  typer_.TypeText(L"0", true, false);
  EXPECT_EQ(sink_.events, (std::vector<KeyEvent>{{'0', 0x0B, 0}, {'0', 0x0B, kUp}}));
}

TEST_F(KeyTyperTest, PassiveTypesNothingNotEvenEnter) {
  typer_.TypeText(L"04A1B2C3", false, true);
  EXPECT_TRUE(sink_.events.empty());
}

TEST_F(KeyTyperTest, WithoutCrlfTheCodeEndsWithItsLastKey) {
  typer_.TypeText(L"0", true, false);
  EXPECT_EQ(sink_.events, (std::vector<KeyEvent>{{'0', 0x0B, 0}, {'0', 0x0B, kUp}}));
}

TEST_F(KeyTyperTest, PrimitivesUseTheLowByteAndTheExtendedSet) {
  typer_.KeyDown(0x109);  // only the low byte: VK_TAB
  typer_.KeyUp(0x41);
  typer_.PressKey(0x5A);  // a key without a scan code in the layout
  std::vector<KeyEvent> expected = {{0x09, 0x0F, kExt}, {'A', 0x1E, kUp}, {'Z', 0, 0}, {'Z', 0, kUp}};
  EXPECT_EQ(sink_.events, expected);
  EXPECT_EQ(layout_.lookups, 3);  // a press and release share one lookup
}

enum class Way { Plain, Shifted, Unicode };

struct CharCase {
  const char* name;
  const Layout& layout;
  bool capsLock;
  wchar_t c;
  Way way;
  uint8_t vk;
};

// How one character is typed: its key alone, its key under Shift, or as itself.
TEST(KeyTyperLayouts, EachCharacterTakesTheWayItsLayoutTypesIt) {
  const CharCase kCases[] = {
      {"us digit", kUs, false, L'7', Way::Plain, '7'},
      {"us letter", kUs, false, L'C', Way::Shifted, 'C'},
      {"us caps digit", kUs, true, L'7', Way::Plain, '7'},
      {"us caps letter", kUs, true, L'C', Way::Plain, 'C'},
      {"fr digit", kFr, false, L'7', Way::Shifted, '7'},
      {"fr caps digit", kFr, true, L'7', Way::Plain, '7'},
      {"fr letter", kFr, false, L'A', Way::Shifted, 'A'},
      {"fr caps letter", kFr, true, L'A', Way::Plain, 'A'},
      {"fr altgr character", kFr, false, L'\u20AC', Way::Unicode, 0},
      {"de digit", kDe, false, L'0', Way::Plain, '0'},
      {"de caps digit", kDe, true, L'0', Way::Plain, '0'},
      {"de letter", kDe, false, L'F', Way::Shifted, 'F'},
      {"de caps letter", kDe, true, L'F', Way::Plain, 'F'},
      {"de altgr character", kDe, false, L'@', Way::Unicode, 0},
      {"ru digit", kRu, false, L'5', Way::Plain, '5'},
      {"ru caps digit", kRu, true, L'5', Way::Plain, '5'},
      {"ru latin letter", kRu, false, L'A', Way::Unicode, 0},
      {"ru caps latin letter", kRu, true, L'A', Way::Unicode, 0},
      {"ru cyrillic letter", kRu, false, L'\u0424', Way::Shifted, 'A'},
      {"ru caps cyrillic letter", kRu, true, L'\u0424', Way::Plain, 'A'},
      {"ru caps small cyrillic letter", kRu, true, L'\u0444', Way::Shifted, 'A'},
  };
  for (const CharCase& tc : kCases) {
    SCOPED_TRACE(tc.name);
    TableLayout layout(tc.layout, tc.capsLock);
    RecordingSink sink;
    KeyTyper(layout, sink).TypeText(std::wstring(1, tc.c), true, false);

    std::vector<KeyEvent> expected;
    uint8_t scan = tc.vk ? FindKey(tc.layout, tc.vk)->scan : 0;
    if (tc.way == Way::Unicode) {
      expected = {{0, static_cast<uint16_t>(tc.c), kUni}, {0, static_cast<uint16_t>(tc.c), kUni | kUp}};
    } else if (tc.way == Way::Plain) {
      expected = {{tc.vk, scan, 0}, {tc.vk, scan, kUp}};
    } else {
      expected = {{0x10, 0x2A, kExt}, {tc.vk, scan, 0}, {tc.vk, scan, kUp}, {0x10, 0x2A, kExt | kUp}};
    }
    EXPECT_EQ(sink.events, expected);
  }
}

struct LayoutCase {
  const char* name;
  const Layout& layout;
};

// Every digit system's text arrives as rendered, whatever the layout and Caps Lock.
TEST(KeyTyperLayouts, TheWindowReceivesTheRenderedText) {
  const LayoutCase kLayouts[] = {{"us", kUs}, {"fr", kFr}, {"de", kDe}, {"ru", kRu}};
  for (const LayoutCase& lc : kLayouts) {
    for (bool capsLock : {false, true}) {
      SCOPED_TRACE(std::string(lc.name) + (capsLock ? " caps lock" : ""));
      TableLayout layout(lc.layout, capsLock);
      RecordingSink sink;
      KeyTyper(layout, sink).TypeText(L"0123456789ABCDEF", true, true);
      EXPECT_EQ(Receive(lc.layout, capsLock, sink.events), L"0123456789ABCDEF\r");
    }
  }
}

TEST(ExtendedVKeys, HoldsExactlyTheNavigationAndControlKeys) {
  std::vector<uint8_t> extended;
  for (int vk = 0; vk < 256; ++vk) {
    if (IsExtendedVKey(static_cast<uint8_t>(vk))) extended.push_back(static_cast<uint8_t>(vk));
  }
  EXPECT_EQ(extended, (std::vector<uint8_t>{0x09, 0x0D, 0x10, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26, 0x27, 0x28,
                                            0x2D, 0x2E, 0x2F, 0x90}));
}

}  // namespace
