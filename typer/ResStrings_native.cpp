// The program's string table for native builds, the same texts as ResStrings.rc.
#include <array>
#include <utility>

#include "ResStrings.h"

std::u16string BuiltinResString(PResStringRec rec) {
  static const std::array<std::pair<uintptr_t, const char16_t*>, 7> table{{
      {kResActive, u"(Active)"},
      {kResPassive, u"(Passive)"},
      {kResNoReader,
       u"Can not find ZX-x12 or ZX-D25 reader connected to USB port... Application terminated."},
      {kResOpenError, u"Open ERROR"},
      {kResNoReaderTip, u"Numtyper for ZX-x12/D25: no reader connected"},
      {kResCardNotTyped, u"The card could not be typed into that window."},
      {kResCardNotTypedTip, u"Numtyper for ZX-x12/D25: the last card was not typed"},
  }};
  if (!rec) return {};
  for (const auto& [id, text] : table) {
    if (id == rec->Identifier) return text;
  }
  return {};
}
