// The floor Wine allows for typing a card: the key events given, sent from a
// bare program with one SendInput call, as the card typer sends a card's keys.
// A measuring asset of tools/bench-kwg40.sh; never shipped.
//
//   sendinput-floor.exe <window> <vk>:<scan>:<flags> ...   (all hexadecimal)
//
// Warm, as the typer is by its second card: it tells <window> it is ready
// (WM_APP + 2, WPARAM its thread) and sends the events each time it is asked
// (WM_APP + 3 to that thread), answering WM_APP + 1: WPARAM the performance
// counter read just before the call, LPARAM how many events went in. WM_QUIT
// ends it.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: sendinput-floor <window> <vk>:<scan>:<flags> ...\n");
    return 2;
  }
  HWND window = reinterpret_cast<HWND>(std::strtoull(argv[1], nullptr, 16));
  std::vector<INPUT> inputs;
  for (int i = 2; i < argc; ++i) {
    unsigned vk = 0, scan = 0, flags = 0;
    if (std::sscanf(argv[i], "%x:%x:%x", &vk, &scan, &flags) != 3) return 2;
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = static_cast<WORD>(vk);
    in.ki.wScan = static_cast<WORD>(scan);
    in.ki.dwFlags = flags;
    inputs.push_back(in);
  }
  MSG m;
  PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);  // our message queue, before anyone posts to it
  PostMessageW(window, WM_APP + 2, GetCurrentThreadId(), 0);
  while (GetMessageW(&m, nullptr, 0, 0) > 0) {
    if (m.message != WM_APP + 3) continue;
    LARGE_INTEGER t0;
    QueryPerformanceCounter(&t0);
    const UINT sent = SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    PostMessageW(window, WM_APP + 1, static_cast<WPARAM>(t0.QuadPart), static_cast<LPARAM>(sent));
  }
  return 0;
}
