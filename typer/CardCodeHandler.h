#pragma once
// What the main window does with one WM_CARDCODE: take the card the message
// stands for, shape and render its code, and type the text while the typer is
// active.

#include <cstdint>
#include <string>

#include "KeyTyper.h"
#include "Settings.h"
#include "readthread.h"

// wParam: the message's WPARAM. The card comes from the thread's mailbox with
// its own length; when none waits (a message from elsewhere) the message's
// count, read as a signed 32-bit number, goes with the thread's last code.
// A count below 1 types nothing. Returns the rendered text.
std::wstring HandleCardCode(uintptr_t wParam, TReadCardThread* thread, const TyperSettings& settings,
                            bool active, KeyTyper& typer);
