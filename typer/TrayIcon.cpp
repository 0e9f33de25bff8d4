#include "TrayIcon.h"

void TTrayIcon::TryAdd() {
  shown_ = shell_.Add();
  if (shown_ && retrying_) {
    shell_.StopRetryTimer();
    retrying_ = false;
  } else if (!shown_ && !retrying_) {
    shell_.StartRetryTimer();
    retrying_ = true;
  }
}

void TTrayIcon::Show() {
  wanted_ = true;
  if (!shown_) TryAdd();
}

void TTrayIcon::Update() {
  // Added later with what is current then.
  if (shown_) shell_.Modify();
}

void TTrayIcon::Hide() {
  wanted_ = false;
  if (retrying_) {
    shell_.StopRetryTimer();
    retrying_ = false;
  }
  if (shown_) shell_.Delete();
  shown_ = false;
}

void TTrayIcon::OnRetryTimer() {
  if (wanted_ && !shown_) {
    TryAdd();
  } else if (retrying_) {
    shell_.StopRetryTimer();
    retrying_ = false;
  }
}

void TTrayIcon::OnTaskbarCreated() {
  if (!wanted_) return;
  TryAdd();
}
