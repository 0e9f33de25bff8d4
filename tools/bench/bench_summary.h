#pragma once
// Lines a benchmark leaves for the summary printed after the table.

#include <string>

void AddSummary(std::string line);
