// The card typer at work, for `make demo`: a small window of ours takes the
// keyboard focus, KWG40.exe (started beside this program with the simulated
// reader) types the card laid on the reader into it, and then its settings
// dialog, about box or tray menu is opened for a screenshot.
//
//   kwg40-demo.exe <dir with KWG40.exe> [settings|about|menu|settings-about|about-settings|bench]
//
// settings-about, about-settings: one dialog opened from the tray, then the
// other asked for while it is open (the open one stays in front).
//
// bench: lays the card twenty times and prints the time from the card
// appearing to its last keystroke arriving; with a reader attached while
// <dir>\reader.on exists, also the typer's listings and processor time over
// a minute without a reader, and the time from a reported device change
// (the reader plugged in with a card on it) to the card typed.
//
// The card lies on the reader while <dir>\card.on exists. For the
// screenshot it writes <dir>\ready and waits for <dir>\shot.done.

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr UINT kWmTrayIcon = 0x0401;
constexpr int kItemAbout = 2;  // the tray menu's third item

std::wstring Text(HWND h) {
  wchar_t buf[256] = {};
  GetWindowTextW(h, buf, 256);
  return buf;
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Touch(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
}

template <class F>
bool WaitFor(F done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (done()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: kwg40-demo <dir> [settings|about|menu|settings-about|about-settings|bench]\n");
    return 2;
  }
  const std::wstring dir = argv[1];
  const std::wstring then = argc > 2 ? argv[2] : L"settings";
  DeleteFileW((dir + L"\\card.on").c_str());

  WNDCLASSW wc{};
  wc.lpfnWndProc = DefWindowProcW;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = L"ZxDemoTarget";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"A window of ours with the focus",
                                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 40, 380, 110, nullptr, nullptr,
                                wc.hInstance, nullptr);
  RECT client{};
  GetClientRect(window, &client);
  HWND frame =
      CreateWindowExW(WS_EX_CLIENTEDGE, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_MULTILINE | ES_WANTRETURN, 8,
                      8, client.right - 16, client.bottom - 16, window, nullptr, wc.hInstance, nullptr);
  HFONT font =
      CreateFontW(-20, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, CLEARTYPE_QUALITY, 0, L"Tahoma");
  SendMessageW(frame, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  SetForegroundWindow(window);
  SetFocus(frame);

  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  std::wstring exe = dir + L"\\KWG40.exe";
  if (!CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi)) {
    std::fprintf(stderr, "cannot start KWG40.exe\n");
    return 1;
  }
  HWND main = nullptr;
  if (!WaitFor([&] { return (main = FindWindowW(L"TfrmMain", L"Tappen")) != nullptr; }, 60000)) {
    std::fprintf(stderr, "KWG40.exe did not start\n");
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  WaitFor([] { return false; }, 1000);  // the thread is polling by now
  if (then == L"bench") {
    // Idle: a reader, no card, nothing to do but poll.
    auto cpu = [&] {
      FILETIME c, e, k, u;
      GetProcessTimes(pi.hProcess, &c, &e, &k, &u);
      auto v = [](FILETIME f) {
        return (static_cast<uint64_t>(f.dwHighDateTime) << 32 | f.dwLowDateTime) / 10000.0;
      };
      return v(k) + v(u);  // ms
    };
    const double cpu0 = cpu();
    const DWORD wall0 = GetTickCount();
    WaitFor([] { return false; }, 30000);
    const double idle = 100.0 * (cpu() - cpu0) / static_cast<double>(GetTickCount() - wall0);
    std::printf("idle CPU of KWG40.exe with a reader and no card: %.2f %% of one core (30 s)\n", idle);
    // From the card appearing on the reader to its last keystroke arriving here.
    LARGE_INTEGER freq, t0, t1;
    QueryPerformanceFrequency(&freq);
    std::vector<double> ms;
    for (int i = 0; i < 20; ++i) {
      SetWindowTextW(frame, L"");
      QueryPerformanceCounter(&t0);
      Touch(dir + L"\\card.on");
      const bool got = WaitFor([&] { return Text(frame).size() >= 6; }, 10000);
      QueryPerformanceCounter(&t1);
      DeleteFileW((dir + L"\\card.on").c_str());
      if (got)
        ms.push_back(1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
                     static_cast<double>(freq.QuadPart));
      WaitFor([] { return false; }, 400);  // the card is off the reader for a few cycles
    }
    std::sort(ms.begin(), ms.end());
    if (!ms.empty()) {
      std::printf("card to last keystroke, %zu cards: min %.0f ms, median %.0f ms, max %.0f ms\n", ms.size(),
                  ms.front(), ms[ms.size() / 2], ms.back());
    }
    // With a reader that is attached while <dir>\reader.on exists: unplug it
    // and leave the typer without a reader for a minute (its processor time
    // and its listings of the devices, counted in the driver's log), then
    // plug it back in with a card on it, report the change as Windows does,
    // and time the card's typing from the report.
    const std::wstring plug = dir + L"\\reader.on";
    if (Exists(plug)) {
      auto listings = [&] {
        int n = 0;
        HANDLE f = CreateFileW((dir + L"\\sim.log").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                               nullptr, OPEN_EXISTING, 0, nullptr);
        if (f == INVALID_HANDLE_VALUE) return -1;
        std::string log;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(f, buf, sizeof buf, &got, nullptr) && got > 0) log.append(buf, got);
        CloseHandle(f);
        for (size_t at = 0; (at = log.find("list ", at)) != std::string::npos; ++at)
          n += at == 0 || log[at - 1] == '\n';
        return n;
      };
      auto reportDeviceChange = [&] {
        EnumWindows(
            [](HWND h, LPARAM pid) -> BOOL {
              DWORD owner = 0;
              GetWindowThreadProcessId(h, &owner);
              if (owner == static_cast<DWORD>(pid)) PostMessageW(h, WM_DEVICECHANGE, 0x0007, 0);
              return TRUE;
            },
            static_cast<LPARAM>(pi.dwProcessId));
      };
      DeleteFileW(plug.c_str());
      WaitFor([] { return false; }, 5000);  // lost and let go by now
      const int list0 = listings();
      const double cpu1 = cpu();
      const DWORD wall1 = GetTickCount();
      WaitFor([] { return false; }, 60000);
      const double noReader = 100.0 * (cpu() - cpu1) / static_cast<double>(GetTickCount() - wall1);
      std::printf("no reader for 60 s: %d listings, CPU of KWG40.exe %.2f %% of one core\n",
                  listings() - list0, noReader);
      std::vector<double> found;
      int never = 0;
      for (int i = 0; i < 5; ++i) {
        if (i > 0) {
          DeleteFileW(plug.c_str());
          WaitFor([] { return false; }, 4000);
        }
        SetWindowTextW(frame, L"");
        Touch(dir + L"\\card.on");
        Touch(plug);
        QueryPerformanceCounter(&t0);
        reportDeviceChange();
        const bool got = WaitFor([&] { return Text(frame).size() >= 6; }, 10000);
        QueryPerformanceCounter(&t1);
        if (got) {
          found.push_back(1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
                          static_cast<double>(freq.QuadPart));
        } else {
          ++never;
        }
        DeleteFileW((dir + L"\\card.on").c_str());
        WaitFor([] { return false; }, 400);
      }
      std::sort(found.begin(), found.end());
      if (!found.empty()) {
        std::printf(
            "device change reported (reader plugged in) to first card typed, %zu times: min %.0f ms, median "
            "%.0f ms, max %.0f ms\n",
            found.size(), found.front(), found[found.size() / 2], found.back());
      }
      if (never)
        std::printf("reader plugged in and reported: no card typed within 10 s, %d of 5 times\n", never);
    }
    PostMessageW(main, WM_CLOSE, 0, 0);
    WaitForSingleObject(pi.hProcess, 30000);
    return ms.size() == 20 ? 0 : 1;
  }
  std::printf("KWG40.exe runs in the tray; a card is laid on the reader\n");
  std::fflush(stdout);
  Touch(dir + L"\\card.on");
  const bool typed = WaitFor([&] { return !Text(frame).empty() && Text(frame).back() == L'\n'; }, 30000) ||
                     WaitFor([&] { return !Text(frame).empty(); }, 2000);
  WaitFor([] { return false; }, 500);
  std::wstring got = Text(frame);
  while (!got.empty() && (got.back() == L'\n' || got.back() == L'\r')) got.pop_back();
  std::printf("the focused window received: %ls\n", typed ? got.c_str() : L"(nothing)");
  std::fflush(stdout);

  // About is chosen from the tray menu with the keys, as the user would: the
  // typer takes no menu command from a message.
  auto chooseAbout = [&] {
    PostMessageW(main, kWmTrayIcon, 1, WM_RBUTTONUP);
    HWND menu = nullptr;
    if (!WaitFor([&] { return (menu = FindWindowW(L"#32768", nullptr)) && IsWindowVisible(menu); }, 10000))
      return;
    for (int i = 0; i <= kItemAbout; ++i) PostMessageW(menu, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    WaitFor([&] { return !IsWindowVisible(menu); }, 10000);
  };
  if (then == L"about") {
    chooseAbout();
  } else if (then == L"settings-about" || then == L"about-settings") {
    const bool settingsFirst = then == L"settings-about";
    if (settingsFirst) {
      PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
    } else {
      chooseAbout();
    }
    WaitFor([] { return false; }, 1000);
    if (settingsFirst) {
      chooseAbout();
    } else {
      PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
    }
  } else if (then == L"menu") {
    PostMessageW(main, kWmTrayIcon, 1, WM_RBUTTONUP);
  } else {
    PostMessageW(main, kWmTrayIcon, 1, WM_LBUTTONUP);
  }
  WaitFor([] { return false; }, 1500);
  Touch(dir + L"\\ready");
  WaitFor([&] { return Exists(dir + L"\\shot.done"); }, 30000);

  // Close whatever is open, then end the typer the orderly way.
  if (HWND menu = FindWindowW(L"#32768", nullptr)) PostMessageW(menu, WM_KEYDOWN, VK_ESCAPE, 0);
  for (const wchar_t* cls : {L"TfrmSettings", L"TfrmAbout"}) {
    if (HWND dlg = FindWindowW(cls, nullptr); dlg && IsWindowVisible(dlg)) PostMessageW(dlg, WM_CLOSE, 0, 0);
  }
  WaitFor([] { return false; }, 300);
  PostMessageW(main, WM_CLOSE, 0, 0);
  WaitForSingleObject(pi.hProcess, 30000);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  DeleteFileW((dir + L"\\card.on").c_str());
  return typed ? 0 : 1;
}
