#pragma once
// What the main window does with one WM_CARDCODE: take the card the message
// stands for, shape and render its code, and type the text while the typer is
// active.

#include <cstdint>
#include <string>

#include "KeyTyper.h"
#include "Settings.h"
#include "readthread.h"

// What became of one WM_CARDCODE.
enum class CardOutcome {
  Done,       // typed, or rendered and not typed while the typer is passive
  NoCard,     // no card waiting for this message
  GivenBack,  // a typer window is in front: the thread reports the card again later
  NotTyped,   // Windows would drop the keys, or took fewer than the code has
};

// wParam: the message's WPARAM. The card comes from the thread's mailbox with
// its own length (the one its message carries). With no card waiting (a
// message from elsewhere) or no thread (it has ended), nothing is typed.
// verdict: where keys typed now would go, judged when the message is handled
// (the user may have moved on since the thread reported the card).
CardOutcome HandleCardCode(uintptr_t wParam, TReadCardThread* thread, const TyperSettings& settings,
                           bool active, KeyTyper& typer, KeysVerdict verdict = KeysVerdict::Type);
