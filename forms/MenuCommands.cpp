#include "MenuCommands.h"

namespace {

// An item the user can choose: a submenu only opens, a separator does nothing.
bool Choosable(const TMenuItem& item) { return item.Count() == 0 && item.Caption() != u"-"; }

}  // namespace

unsigned TMenuCommands::Add(const TMenu& menu, TMenuItem& item) {
  const unsigned id = next_++;
  ids_[id] = {&menu, &item};
  return id;
}

TMenuItem* TMenuCommands::FromMessage(unsigned code, unsigned id) const {
  if (code != 0) return nullptr;  // accelerators are not used
  auto it = ids_.find(id);
  if (it == ids_.end() || !it->second.menu->InheritsFrom(TMainMenu::StaticClass())) return nullptr;
  return Choosable(*it->second.item) ? it->second.item : nullptr;
}

TMenuItem* TMenuCommands::FromChoice(const TMenu& menu, unsigned id) const {
  auto it = ids_.find(id);
  if (it == ids_.end() || it->second.menu != &menu) return nullptr;
  return Choosable(*it->second.item) ? it->second.item : nullptr;
}
