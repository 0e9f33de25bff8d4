#include "UserWindow_win.h"

#include <initializer_list>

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
  if (OursOrTaskbar(h)) return;
  last_ = h;
}

HWND TUserWindowTracker::Last() const {
  return last_ && IsWindow(last_) && IsWindowVisible(last_) ? last_ : nullptr;
}
