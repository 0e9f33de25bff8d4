#pragma once
// The program's resource strings: they live in its string table and are
// fetched through one loader routine, which the localization engine may
// redirect to its own (see LcUnitXE).

#include <atomic>
#include <cstdint>
#include <string>

// Descriptor of one resource string: the module whose string table holds it
// and its identifier. An identifier of 65536 or more is instead the address
// of a zero-terminated UTF-16 text.
struct TResStringRec {
  void* const* Module;
  uintptr_t Identifier;
};
using PResStringRec = const TResStringRec*;

using TLoadResStringProc = std::u16string (*)(PResStringRec);

// Identifiers of the tray program's strings.
inline constexpr uintptr_t kResActive = 65161;
inline constexpr uintptr_t kResPassive = 65162;
inline constexpr uintptr_t kResNoReader = 65163;
inline constexpr uintptr_t kResOpenError = 65164;
inline constexpr uintptr_t kResNoReaderTip = 65165;
inline constexpr uintptr_t kResCardNotTyped = 65166;
inline constexpr uintptr_t kResCardNotTypedTip = 65167;

// Handle of the module that holds the program's string table (the program).
extern void* HInstance;

extern const TResStringRec rsActive;     // "(Active)"
extern const TResStringRec rsPassive;    // "(Passive)"
extern const TResStringRec rsNoReader;   // "Can not find ... Application terminated."
extern const TResStringRec rsOpenError;  // "Open ERROR"
// The tray tip while the reader is unplugged.
extern const TResStringRec rsNoReaderTip;  // "Numtyper for ZX-x12/D25: no reader connected"
// The tray balloon when Windows would have dropped a card's keys.
extern const TResStringRec rsCardNotTyped;  // "The card could not be typed into that window."
// The tray tip from a card not typed until the next card is typed.
extern const TResStringRec rsCardNotTypedTip;  // "Numtyper for ZX-x12/D25: the last card was not typed"

// How the program fetches a resource string: always through the loader in
// force (ResStringLoaderAddress), so that a redirection takes effect at once.
std::u16string LoadResString(PResStringRec rec);

// Where the loader in force is held: a pointer in data, never code. The
// localization engine redirects the loader by storing its own routine there
// and puts the old one back, so redirecting writes no code and no page of the
// program is ever writable and executable. The store is atomic: a fetch on
// another thread meanwhile takes one routine or the other, whole.
using TLoaderSlot = std::atomic<TLoadResStringProc>;
void* ResStringLoaderAddress();

// The program's own loader routine, in force until a redirection.
std::u16string SysLoadResString(PResStringRec rec);

// The text in the program's string table, without any translation: at most
// 1023 characters, empty when there is none.
std::u16string BuiltinResString(PResStringRec rec);
