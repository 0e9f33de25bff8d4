// The tray icon against a shell that refuses it at first or restarts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TrayIcon.h"

namespace {

// The shell's rules (Shell_NotifyIcon): an add of an icon it has already
// fails, a modify or delete of one it has not fails.
class FakeShell : public TrayShell {
 public:
  bool Add() override {
    const bool taken = !has && refusals-- <= 0;
    // Timed out: taken all the same, but reported as failed.
    if (taken && timeOuts-- > 0) {
      has = true;
      calls.push_back("add timed out");
      return false;
    }
    has = has || taken;
    return Call("add", taken);
  }
  bool Modify() override { return Call("modify", has); }
  bool Delete() override {
    const bool had = has;
    has = false;
    return Call("delete", had);
  }
  // A restarted shell knows no icon.
  void Restart() { has = false; }
  void StartRetryTimer() override {
    calls.push_back("timer on");
    timer = true;
  }
  void StopRetryTimer() override {
    calls.push_back("timer off");
    timer = false;
  }
  int refusals = 0;  // adds refused before one is taken (Explorer not up yet)
  int timeOuts = 0;  // adds taken but reported as timed out (a busy shell at logon)
  bool has = false;  // the shell shows the icon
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
  EXPECT_EQ(shell.calls, (Calls{"add refused", "modify refused", "timer on", "add refused", "modify refused",
                                "add", "timer off"}));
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
  shell.Restart();
  icon.OnTaskbarCreated();
  EXPECT_EQ(shell.calls, (Calls{"add", "add"}));
  EXPECT_TRUE(shell.has);
  // Hidden while still refused: the retries stop, nothing is deleted.
  FakeShell refusing;
  refusing.refusals = 100;
  TTrayIcon late(refusing);
  late.Show();
  late.Hide();
  late.OnRetryTimer();
  EXPECT_EQ(refusing.calls, (Calls{"add refused", "modify refused", "timer on", "timer off"}));
  EXPECT_FALSE(refusing.timer);
}

// At logon the shell took the add but answered too late: the icon is there,
// and every further add of it fails. A modify that works shows it is there:
// no retries, tips go to it, and it is deleted at the end.
TEST(TrayIcon, TimedOutAddThatTookCountsOnceAModifyWorks) {
  FakeShell shell;
  shell.timeOuts = 1;
  TTrayIcon icon(shell);
  icon.Show();
  EXPECT_TRUE(icon.Shown());
  EXPECT_FALSE(shell.timer);
  icon.Update();
  icon.Hide();
  EXPECT_EQ(shell.calls, (Calls{"add timed out", "modify", "modify", "delete"}));
  EXPECT_FALSE(shell.has);
}

// A dropped card marks the icon and its tip until the next card is typed;
// the shell hears of each change once.
TEST(TrayIcon, DroppedCardMarksTheIconUntilACardIsTyped) {
  const struct {
    bool connected, dropped;
    TrayLook look;
  } looks[] = {
      {true, false, {false, TrayTip::Normal}},
      {true, true, {true, TrayTip::CardNotTyped}},
      {false, false, {false, TrayTip::NoReader}},
      {false, true, {true, TrayTip::NoReader}},
  };
  for (const auto& l : looks) EXPECT_EQ(TrayLookFor(l.connected, l.dropped), l.look);

  FakeShell shell;
  TTrayIcon icon(shell);
  icon.Show();
  shell.calls.clear();
  icon.CardDropped();
  EXPECT_TRUE(icon.LastCardDropped());
  icon.CardDropped();  // a second one: the mark is there already
  icon.CardTyped();
  EXPECT_FALSE(icon.LastCardDropped());
  icon.CardTyped();
  EXPECT_EQ(shell.calls, (Calls{"modify", "modify"}));
  // Dropped while the shell has no icon yet: the mark waits for the add.
  TTrayIcon late(shell);
  late.CardDropped();
  EXPECT_TRUE(late.LastCardDropped());
}

}  // namespace
