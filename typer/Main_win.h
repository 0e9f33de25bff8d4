#pragma once
// The running card typer: its three forms, the tray icon, the reader and the
// polling thread, from start to the orderly end on every way out.

#include <windows.h>

#include <memory>

#include "About.h"
#include "Components_win.h"
#include "Main.h"
#include "ReaderSession.h"
#include "SettingsForm.h"
#include "Startup.h"
#include "TrayIcon.h"
#include "UserWindow_win.h"
#include "readthread.h"

// The main window's class: a second copy finds the first by it.
inline constexpr wchar_t kMainWindowClass[] = L"TfrmMain";
// Asks a running typer to show its settings (a second copy's start).
UINT ShowSettingsMessage();
TyperProcess& SystemTyperProcess();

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
  // Tray icon: 1 add, 2 delete, 3 modify. False when the shell refused.
  bool Ic(int n);
  // The tray icon marked, and a balloon: the card just read was not typed.
  void CardNotTyped();
  // The session's state read again (a notification, or one missed).
  void SessionMayHaveChanged();
  // The tray's icons at the current DPI, each loaded at its own size.
  void LoadTrayIcons();
  // The polling thread; none before start, while the session is locked, and after the end.
  TReadCardThread* Thread() const { return session_ ? session_->Thread() : nullptr; }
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
  std::unique_ptr<TReaderSession> session_;
  std::unique_ptr<SettingsWatch> settingsWatch_;
  class Shell final : public TrayShell {
   public:
    explicit Shell(TTyperApp& app) : app_(app) {}
    bool Add() override { return app_.Ic(1); }
    bool Modify() override { return app_.Ic(3); }
    bool Delete() override { return app_.Ic(2); }
    void StartRetryTimer() override;
    void StopRetryTimer() override;

   private:
    TTyperApp& app_;
  } shell_{*this};
  TTrayIcon tray_{shell_};
  std::unique_ptr<SessionRegistrar> registrar_;
  std::unique_ptr<TSessionNotes> sessionNotes_;
  TUserWindowTracker userWindow_;
  HICON icon_ = nullptr, warnIcon_ = nullptr;
  int iconSize_ = 0;
  UINT taskbarCreated_ = 0;
  bool destroyed_ = false;
};
