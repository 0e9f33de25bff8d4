#include "UserWindow_win.h"

#include <dwmapi.h>

#include <initializer_list>

#include "UserWindow.h"

namespace {

TUserWindowTracker* gTracker = nullptr;

// The taskbar and the notification area, as Windows and Wine name them.
bool IsTaskbar(HWND h) {
  wchar_t cls[64] = {};
  GetClassNameW(GetAncestor(h, GA_ROOT), cls, 64);
  for (const wchar_t* name : {L"Shell_TrayWnd", L"Shell_SecondaryTrayWnd", L"NotifyIconOverflowWindow",
                              L"TopLevelWindowForOverflowXamlIsland", L"__winex11_standalone_tray"}) {
    if (lstrcmpW(cls, name) == 0) return true;
  }
  return false;
}

// Windows without a desktop window manager (or Wine) say nothing: not cloaked.
bool Cloaked(HWND h) {
  DWORD cloaked = 0;
  return SUCCEEDED(DwmGetWindowAttribute(h, DWMWA_CLOAKED, &cloaked, sizeof cloaked)) && cloaked != 0;
}

WindowFacts FactsOf(HWND h) {
  WindowFacts w;
  w.exists = h && IsWindow(h);
  if (!w.exists) return w;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  w.ours = pid == GetCurrentProcessId();
  w.taskbar = IsTaskbar(h);
  w.visible = IsWindowVisible(h);
  w.cloaked = Cloaked(h);
  const auto ex = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_EXSTYLE));
  w.toolWindow = (ex & WS_EX_TOOLWINDOW) != 0;
  w.noActivate = (ex & WS_EX_NOACTIVATE) != 0;
  return w;
}

}  // namespace

TUserWindowTracker::TUserWindowTracker() {
  gTracker = this;
  hook_ = SetWinEventHook(EVENT_SYSTEM_FOREGROUND, EVENT_SYSTEM_FOREGROUND, nullptr, &ForegroundChanged, 0, 0,
                          WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  Note(GetForegroundWindow());
}

TUserWindowTracker::~TUserWindowTracker() {
  if (hook_) UnhookWinEvent(hook_);
  gTracker = nullptr;
}

void CALLBACK TUserWindowTracker::ForegroundChanged(HWINEVENTHOOK, DWORD, HWND h, LONG object, LONG, DWORD,
                                                    DWORD) {
  if (gTracker && object == OBJID_WINDOW) gTracker->Note(h);
}

bool TUserWindowTracker::OursOrTaskbar(HWND h) {
  if (!h || !IsWindow(h) || IsTaskbar(h)) return true;
  DWORD pid = 0;
  GetWindowThreadProcessId(h, &pid);
  return pid == GetCurrentProcessId();
}

void TUserWindowTracker::Note(HWND h) {
  // A flyout, a palette or a window that takes no keys leaves the last good one in place.
  if (TakesKeystrokes(FactsOf(h))) last_ = h;
}

HWND TUserWindowTracker::Last() const {
  // Cloaked since (moved to another desktop): Windows picks instead.
  return CanTakeActivationBack(FactsOf(last_)) ? last_ : nullptr;
}
