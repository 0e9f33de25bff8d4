#include <windows.h>

#include "ResStrings.h"

std::u16string BuiltinResString(PResStringRec rec) {
  if (!rec || rec->Identifier >= 0x10000) return {};
  HMODULE module =
      (rec->Module && *rec->Module) ? static_cast<HMODULE>(*rec->Module) : GetModuleHandleW(nullptr);
  // The loader's buffer: 1024 units, so at most 1023 characters.
  wchar_t buf[1024];
  const int n = LoadStringW(module, static_cast<UINT>(rec->Identifier), buf, 1024);
  if (n <= 0) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(buf), static_cast<size_t>(n));
}
