#pragma once
// The Win32 layer of the component model: shows a form and its controls as
// real windows and menus, keeps them in step with the model (a translated text
// shows at once), and feeds what the user does back into the model before it
// fires the model's events (OnClick, OnChange, OnShow, OnClose).
//
// Use:
//   TfrmAbout about;                 // the model, built in code
//   TWinView view(about);            // windows created hidden; OnCreate fires
//   int r = view.ShowModal();        // Enter: default button, Esc: cancel button
//
// Coordinates in the model are at 96 DPI and scaled to the display. Control
// kinds are served by small classes registered in FormControls_win.h; add a
// kind there, not here.

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Components.h"
#include "MenuCommands.h"

struct TControlKind;

namespace forms {
// A system metric at a DPI where Windows has the call (Windows 10 1607 on);
// before that, or with no DPI, the system's.
int MetricAtDpi(int metric, UINT dpi);
// An icon of the program's resources at one size (square), for this caller
// alone: each size is loaded on its own, since a shared (cached) load returns
// the first size loaded of a name whatever size is asked. comctl32 takes the
// image of that size or scales a larger one down.
HICON IconOfSize(const wchar_t* name, int size);
}  // namespace forms

class TWinView {
 public:
  // Creates the window of the form (window class = the form's class name) and
  // of every control it owns, hidden, and the menus of its menu components;
  // then fires the form's OnCreate. A form with an owner view stays above it.
  explicit TWinView(TForm& form, TWinView* owner = nullptr);
  ~TWinView();
  TWinView(const TWinView&) = delete;
  TWinView& operator=(const TWinView&) = delete;

  TForm& Form() const { return form_; }
  HWND Handle(const TComponent* c) const;  // none for components without a window
  // The component a window of this view belongs to (a radio button: its group).
  TComponent* ComponentOf(HWND h) const;
  HMENU Menu(const TMenu* m) const;
  // Command identifier of a menu item: items are numbered from 100 in the
  // order of their menus and positions.
  UINT CommandId(const TMenuItem* item) const;
  // Hint shown for a control, as its tooltip holds it.
  std::u16string ToolTip(const TComponent* c) const;
  // The view showing a window of ours, found from the form's handle.
  static TWinView* FromHandle(HWND form);
  // The display's DPI, read by each view as it is made (tests put in another).
  static int (*ScreenDpi)();

  // Modeless show and hide; OnShow fires before the form appears.
  void Show();
  void Hide();
  // Runs the form as a modal dialog until its ModalResult is set, the form is
  // closed (mrCancel) or the program is told to quit (mrCancel; the quit is
  // passed on). The dialog itself is enabled; the other shown windows of the
  // thread are disabled meanwhile and enabled again afterwards.
  int ShowModal();
  bool Modal() const { return modal_; }
  // The window that gets the activation back when the modal dialog closes;
  // none: Windows picks one. Unset: the window that was active before, if it
  // is still shown.
  std::function<HWND()> ReturnTo;

  // Opens a popup menu at screen coordinates in pixels and runs the chosen
  // item's OnClick before it returns, so the caller knows the command is
  // done (a dialog it opened has closed again). Returns the chosen item, or
  // none when the menu was dismissed.
  TMenuItem* Popup(TPopupMenu& menu, int x, int y);

  // Handler of one window message of the form (custom messages such as
  // WM_APP + n); runs before the layer's own handling.
  using MessageHandler = std::function<LRESULT(WPARAM, LPARAM)>;
  void OnMessage(UINT msg, MessageHandler handler);

  // ---- For control kinds (FormControls_win.h).

  // 96-DPI units to pixels on this display.
  int Scale(int units) const;
  // Font of a control (shared per name, size and style).
  HFONT FontOf(TControl& c);
  // Binds an extra window (a radio button of a group) to a component: its
  // notifications reach the component's kind. Unbind before destroying it.
  void Bind(HWND h, TComponent* c);
  void Unbind(HWND h);
  // A window whose children's notifications go up to the form (group boxes,
  // panels, tab sheets).
  void MakeContainer(HWND h);
  // A button was clicked: its OnClick, then its ModalResult on the form.
  void Clicked(TControl& c);
  HWND TipWindow() const { return tips_; }

 private:
  static LRESULT CALLBACK FormProc(HWND h, UINT msg, WPARAM wp, LPARAM lp);
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
  bool PreTranslate(MSG& msg);
  void Realise(TComponent* c);
  void Place();
  void AddMenuItems(HMENU handle, const TMenu& menu, TMenuItem* parent);
  void Sync(TComponent& c, std::string_view prop);
  void SyncMenuItem(TMenuItem& item);
  void SetTip(TControl& ctl);
  TButton* FindButton(bool wantDefault) const;
  void Listen(TComponent* c);

  TForm& form_;
  TWinView* owner_;
  HWND hwnd_ = nullptr;
  HWND tips_ = nullptr;
  std::vector<HICON> icons_;  // the window's own, destroyed with it
  std::map<const TComponent*, HWND> windows_;
  std::map<HWND, TComponent*> components_;
  std::map<const TComponent*, const TControlKind*> kinds_;
  std::map<const TComponent*, HMENU> menus_;
  std::map<const TMenuItem*, std::pair<HMENU, UINT>> items_;
  TMenuCommands commands_;
  std::map<UINT, MessageHandler> handlers_;
  std::map<std::tuple<std::u16string, int, int>, HFONT> fonts_;
  bool modal_ = false;
  int dpi_ = 96;
  HWND focus_ = nullptr;  // the control that had the focus when the form was deactivated
};

// ---- The program around the forms.

// Runs the message loop of the main thread until WM_QUIT; returns its code.
int RunMessageLoop();
// Ends the message loop (and any modal loop) after the current message.
void ApplicationTerminate(int exitCode = 0);
