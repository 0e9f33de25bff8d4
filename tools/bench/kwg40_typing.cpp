// The card typer's typing under Wine, beside the floor Wine allows. A window
// of ours holds the focus; KWG40.exe (beside the simulated driver, with
// beeping on) types twenty cards into it, and sendinput-floor.exe sends the
// same key events with one SendInput call after each. Each is timed from
// the moment the keys are handed over to the last key message reaching our
// window, through the same clock and message loop.
// A measuring asset of tools/bench-kwg40.sh; never shipped.
//
//   kwg40-typing.exe <dir with KWG40.exe and sim.log> <sendinput-floor.exe>
//
// The typer's hand-over is its WM_CARDCODE, which we cannot see; the driver's
// log shows what follows it at once. With beeping on, the polling thread
// posts the code and goes straight on to the beep request (FB 01 11 ...): no
// sleep lies between them, so that frame is written within a fraction of a
// millisecond of the post. A thread here reads the log as it grows, every
// millisecond, and notes when each line appeared. The card lies on the
// reader while <dir>\card.on exists.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// sendinput-floor.exe's messages.
constexpr UINT kWmFloorSent = WM_APP + 1;
constexpr UINT kWmFloorReady = WM_APP + 2;
constexpr UINT kWmFloorSend = WM_APP + 3;
constexpr int kRuns = 20;

struct KeyMessage {
  int64_t at;
  UINT msg;
  WPARAM vk;
  LPARAM bits;
};

std::vector<KeyMessage> keys;
std::wstring typed;
int64_t floorSentAt = 0;
DWORD floorThread = 0;

int64_t Now() {
  LARGE_INTEGER t;
  QueryPerformanceCounter(&t);
  return t.QuadPart;
}

double Ms(int64_t ticks) {
  static const double perMs = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<double>(f.QuadPart) / 1000.0;
  }();
  return static_cast<double>(ticks) / perMs;
}

LRESULT CALLBACK TargetProc(HWND h, UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
      keys.push_back({Now(), msg, w, l});
      return 0;
    case WM_CHAR:
      typed += static_cast<wchar_t>(w);
      return 0;
    case kWmFloorSent:
      floorSentAt = static_cast<int64_t>(w);
      return 0;
    case kWmFloorReady:
      floorThread = static_cast<DWORD>(w);
      return 0;
  }
  return DefWindowProcW(h, msg, w, l);
}

template <class F>
bool Pump(F done, DWORD timeoutMs) {
  const DWORD start = GetTickCount();
  for (;;) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&m);
      DispatchMessageW(&m);
    }
    if (done()) return true;
    if (GetTickCount() - start > timeoutMs) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
  }
}

// Key messages in, and none for a while: the card is typed.
bool WaitForKeys(size_t atLeast) {
  return Pump([&] { return keys.size() >= atLeast && Ms(Now() - keys.back().at) > 300; }, 10000);
}

// The driver's log, line by line, with the moment each line was seen.
class LogWatch {
 public:
  explicit LogWatch(const std::wstring& path) {
    file_ = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_ALWAYS, 0, nullptr);
    if (file_ == INVALID_HANDLE_VALUE) return;
    SetFilePointer(file_, 0, nullptr, FILE_END);  // earlier runs' lines are not ours
    thread_ = std::thread([this] { Run(); });
  }
  ~LogWatch() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
  }
  bool Ok() const { return file_ != INVALID_HANDLE_VALUE; }
  size_t Count() {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_.size();
  }
  // When the first line from index `from` on that starts with `prefix` was seen; 0 if none was.
  int64_t FirstSeen(size_t from, const std::string& prefix) {
    std::lock_guard<std::mutex> guard(lock_);
    for (size_t i = from; i < lines_.size(); ++i)
      if (lines_[i].text.compare(0, prefix.size(), prefix) == 0) return lines_[i].at;
    return 0;
  }

 private:
  struct Line {
    int64_t at;
    std::string text;
  };
  void Run() {
    std::string partial;
    char buf[4096];
    while (!stop_) {
      DWORD got = 0;
      if (!ReadFile(file_, buf, sizeof buf, &got, nullptr) || got == 0) {
        Sleep(1);
        continue;
      }
      const int64_t at = Now();
      partial.append(buf, got);
      std::lock_guard<std::mutex> guard(lock_);
      for (size_t end; (end = partial.find('\n')) != std::string::npos; partial.erase(0, end + 1))
        lines_.push_back({at, partial.substr(0, end)});
    }
  }
  HANDLE file_ = INVALID_HANDLE_VALUE;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex lock_;
  std::vector<Line> lines_;
};

void Touch(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
}

void Print(const char* what, std::vector<double> ms) {
  if (ms.empty()) {
    std::printf("%s: none\n", what);
    return;
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%s, %zu times: min %.1f, median %.1f, p90 %.1f, max %.1f ms\n", what, ms.size(), ms.front(),
              ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back());
}

double Median(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms.empty() ? 0 : ms[ms.size() / 2];
}

// One card laid on the reader and typed: from the card laid to its code
// posted, and from then to its last key message; false if it was not typed.
bool TypeCard(LogWatch& log, const std::wstring& cardOn, double* detectionMs, double* typingMs) {
  keys.clear();
  typed.clear();
  const size_t mark = log.Count();
  const int64_t laid = Now();
  Touch(cardOn);
  const bool got = WaitForKeys(1);
  DeleteFileW(cardOn.c_str());
  const int64_t posted = log.FirstSeen(mark, "write FB 01 11 ");
  Pump([] { return false; }, 400);  // the card is off the reader for a few cycles
  if (!got || posted == 0) return false;
  *detectionMs = Ms(posted - laid);
  *typingMs = Ms(keys.back().at - posted);
  return true;
}

