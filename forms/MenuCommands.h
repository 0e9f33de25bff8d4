#pragma once
// Command identifiers of a form's menu items, and which item a command names.
// A main menu tells its form the user's choice with a command message; a
// popup menu is opened by the program itself, which takes the choice as the
// menu returns it. Any program on the desktop can send a form a command
// message, so one naming a popup menu's item is not obeyed: it came from
// elsewhere, never from the menu.

#include <map>

#include "Components.h"

class TMenuCommands {
 public:
  // Identifiers are numbered from here in the order the items are added.
  static constexpr unsigned kFirstId = 100;

  // Numbers an item of a menu; returns its identifier.
  unsigned Add(const TMenu& menu, TMenuItem& item);
  // The item a command message runs: code is the message's notification code
  // (0 from a menu), id its identifier. Only a main menu's items, and of
  // those only the ones the user can choose (no separators, no submenus).
  TMenuItem* FromMessage(unsigned code, unsigned id) const;
  // The item chosen in a popup menu that the program opened itself: one of
  // that menu's own items, or none.
  TMenuItem* FromChoice(const TMenu& menu, unsigned id) const;

 private:
  struct Entry {
    const TMenu* menu;
    TMenuItem* item;
  };
  std::map<unsigned, Entry> ids_;
  unsigned next_ = kFirstId;
};
