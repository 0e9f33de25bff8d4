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
  void WakeFirstCopy() override { calls.push_back("wake"); }
  bool KeepTimerResolution() override {
    calls.push_back("timer");
    return true;
  }
  std::vector<std::string> calls;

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

}  // namespace