// sendinput-floor.exe told to send its keys once: from its call to the last key message.
bool SendFloor(size_t keyCount, double* ms) {
  keys.clear();
  floorSentAt = 0;
  PostThreadMessageW(floorThread, kWmFloorSend, 0, 0);
  if (!Pump([] { return floorSentAt != 0; }, 10000) || !WaitForKeys(keyCount)) return false;
  *ms = Ms(keys.back().at - floorSentAt);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kwg40-typing <dir> <sendinput-floor.exe>\n");
    return 2;
  }
  const std::wstring dir = argv[1];
  const std::wstring floorExe = argv[2];
  const std::wstring cardOn = dir + L"\\card.on";
  DeleteFileW(cardOn.c_str());
  WritePrivateProfileStringW(L"KWG_SETTINGS", L"BEEP_ON_CARD", L"1", (dir + L"\\KWG40.set").c_str());
  LogWatch log(dir + L"\\sim.log");
  if (!log.Ok()) {
    std::fprintf(stderr, "cannot read the driver's log\n");
    return 1;
  }

  WNDCLASSW wc{};
  wc.lpfnWndProc = TargetProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
  wc.lpszClassName = L"ZxTypingTarget";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"Typing bench", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40,
                                40, 300, 80, nullptr, nullptr, wc.hInstance, nullptr);
  SetForegroundWindow(window);
  SetFocus(window);

  STARTUPINFOW si{sizeof si};
  PROCESS_INFORMATION pi{};
  std::wstring exe = dir + L"\\KWG40.exe";
  if (!CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, dir.c_str(), &si, &pi)) {
    std::fprintf(stderr, "cannot start KWG40.exe\n");
    return 1;
  }
  HWND main = nullptr;
  if (!Pump([&] { return (main = FindWindowW(L"TfrmMain", L"Tappen")) != nullptr; }, 60000)) {
    std::fprintf(stderr, "KWG40.exe did not start\n");
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  Pump([] { return false; }, 1000);  // the thread is polling by now

  // A first card, not counted, tells the keys; the floor sends the same.
  double detectionMs = 0, ms = 0;
  if (!TypeCard(log, cardOn, &detectionMs, &ms)) {
    std::fprintf(stderr, "the first card was not typed\n");
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  const std::vector<KeyMessage> cardKeys = keys;
  std::printf("each card: %zu key messages, typed \"", keys.size());
  for (wchar_t c : typed) std::printf(c == L'\r' ? "\\r" : c == L'\n' ? "\\n" : "%lc", c);
  std::printf("\"\n");
  wchar_t hex[32];
  swprintf(hex, 32, L"%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(window)));
  std::wstring command = L"\"" + floorExe + L"\" " + hex;
  for (const KeyMessage& k : cardKeys) {
    const bool up = k.msg == WM_KEYUP || k.msg == WM_SYSKEYUP;
    const unsigned flags = (k.bits & (1 << 24) ? KEYEVENTF_EXTENDEDKEY : 0) | (up ? KEYEVENTF_KEYUP : 0);
    swprintf(hex, 32, L" %x:%x:%x", static_cast<unsigned>(k.vk), static_cast<unsigned>((k.bits >> 16) & 0xFF),
             flags);
    command += hex;
  }
  STARTUPINFOW fsi{sizeof fsi};
  PROCESS_INFORMATION fpi{};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &fsi, &fpi)) {
    std::fprintf(stderr, "cannot start sendinput-floor.exe\n");
    TerminateProcess(pi.hProcess, 1);
    return 1;
  }
  Pump([] { return floorThread != 0; }, 30000);
  SendFloor(cardKeys.size(), &ms);  // warm, as the typer is

  // Turn about, so that both meet the same load on the machine.
  std::vector<double> detection, typing, floor;
  for (int i = 0; i < kRuns && floorThread != 0; ++i) {
    double typingMs = 0;
    if (TypeCard(log, cardOn, &detectionMs, &typingMs)) {
      detection.push_back(detectionMs);
      typing.push_back(typingMs);
    }
    if (SendFloor(cardKeys.size(), &ms)) floor.push_back(ms);
  }
  if (floorThread != 0) PostThreadMessageW(floorThread, WM_QUIT, 0, 0);
  PostMessageW(main, WM_CLOSE, 0, 0);
  for (HANDLE h : {fpi.hProcess, pi.hProcess}) {
    if (WaitForSingleObject(h, 30000) != WAIT_OBJECT_0) TerminateProcess(h, 1);
  }
  for (HANDLE h : {fpi.hProcess, fpi.hThread, pi.hProcess, pi.hThread}) CloseHandle(h);

  Print("card laid to its code posted (beep frame in the driver's log)", detection);
  Print("typing: card code posted to its last key message", typing);
  Print("floor: the same keys from a bare program, one SendInput call", floor);
  if (!typing.empty() && !floor.empty())
    std::printf("typing over its floor, medians: %.2f\n", Median(typing) / Median(floor));
  return typing.size() == kRuns && floor.size() == kRuns ? 0 : 1;
}
