#pragma once
// System DLLs come from the system folder only. The standard search puts the
// program's folder first, and a program run from Downloads or a USB stick
// would run a DLL planted there under a system DLL's name. What a program
// imports is resolved before its first line runs, so the system DLLs that
// are no KnownDLLs are delay-loaded (system-dlls/*.def): every delay-load of
// a binary that links zx_system_dlls searches System32 only.

// From here on, loads by name in this process search System32 only (not the
// program's folder, nor the current one). First thing in main.
void SearchDllsInSystem32Only();
