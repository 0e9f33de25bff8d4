#pragma once
// The full path of the running program, however long.

#include <string>

std::wstring ProgramPath();
