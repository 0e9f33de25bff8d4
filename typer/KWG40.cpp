// The card typer: a tray program that types the number of every card laid on
// the reader into the window that has the keyboard focus.

#include <windows.h>

#include "Main_win.h"
#include "ResStrings.h"
#include "SystemDlls.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
  SearchDllsInSystem32Only();
  HInstance = instance;
  if (!PrepareTyperProcess(SystemTyperProcess())) return 0;
  int code;
  {
    TTyperApp app;
    code = app.Run();
  }
  return code;
}
