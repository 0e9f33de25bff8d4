#include "Main.h"

#include "LcUnitXE.h"
#include "ResStrings.h"

TfrmMain::TfrmMain() : TForm(nullptr) {
  SetName(u"frmMain");
  SetCaption(u"Tappen");
  IconName = u"MAINICON";
  PopupMenu = new TPopupMenu(this);
  PopupMenu->SetName(u"PopupMenu");
  auto item = [this](const char16_t* name, const char16_t* caption) {
    auto* i = new TMenuItem(this);
    i->SetName(name);
    i->SetCaption(caption);
    PopupMenu->Items()->Add(i);
    return i;
  };
  ItemSettings = item(u"ItemSettings", u"Settings");
  ItemActive = item(u"ItemActive", u"(Active)");
  ItemAbout = item(u"ItemAbout", u"About");
  ItemExit = item(u"ItemExit", u"Exit");
}

void TfrmMain::ToggleActive() {
  FActive = !FActive;
  ShowActiveState();
}

void TfrmMain::Translate() {
  LcTranslateComponent(this);
  // The language file has a caption for this item too: "(Active)" in any state.
  ShowActiveState();
  if (OnTranslated) OnTranslated();
}

void TfrmMain::ShowActiveState() { ItemActive->SetCaption(LoadResString(FActive ? &rsActive : &rsPassive)); }
