// The typer's first steps: one copy per session, the timer opt-out once.
#include "Startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class FakeProcess : public TyperProcess {
 public:
  explicit FakeProcess(bool first) : first_(first) {}
  bool FirstCopy() override {
    calls.push_back("first?");
    return first_;
  }
  // The first copy's window shows after this many looks (-1: never, a
  // process that is not the typer holds the name).
  bool WakeFirstCopy() override {
    calls.push_back("wake");
    return windowAfter >= 0 && looks++ >= windowAfter;
  }
  bool KeepTimerResolution() override {
    calls.push_back("timer");
    return true;
  }
  void Sleep(unsigned ms) override { sleptMs += ms; }
  std::vector<std::string> calls;
  int windowAfter = 0;
  int looks = 0;
  unsigned sleptMs = 0;

 private:
  bool first_;
};

TEST(TyperStartup, FirstCopyKeepsItsTimerSecondWakesTheFirstAndEnds) {
  FakeProcess first(true);
  EXPECT_TRUE(PrepareTyperProcess(first));
  EXPECT_EQ(first.calls, (std::vector<std::string>{"first?", "timer"}));
  FakeProcess second(false);
  EXPECT_FALSE(PrepareTyperProcess(second));
  EXPECT_EQ(second.calls, (std::vector<std::string>{"first?", "wake"}));
}

// The name held, the first copy's window may still be coming: it is waited
// for a little. Held by a process that shows no typer window of our image,
// the typer starts as the first copy would, after that wait.
TEST(TyperStartup, NameHeldByAnotherProgramStartsTheTyperAfterAShortWait) {
  FakeProcess late(false);
  late.windowAfter = 5;
  EXPECT_FALSE(PrepareTyperProcess(late));
  EXPECT_EQ(late.sleptMs, 5 * kFirstCopyLookEveryMs);
  FakeProcess squatted(false);
  squatted.windowAfter = -1;
  EXPECT_TRUE(PrepareTyperProcess(squatted));
  EXPECT_EQ(squatted.sleptMs, kFirstCopyWaitMs);
  EXPECT_EQ(squatted.calls.back(), "timer");
}

}  // namespace
