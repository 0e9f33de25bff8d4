#include "CardCodeHandler.h"

#include "CardCode.h"

std::wstring HandleCardCode([[maybe_unused]] uintptr_t wParam, TReadCardThread* thread,
                            const TyperSettings& settings, bool active, KeyTyper& typer) {
  // Each message of the thread has its own card waiting. One without (from
  // elsewhere, or queued behind the thread's end) has no card to type.
  TCardMailbox::Card card{};
  if (!thread || !thread->Cards.Take(card)) return {};
  if (card.length < 1) return {};
  std::wstring text = CardCodeText(static_cast<uint64_t>(card.code), card.length, settings);
  typer.TypeText(text, active, settings.USE_CRLF);
  return text;
}
