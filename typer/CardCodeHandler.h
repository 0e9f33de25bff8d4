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
// its own length (the one its message carries). With no card waiting (a
// message from elsewhere) or no thread (it has ended), nothing is typed.
// Returns the rendered text.
std::wstring HandleCardCode(uintptr_t wParam, TReadCardThread* thread, const TyperSettings& settings,
                            bool active, KeyTyper& typer);
