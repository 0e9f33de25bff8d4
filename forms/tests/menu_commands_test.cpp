#include <gtest/gtest.h>

#include <map>

#include "MenuCommands.h"

namespace {

class TfrmMenus : public TForm {
 public:
  ZX_FORM_CLASS(TfrmMenus)
  TfrmMenus() : TForm(nullptr) {
    // A menu bar with a File menu (Exit, a separator, Recent with one file)
    // and a tray-style popup menu (Settings, Exit).
    bar = new TMainMenu(this);
    file = Item(bar->Items(), u"File");
    barExit = Item(file, u"Exit");
    separator = Item(file, u"-");
    recent = Item(file, u"Recent");
    recentFile = Item(recent, u"one.txt");
    tray = new TPopupMenu(this);
    traySettings = Item(tray->Items(), u"Settings");
    trayExit = Item(tray->Items(), u"Exit");
  }
  TMenuItem* Item(TMenuItem* parent, const char16_t* caption) {
    auto* i = new TMenuItem(this);
    i->SetCaption(caption);
    parent->Add(i);
    return i;
  }
  TMainMenu* bar;
  TMenuItem *file, *barExit, *separator, *recent, *recentFile;
  TPopupMenu* tray;
  TMenuItem *traySettings, *trayExit;
};

// Numbers the items as the form layer does: each menu's tree in order.
struct Numbered {
  TfrmMenus f;
  TMenuCommands commands;
  std::map<const TMenuItem*, unsigned> id;
  Numbered() {
    for (TMenu* menu : {static_cast<TMenu*>(f.bar), static_cast<TMenu*>(f.tray)})
      Number(*menu, menu->Items());
  }
  void Number(TMenu& menu, TMenuItem* parent) {
    for (int i = 0; i < parent->Count(); ++i) {
      id[parent->Items(i)] = commands.Add(menu, *parent->Items(i));
      Number(menu, parent->Items(i));
    }
  }
};

// What a command message may run: a menu bar's choosable items only. The
// tray menu's items are never run from a message, whoever sends it.
TEST(MenuCommands, CommandMessagesRunOnlyChoosableItemsOfAMainMenu) {
  Numbered n;
  struct Case {
    const char* name;
    unsigned code;
    const TMenuItem* item;
    const TMenuItem* runs;
  };
  const Case cases[] = {
      {"menu bar item", 0, n.f.barExit, n.f.barExit},
      {"item of a submenu of the bar", 0, n.f.recentFile, n.f.recentFile},
      {"an accelerator's code", 1, n.f.barExit, nullptr},
      {"a control's notification code", 0x0300, n.f.barExit, nullptr},
      {"separator", 0, n.f.separator, nullptr},
      {"submenu of the bar", 0, n.f.recent, nullptr},
      {"popup menu item", 0, n.f.traySettings, nullptr},
      {"popup menu's Exit", 0, n.f.trayExit, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(n.commands.FromMessage(c.code, n.id[c.item]), c.runs);
  }
  for (unsigned unknown : {0u, 99u, 107u, 0xFFFFu}) EXPECT_EQ(n.commands.FromMessage(0, unknown), nullptr);
}

// The choice a popup menu returns names one of its own items.
TEST(MenuCommands, ChoiceOfAPopupMenuIsOneOfItsOwnItems) {
  Numbered n;
  EXPECT_EQ(n.commands.FromChoice(*n.f.tray, n.id[n.f.trayExit]), n.f.trayExit);
  EXPECT_EQ(n.commands.FromChoice(*n.f.tray, n.id[n.f.barExit]), nullptr);
  EXPECT_EQ(n.commands.FromChoice(*n.f.bar, n.id[n.f.trayExit]), nullptr);
  EXPECT_EQ(n.commands.FromChoice(*n.f.tray, 0), nullptr);  // dismissed
}

}  // namespace
