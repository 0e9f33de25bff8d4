#include "TrayIcon.h"

TrayLook TrayLookFor(bool readerConnected, bool cardDropped) {
  if (!readerConnected) return {cardDropped, TrayTip::NoReader};
  return {cardDropped, cardDropped ? TrayTip::CardNotTyped : TrayTip::Normal};
}

void TTrayIcon::TryAdd() {
  // An add that timed out at logon may have been taken all the same; every
  // later add of the same icon then fails. A modify that works says so.
  shown_ = shell_.Add() || shell_.Modify();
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

void TTrayIcon::CardDropped() {
  if (dropped_) return;
  dropped_ = true;
  Update();
}

void TTrayIcon::CardTyped() {
  if (!dropped_) return;
  dropped_ = false;
  Update();
}
