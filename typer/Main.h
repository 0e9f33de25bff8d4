#pragma once
// The main window of the card typer: never shown; it owns the tray menu and
// receives the card and tray messages (Main_win.cpp).

#include <functional>

#include "Components.h"

class TReadCardThread;

// Window messages of the typer (WM_CARDCODE: readthread.h).
constexpr unsigned kWmTrayIcon = 0x0401;

class TfrmMain : public TForm {
 public:
  ZX_FORM_CLASS(TfrmMain)
  TfrmMain();

  TPopupMenu* PopupMenu;
  TMenuItem* ItemSettings;
  TMenuItem* ItemActive;
  TMenuItem* ItemAbout;
  TMenuItem* ItemExit;

  // True while card codes are typed; every start is active.
  bool FActive = true;
  TReadCardThread* rt = nullptr;

  // Flips active and passive; the Active item says which one is in force.
  void ToggleActive();
  // Translates the form into the language in force; the Active item then
  // shows the current state in that language.
  void Translate();
  // Runs after each translation: texts shown outside the form (the tray tip)
  // follow the language too.
  std::function<void()> OnTranslated;

 private:
  void ShowActiveState();
};
