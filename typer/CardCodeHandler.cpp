#include "CardCodeHandler.h"

#include "CardCode.h"

CardOutcome HandleCardCode([[maybe_unused]] uintptr_t wParam, TReadCardThread* thread,
                           const TyperSettings& settings, bool active, KeyTyper& typer, KeysVerdict verdict) {
  // Each message of the thread has its own card waiting. One without (from
  // elsewhere, or queued behind the thread's end) has no card to type.
  TCardMailbox::Card card{};
  if (!thread || !thread->Cards.Take(card)) return CardOutcome::NoCard;
  if (card.length < 1) return CardOutcome::NoCard;
  // A window of ours came to the front after the thread read the card: its
  // keys would press our buttons. The card goes back to the thread, which
  // reports it again once the user is back in another window.
  if (verdict == KeysVerdict::Hold) {
    thread->Unreport(card.code);
    return CardOutcome::GivenBack;
  }
  // The thread took the card as reported: it is not typed later either.
  if (verdict == KeysVerdict::Refuse) return CardOutcome::NotTyped;
  const std::wstring text = CardCodeText(static_cast<uint64_t>(card.code), card.length, settings);
  return typer.TypeText(text, active, settings.USE_CRLF) ? CardOutcome::Done : CardOutcome::NotTyped;
}
