// The tray icon against a shell that refuses it at first or restarts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrayIcon.h"

namespace {

class FakeShell : public TrayShell {
 public:
  bool Add() override { return Call("add", refusals-- <= 0); }
  bool Modify() override { return Call("modify", true); }
  bool Delete() override { return Call("delete", true); }
  void StartRetryTimer() override {
    calls.push_back("timer on");
    timer = true;
  }
  void StopRetryTimer() override {
    calls.push_back("timer off");
    timer = false;
  }
  int refusals = 0;  // adds refused before one is taken (Explorer not up yet)
  bool timer = false;
  std::vector<std::string> calls;

 private:
  bool Call(const char* what, bool ok) {
    calls.push_back(std::string(what) + (ok ? "" : " refused"));
    return ok;
  }
};

using Calls = std::vector<std::string>;

TEST(TrayIcon, RefusedAddIsTriedAgainOnTheTimerUntilTaken) {
  FakeShell shell;
  shell.refusals = 2;
  TTrayIcon icon(shell);
  icon.Show();
  EXPECT_FALSE(icon.Shown());
  icon.Update();  // no icon yet: nothing to modify
  for (int i = 0; i < 4 && shell.timer; ++i) icon.OnRetryTimer();
  EXPECT_TRUE(icon.Shown());
  EXPECT_EQ(shell.calls, (Calls{"add refused", "timer on", "add refused", "add", "timer off"}));
  shell.calls.clear();
  icon.Update();
  icon.Hide();
  EXPECT_EQ(shell.calls, (Calls{"modify", "delete"}));
}

TEST(TrayIcon, RestartedTaskbarGetsTheIconAgain) {
  FakeShell shell;
  TTrayIcon icon(shell);
  icon.OnTaskbarCreated();  // before the program wants an icon: nothing
  icon.Show();
  icon.OnTaskbarCreated();
  EXPECT_EQ(shell.calls, (Calls{"add", "add"}));
  // Hidden while still refused: the retries stop, nothing is deleted.
  FakeShell refusing;
  refusing.refusals = 100;
  TTrayIcon late(refusing);
  late.Show();
  late.Hide();
  late.OnRetryTimer();
  EXPECT_EQ(refusing.calls, (Calls{"add refused", "timer on", "timer off"}));
  EXPECT_FALSE(refusing.timer);
}

}  // namespace
