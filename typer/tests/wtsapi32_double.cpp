// Test double of wtsapi32.dll for the typer under Wine, whose own library
// cannot report a locked session (it reports no lock state at all). This
// session is the console's, unlocked, except while the file that
// ZXWTS_LOCKED_WHILE names exists: then it is locked. Never shipped.
#include <windows.h>

#include <cstring>

namespace {

// WTS_INFO_CLASS values (wtsapi32.h).
constexpr int kClientProtocolType = 16;
constexpr int kSessionInfoEx = 25;
constexpr DWORD kCurrentSession = static_cast<DWORD>(-1);
// WTSINFOEX_LEVEL1's SessionFlags (its page): Windows 7 and Server 2008 R2
// report each state with the other's value, a defect the page names.
constexpr LONG kStateLock = 0, kStateUnlock = 1;

bool Windows7() {
  OSVERSIONINFOEXW v{};
  v.dwOSVersionInfoSize = sizeof v;
  v.dwMajorVersion = 6;
  v.dwMinorVersion = 2;
  DWORDLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
  mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
  return !VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION, mask);
}

// The head of WTSINFOEXW, level 1: the rest of the record stays zero.
struct InfoEx {
  DWORD Level;
  struct alignas(8) {
    ULONG SessionId;
    INT SessionState;
    LONG SessionFlags;
  } Data;
};
// WTSINFOEXW's full size on 64-bit Windows.
constexpr DWORD kInfoExSize = 232;

bool Locked() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetEnvironmentVariableW(L"ZXWTS_LOCKED_WHILE", path, MAX_PATH);
  return n > 0 && n < MAX_PATH && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

// The buffer is the library's, given back with WTSFreeMemory (its page).
LPWSTR Buffer(const void* data, DWORD size, DWORD bytes) {
  auto* b = static_cast<BYTE*>(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
  if (b) std::memcpy(b, data, size);
  return reinterpret_cast<LPWSTR>(b);
}

}  // namespace

extern "C" {

__declspec(dllexport) BOOL WINAPI WTSRegisterSessionNotification(HWND, DWORD) { return TRUE; }
__declspec(dllexport) BOOL WINAPI WTSUnRegisterSessionNotification(HWND) { return TRUE; }
__declspec(dllexport) void WINAPI WTSFreeMemory(PVOID memory) { HeapFree(GetProcessHeap(), 0, memory); }

__declspec(dllexport) BOOL WINAPI
    WTSQuerySessionInformationW(HANDLE, DWORD session, int infoClass, LPWSTR* buffer, DWORD* bytes) {
  if (!buffer || !bytes || session != kCurrentSession) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (infoClass == kClientProtocolType) {
    const USHORT console = 0;  // WTS_PROTOCOL_TYPE_CONSOLE
    *bytes = sizeof console;
    *buffer = Buffer(&console, sizeof console, sizeof console);
  } else if (infoClass == kSessionInfoEx) {
    InfoEx info{};
    info.Level = 1;
    ProcessIdToSessionId(GetCurrentProcessId(), &info.Data.SessionId);
    info.Data.SessionState = 0;  // WTSActive
    info.Data.SessionFlags = Locked() != Windows7() ? kStateLock : kStateUnlock;
    *bytes = kInfoExSize;
    *buffer = Buffer(&info, sizeof info, kInfoExSize);
  } else {
    SetLastError(ERROR_NOT_SUPPORTED);
    return FALSE;
  }
  if (!*buffer) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

}  // extern "C"
