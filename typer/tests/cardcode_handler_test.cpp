// The main window's handling of WM_CARDCODE: the card the message stands for,
// shaped and rendered by the settings, typed only while the typer is active.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "CardCodeHandler.h"
#include "keytyper_print.h"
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
  size_t Send(const std::vector<KeyEvent>& all) override {
    // Windows may insert fewer events than asked.
    const std::vector<KeyEvent> run(all.begin(),
                                    all.begin() + static_cast<std::ptrdiff_t>(std::min(all.size(), takes)));
    for (const KeyEvent& e : run) {
      const bool up = e.flags & kKeyEventKeyUp;
      if (e.vk == kVkShift) {
        shift = !up;
      } else if (!up) {
        text += e.vk == kVkReturn ? '\n' : static_cast<char>(shift ? e.vk : e.vk | 0x20);
      }
      ++events;
    }
    return run.size();
  }
  std::string text;
  int events = 0;
  bool shift = false;
  size_t takes = SIZE_MAX;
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

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name << ": code 0x" << std::hex << c.code << std::dec << ", length " << c.length << ", settings "
      << testing::PrintToString(c.settings) << (c.active ? ", active" : ", passive") << ", types "
      << testing::PrintToString(c.typed);
}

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

// A message with no card waiting (one from elsewhere) types nothing, and so
// does one that reaches a window whose polling thread has already ended.
TEST(CardCodeHandlingPairs, MessageWithoutAWaitingCardTypesNothing) {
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
  HandleCardCode(3, nullptr, With(3, 0, false, false, true), true, typer);
  EXPECT_EQ(sink.events, 0);
}

