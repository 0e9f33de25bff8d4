#include <windows.h>

#include <string>

#include "readthread.h"

namespace {

class PostMessagePoster final : public MessagePoster {
 public:
  bool Post(uintptr_t hwnd, uint32_t msg, uintptr_t wParam, intptr_t lParam) override {
    return PostMessageW(reinterpret_cast<::HWND>(hwnd), msg, wParam, lParam) != 0;
  }
};

class PlatformSleeper final : public Sleeper {
 public:
  void Sleep(uint32_t ms) override { ::Sleep(ms); }
  uint64_t NowMs() override { return GetTickCount64(); }
};

// The integrity level of a process's token: its mandatory label's last RID.
bool IntegrityOf(HANDLE process, uint32_t& level) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return false;
  alignas(TOKEN_MANDATORY_LABEL) BYTE buffer[128];
  DWORD size = 0;
  bool known = false;
  if (GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &size)) {
    PSID sid = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer)->Label.Sid;
    const UCHAR count = sid && IsValidSid(sid) ? *GetSidSubAuthorityCount(sid) : 0;
    if (count > 0) {
      level = *GetSidSubAuthority(sid, count - 1);
      known = true;
    }
  }
  CloseHandle(token);
  return known;
}

// The lock screen and UAC's prompt are desktops of their own: our thread's
// desktop then is not the one taking input, or the input one cannot be opened.
bool InputDesktopIsOurs() {
  HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS);
  if (!input) return false;
  auto name = [](HDESK desk) {
    wchar_t text[256] = {};
    DWORD needed = 0;
    if (!desk || !GetUserObjectInformationW(desk, UOI_NAME, text, sizeof text - sizeof(wchar_t), &needed))
      return std::wstring();
    return std::wstring(text);
  };
  const std::wstring inputName = name(input);
  CloseDesktop(input);
  return !inputName.empty() && inputName == name(GetThreadDesktop(GetCurrentThreadId()));
}

class SystemForegroundProbe final : public ForegroundProbe {
 public:
  KeysVerdict Verdict() override { return JudgeForeground(Facts()); }

 private:
  static ForegroundFacts Facts() {
    ForegroundFacts f;
    BOOL saver = FALSE;
    f.screenSaver = SystemParametersInfoW(SPI_GETSCREENSAVERRUNNING, 0, &saver, 0) && saver;
    f.inputDesktopOurs = InputDesktopIsOurs();
    ::HWND h = GetForegroundWindow();
    f.window = h != nullptr;
    if (!h) return f;
    DWORD pid = 0;
    GetWindowThreadProcessId(h, &pid);
    f.ours = pid == GetCurrentProcessId();
    // Ours unreadable: a user's program runs at medium.
    if (!IntegrityOf(GetCurrentProcess(), f.ownIntegrity)) f.ownIntegrity = SECURITY_MANDATORY_MEDIUM_RID;
    if (HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)) {
      f.integrityKnown = IntegrityOf(process, f.integrity);
      CloseHandle(process);
    }
    return f;
  }
};

}  // namespace

ForegroundProbe& SystemForeground() {
  static SystemForegroundProbe probe;
  return probe;
}

MessagePoster& WindowPoster() {
  static PostMessagePoster poster;
  return poster;
}

Sleeper& SystemSleeper() {
  static PlatformSleeper sleeper;
  return sleeper;
}
