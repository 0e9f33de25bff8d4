#include "KeyTyper.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace {

// A US layout's scan codes for the keys the typer uses; others have none.
class FakeScanCodes : public ScanCodeTable {
 public:
  uint8_t VkToScan(uint8_t vk) override {
    ++lookups;
    static const std::map<uint8_t, uint8_t> kTable = {
        {'0', 0x0B}, {'1', 0x02}, {'2', 0x03},  {'3', 0x04},  {'4', 0x05},  {'A', 0x1E},
        {'B', 0x30}, {'C', 0x2E}, {0x10, 0x2A}, {0x0D, 0x1C}, {0x09, 0x0F},
    };
    auto it = kTable.find(vk);
    return it == kTable.end() ? 0 : it->second;
  }
  int lookups = 0;
};

class RecordingSink : public KeySink {
 public:
  void Send(const KeyEvent& event) override { events.push_back(event); }
  std::vector<KeyEvent> events;
};

class KeyTyperTest : public testing::Test {
 protected:
  FakeScanCodes scans_;
  RecordingSink sink_;
  KeyTyper typer_{scans_, sink_};
};

constexpr uint32_t kExt = kKeyEventExtendedKey;
constexpr uint32_t kUp = kKeyEventKeyUp;

TEST_F(KeyTyperTest, HexCodeWithEnter) {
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
  EXPECT_EQ(scans_.lookups, 3);  // a press and release share one lookup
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
