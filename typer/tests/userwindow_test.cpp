// Which foreground window is remembered as where the user was typing.

#include "UserWindow.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* name;
  WindowFacts facts;
  bool remembered;
  bool activationBack;
};

WindowFacts Plain() {
  WindowFacts w;
  w.exists = true;
  w.visible = true;
  return w;
}

template <class F>
WindowFacts With(F change) {
  WindowFacts w = Plain();
  change(w);
  return w;
}

TEST(UserWindow, WhichWindowsCountAsWhereTheUserWas) {
  const Case cases[] = {
      {"an editor", Plain(), true, true},
      {"gone", WindowFacts{}, false, false},
      {"one of the typer's", With([](WindowFacts& w) { w.ours = true; }), false, false},
      {"the taskbar", With([](WindowFacts& w) { w.taskbar = true; }), false, false},
      {"a closed flyout or another desktop's window", With([](WindowFacts& w) { w.cloaked = true; }), false,
       false},
      {"a tool window", With([](WindowFacts& w) { w.toolWindow = true; }), false, false},
      {"a window that never activates", With([](WindowFacts& w) { w.noActivate = true; }), false, false},
      // Remembered while in front, hidden by the time the activation goes back.
      {"hidden since", With([](WindowFacts& w) { w.visible = false; }), true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TakesKeystrokes(c.facts), c.remembered);
    EXPECT_EQ(CanTakeActivationBack(c.facts), c.activationBack);
  }
}

}  // namespace
