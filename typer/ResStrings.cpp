#include "ResStrings.h"

// GCC would otherwise fold or clone it; clang has no such pass without lld --icf.
#if defined(__clang__)
#define ZX_OWN_CODE [[gnu::noinline]]
#else
#define ZX_OWN_CODE [[gnu::noinline, gnu::noipa]]
#endif

namespace {

// The loader routine. Kept out of line and out of identical-code folding so
// that its first bytes belong to it alone and can be redirected.
ZX_OWN_CODE std::u16string SysLoadResString(PResStringRec rec) {
  if (!rec) return {};
  if (rec->Identifier >= 0x10000) return reinterpret_cast<const char16_t*>(rec->Identifier);
  return BuiltinResString(rec);
}

// Reached only through this pointer: the compiler can neither inline the
// routine into callers nor assume which routine runs.
TLoadResStringProc volatile gLoader = &SysLoadResString;

#ifndef _WIN32
void* gJumpFrom = nullptr;
void* gJumpTo = nullptr;
#endif

}  // namespace

// Filled in by the program at start; none means the running program.
void* HInstance = nullptr;

const TResStringRec rsActive{&HInstance, kResActive};
const TResStringRec rsPassive{&HInstance, kResPassive};
const TResStringRec rsNoReader{&HInstance, kResNoReader};
const TResStringRec rsOpenError{&HInstance, kResOpenError};
const TResStringRec rsNoReaderTip{&HInstance, kResNoReaderTip};
const TResStringRec rsCardNotTyped{&HInstance, kResCardNotTyped};
const TResStringRec rsCardNotTypedTip{&HInstance, kResCardNotTypedTip};

void* ResStringLoaderAddress() { return reinterpret_cast<void*>(gLoader); }

std::u16string LoadResString(PResStringRec rec) {
  TLoadResStringProc proc = gLoader;
#ifndef _WIN32
  if (reinterpret_cast<void*>(proc) == gJumpFrom && gJumpTo)
    proc = reinterpret_cast<TLoadResStringProc>(gJumpTo);
#endif
  return proc(rec);
}

#ifndef _WIN32
void SetLoaderJump(void* from, void* to) {
  gJumpFrom = from;
  gJumpTo = to;
}
#endif
