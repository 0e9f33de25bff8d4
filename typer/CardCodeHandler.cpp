#include "CardCodeHandler.h"

#include "CardCode.h"

std::wstring HandleCardCode(uintptr_t wParam, TReadCardThread* thread, const TyperSettings& settings,
                            bool active, KeyTyper& typer) {
  TCardMailbox::Card card{0, static_cast<int32_t>(static_cast<uint32_t>(wParam))};
  if (thread && !thread->Cards.Take(card)) card.code = thread->CardCode.load();
  if (card.length < 1) return {};
  std::wstring text = CardCodeText(static_cast<uint64_t>(card.code), card.length, settings);
  typer.TypeText(text, active, settings.USE_CRLF);
  return text;
}