// Judged again when the window handles the message, as the user may have
// moved since the card was read: a typer window in front gives the card back
// to the thread; where Windows would drop the keys, or took fewer than the
// code has, the card is not typed and the window says so.
TEST(CardCodeHandlingPairs, VerdictAtTypingTime) {
  const struct {
    KeysVerdict verdict;
    size_t sinkTakes;
    CardOutcome outcome;
    const char* typed;
    bool reportedAgain;
  } cases[] = {
      {KeysVerdict::Type, SIZE_MAX, CardOutcome::Done, "04A1B2C3\n", false},
      {KeysVerdict::Type, 3, CardOutcome::NotTyped, "04", false},
      {KeysVerdict::Hold, SIZE_MAX, CardOutcome::GivenBack, "", true},
      {KeysVerdict::Refuse, SIZE_MAX, CardOutcome::NotTyped, "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.verdict));
    TyperSettings saved = CurrentSettings();
    ReaderLib = 2;
    SetCurrentSettings(TyperSettings{});
    UnusedZxx12 zxx12;
    FakeZxd25 zxd25;
    RecordingPoster poster;
    ScriptedSleeper sleeper;
    TReadCardThread thread(zxx12, zxd25, poster, sleeper);
    zxd25.field.uidA = {0x04, 0xA1, 0xB2, 0xC3};
    thread.RunCycle();
    ASSERT_EQ(poster.posts.size(), 1u);
    NoScanCodes scans;
    TypedText sink;
    sink.takes = c.sinkTakes;
    KeyTyper typer(scans, sink);
    EXPECT_EQ(HandleCardCode(4, &thread, With(4, 1, false, false, true), true, typer, c.verdict), c.outcome);
    EXPECT_EQ(sink.text, c.typed);
    thread.RunCycle();
    EXPECT_EQ(poster.posts.size(), c.reportedAgain ? 2u : 1u);
    SetCurrentSettings(saved);
    ReaderLib = 0;
  }
}

// The polling thread and the window's handler together, over a script of what
// lies on the reader cycle by cycle. Whatever happens to the messages, each
// typed number is a card that was read, none is typed twice, and they come in
// the order read.
struct MailboxCase {
  const char* name;
  std::vector<int> field;     // the card on the reader in each cycle, 0 none
  std::set<int> failedPosts;  // which card messages the system refuses (0 = first attempt)
  std::set<int> handleAfter;  // cycles after which the window handles what is queued
  std::vector<int> typed;
};

void PrintTo(const MailboxCase& c, std::ostream* os) {
  *os << c.name << ": field " << testing::PrintToString(c.field) << ", refused posts "
      << testing::PrintToString(c.failedPosts) << ", handled after cycles "
      << testing::PrintToString(c.handleAfter) << ", types " << testing::PrintToString(c.typed);
}

class MailboxAndHandler : public testing::TestWithParam<MailboxCase> {};

TEST_P(MailboxAndHandler, TypesEachReadCardOnceInOrder) {
  const MailboxCase& c = GetParam();
  TyperSettings saved = CurrentSettings();
  ReaderLib = 2;
  SetCurrentSettings(TyperSettings{});
  UnusedZxx12 zxx12;
  FakeZxd25 zxd25;
  RecordingPoster poster;
  ScriptedSleeper sleeper;
  TReadCardThread thread(zxx12, zxd25, poster, sleeper);
  int attempts = 0;
  poster.fails = [&](uint32_t msg) { return msg == WM_CARDCODE && c.failedPosts.count(attempts++) > 0; };
  NoScanCodes scans;
  TypedText sink;
  KeyTyper typer(scans, sink);
  size_t handled = 0;
  // The first UID byte is the card's number: one byte, decimal, then Enter.
  const TyperSettings shown = With(1, 0, false, false, true);
  auto handle = [&] {
    for (; handled < poster.posts.size(); ++handled)
      HandleCardCode(poster.posts[handled].wParam, &thread, shown, true, typer);
  };
  for (size_t i = 0; i < c.field.size(); ++i) {
    zxd25.field.uidA.clear();
    if (c.field[i]) zxd25.field.uidA = {static_cast<uint8_t>(c.field[i]), 0xA1, 0xB2, 0xC3};
    thread.RunCycle();
    if (c.handleAfter.count(static_cast<int>(i))) handle();
  }
  handle();
  std::string expected;
  for (int n : c.typed) expected += std::to_string(n) + "\n";
  EXPECT_EQ(sink.text, expected);
  SetCurrentSettings(saved);
  ReaderLib = 0;
}

std::vector<int> Cards(int from, int to, int cycles = 1) {
  std::vector<int> v;
  for (int n = from; n <= to; ++n) v.insert(v.end(), static_cast<size_t>(cycles), n);
  return v;
}

std::vector<int> Then(std::vector<int> a, const std::vector<int>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::set<int> EveryCycle(int n) {
  std::set<int> s;
  for (int i = 0; i < n; ++i) s.insert(i);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Scripts, MailboxAndHandler,
    testing::Values(
        MailboxCase{"handled_at_once", Cards(1, 5), {}, EveryCycle(5), {1, 2, 3, 4, 5}},
        // The refused card is still on the reader next cycle: reported then.
        MailboxCase{"failed_post_is_retried", Cards(1, 5, 2), {1}, EveryCycle(10), {1, 2, 3, 4, 5}},
        // Gone before the retry: lost, but no later card moves up into its place.
        MailboxCase{"failed_post_card_gone", Cards(1, 5), {1}, EveryCycle(5), {1, 3, 4, 5}},
        MailboxCase{"failed_posts_while_window_busy", Cards(1, 6, 2), {0, 3, 5}, {}, {1, 2, 3, 4, 5, 6}},
        // Seventy cards before the window handles any: the first 64 wait with
        // their messages; the rest are refused, and the one still held once
        // there is room again is reported then.
        MailboxCase{"seventy_unhandled", Then(Cards(1, 70), {70, 70}), {}, {69}, Then(Cards(1, 64), {70})}),
    [](const testing::TestParamInfo<MailboxCase>& p) { return std::string(p.param.name); });

}  // namespace
