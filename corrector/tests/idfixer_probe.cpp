// A message hook that idfixer_win_test places in IdFixer's window thread, so
// list views are read and selected from inside the program: under 32-bit
// emulation another process's memory is out of reach. The test posts one of
// two registered messages to a list view:
//   "ZxProbeRows"   wParam columns, lParam the test's process id: the rows go
//                   to %TEMP%\zx_probe_<id>.txt, one a line, columns tab-separated;
//                   posted to the status bar, its panels as one row
//   "ZxProbeSelect" wParam a bit mask of rows: exactly those rows selected
//   "ZxProbeNotify" wParam a window of the test: WM_NOTIFY is posted to the
//                   control and its form with headers another program could
//                   hand them (memory given back, a header running into memory
//                   that may not be read, one naming the test's window as sender)

#include <windows.h>
// after windows.h
#include <commctrl.h>

#include <cstddef>
#include <string>

namespace {

// The panels of a status bar, tab-separated.
std::wstring Panels(HWND sbr) {
  std::wstring text;
  const int count = static_cast<int>(SendMessageW(sbr, SB_GETPARTS, 0, 0));
  for (int i = 0; i < count; ++i) {
    wchar_t panel[256] = {};
    if (LOWORD(SendMessageW(sbr, SB_GETTEXTLENGTHW, static_cast<WPARAM>(i), 0)) < 256)
      SendMessageW(sbr, SB_GETTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(panel));
    if (i > 0) text += L'\t';
    text += panel;
  }
  return text + L'\n';
}

// The rows of a list view, one a line, columns tab-separated.
std::wstring ListRows(HWND lv, int columns) {
  std::wstring text;
  const int count = static_cast<int>(SendMessageW(lv, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    for (int c = 0; c < columns; ++c) {
      wchar_t cell[256] = {};
      LVITEMW item{};
      item.iSubItem = c;
      item.cchTextMax = 256;
      item.pszText = cell;
      SendMessageW(lv, LVM_GETITEMTEXTW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&item));
      if (c > 0) text += L'\t';
      text += cell;
    }
    text += L'\n';
  }
  return text;
}

void WriteRows(HWND window, int columns, DWORD id) {
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  const std::wstring text =
      std::wstring(cls) == STATUSCLASSNAMEW ? Panels(window) : ListRows(window, columns);
  wchar_t dir[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, dir);
  const std::wstring path = std::wstring(dir) + L"zx_probe_" + std::to_wstring(id) + L".txt";
  // Written aside and renamed, so the test never reads half a file.
  const std::wstring part = path + L".part";
  HANDLE f =
      CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &written, nullptr);
  CloseHandle(f);
  MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

void SelectRows(HWND lv, unsigned mask) {
  LVITEMW item{};
  item.stateMask = LVIS_SELECTED;
  item.state = 0;
  SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&item));
  item.state = LVIS_SELECTED;
  for (int row = 0; row < 32; ++row)
    if (mask & (1u << row))
      SendMessageW(lv, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(&item));
}

// Notifications whose headers are not the program's own, for a control and
// its form. One header names the control as its sender but runs into memory
// that may not be read. Posted, so the program's own loop dispatches them, as
// it does another program's; the memory stays until the program ends.
void PostStrangeNotifications(HWND control, HWND stranger) {
  static NMHDR fromStranger;
  fromStranger = {stranger, 0, static_cast<UINT>(TCN_SELCHANGE)};
  SYSTEM_INFO si{};
  GetSystemInfo(&si);
  const size_t page = si.dwPageSize;
  static BYTE* mem = static_cast<BYTE*>(VirtualAlloc(nullptr, 2 * page, MEM_RESERVE, PAGE_NOACCESS));
  static void* gone = VirtualAlloc(nullptr, page, MEM_COMMIT, PAGE_READWRITE);
  if (!mem || !gone || !VirtualAlloc(mem, page, MEM_COMMIT, PAGE_READWRITE)) return;
  VirtualFree(gone, 0, MEM_RELEASE);
  auto* across = reinterpret_cast<NMHDR*>(mem + page - offsetof(NMHDR, code));
  across->hwndFrom = control;
  across->idFrom = 0;
  for (HWND to : {control, GetAncestor(control, GA_ROOT)}) {
    for (const void* header : {static_cast<const void*>(gone), static_cast<const void*>(across),
                               static_cast<const void*>(&fromStranger)})
      PostMessageW(to, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(header));
  }
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK ZxProbeHook(int code, WPARAM removed, LPARAM lp) {
  static const UINT rows = RegisterWindowMessageW(L"ZxProbeRows");
  static const UINT select = RegisterWindowMessageW(L"ZxProbeSelect");
  static const UINT notify = RegisterWindowMessageW(L"ZxProbeNotify");
  auto* msg = reinterpret_cast<MSG*>(lp);
  if (code == HC_ACTION && removed == PM_REMOVE &&
      (msg->message == rows || msg->message == select || msg->message == notify)) {
    if (msg->message == rows)
      WriteRows(msg->hwnd, static_cast<int>(msg->wParam), static_cast<DWORD>(msg->lParam));
    else if (msg->message == select)
      SelectRows(msg->hwnd, static_cast<unsigned>(msg->wParam));
    else
      PostStrangeNotifications(msg->hwnd, reinterpret_cast<HWND>(msg->wParam));
    msg->message = WM_NULL;  // handled: the list view never sees it
  }
  return CallNextHookEx(nullptr, code, removed, lp);
}
