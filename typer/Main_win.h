#pragma once
// The running card typer: its three forms, the tray icon, the reader and the
// polling thread, from start to the orderly end on every way out.

#include <windows.h>

#include <memory>

#include "About.h"
#include "Components_win.h"
#include "Main.h"
#include "SettingsForm.h"
#include "UserWindow_win.h"
#include "readthread.h"

class TTyperApp {
 public:
  TTyperApp();
  // The main window's destruction, if nothing did it before.
  ~TTyperApp();
  TTyperApp(const TTyperApp&) = delete;
  TTyperApp& operator=(const TTyperApp&) = delete;

  // The message loop, until Exit or WM_CLOSE to the main window.
  int Run();

 private:
  void MainCreate();
  // sessionEnds: Windows ends the session, so nothing modal may be shown.
  void MainDestroy(bool sessionEnds = false);
  // Tray icon: 1 add, 2 delete, 3 modify.
  void Ic(int n);
  LRESULT TrayNotification(LPARAM lParam);
  LRESULT CardCode(WPARAM wParam);
  void SettingsCommand();
  void ShowAbout();
  // A typer dialog open already: it comes to the front instead of a second
  // modal loop starting over it. True when there was one.
  bool FrontOpenDialog();
  // A typer dialog that is shown.
  bool ShownDialog(HWND h) const;
  // After a tray command: the activation back to where the user was, unless
  // a dialog of ours is in front. before: the foreground at the notification.
  void ReturnActivation(HWND before);

  TfrmMain main_;
  TfrmAbout about_;
  TfrmSettings settings_{&main_, &about_};
  std::unique_ptr<TWinView> mainView_, aboutView_, settingsView_;
  std::unique_ptr<TReadCardThread> rt_;
  TUserWindowTracker userWindow_;
  HICON icon_ = nullptr;
  UINT taskbarCreated_ = 0;
  bool destroyed_ = false;
};
