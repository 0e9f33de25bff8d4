#include "ResStrings.h"

namespace {

TLoaderSlot gLoader{&SysLoadResString};
static_assert(TLoaderSlot::is_always_lock_free);

}  // namespace

std::u16string SysLoadResString(PResStringRec rec) {
  if (!rec) return {};
  if (rec->Identifier >= 0x10000) return reinterpret_cast<const char16_t*>(rec->Identifier);
  return BuiltinResString(rec);
}

// Filled in by the program at start; none means the running program.
void* HInstance = nullptr;

const TResStringRec rsActive{&HInstance, kResActive};
const TResStringRec rsPassive{&HInstance, kResPassive};
const TResStringRec rsNoReader{&HInstance, kResNoReader};
const TResStringRec rsOpenError{&HInstance, kResOpenError};
const TResStringRec rsNoReaderTip{&HInstance, kResNoReaderTip};
const TResStringRec rsCardNotTyped{&HInstance, kResCardNotTyped};
const TResStringRec rsCardNotTypedTip{&HInstance, kResCardNotTypedTip};

void* ResStringLoaderAddress() { return &gLoader; }

std::u16string LoadResString(PResStringRec rec) { return gLoader.load(std::memory_order_acquire)(rec); }
