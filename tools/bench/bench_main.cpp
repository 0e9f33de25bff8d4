// The benchmarks' table, then the summary lines they left, in the order they ran.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_summary.h"

namespace {
std::vector<std::string>& Lines() {
  static std::vector<std::string> lines;
  return lines;
}
}  // namespace

void AddSummary(std::string line) { Lines().push_back(std::move(line)); }

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!Lines().empty()) std::printf("\n");
  for (const std::string& line : Lines()) std::printf("%s\n", line.c_str());
  return 0;
}
