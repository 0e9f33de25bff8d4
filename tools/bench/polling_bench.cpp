// One cycle of the card typer's polling thread against the simulated reader,
// in virtual milliseconds, beside the floor the protocol sets: for each
// exchange its pacing sleep and first 2 ms reply poll, plus the 50 ms pause.
// Timer models: 1 ms; a stock Windows tick of 15.625 ms with the library's
// precise sleeps; the same tick if the exchange never raised the resolution.
#include <benchmark/benchmark.h>

#include <string>

#include "D2xxSpy.h"
#include "ReaderLibrary.h"
#include "Scenario.h"
#include "SimBus.h"
#include "readthread.h"
#include "readthread_fakes.h"

namespace {

class ClockSleeper final : public Sleeper {
 public:
  explicit ClockSleeper(sim::VirtualClock& clock) : clock_(clock) {}
  void Sleep(uint32_t ms) override { clock_.Sleep(ms); }

 private:
  sim::VirtualClock& clock_;
};

constexpr const char* kReader = R"(
[device]
description = ZX-D25 Reader
pid = 0xE3B5
serial = E3 B5 05 0C 41 11 13 46
)";
constexpr const char* kCard = "[card]\ntype = a\nuid = 04 A1 B2 C3\n";

enum class Timer { OneMs, CoarsePrecise, CoarseOnly };
constexpr double kPauseMs = 50;  // the thread's pause after each cycle

void Cycle(benchmark::State& state, bool card, Timer timer) {
  sim::VirtualClock clock;
  sim::SimBus bus{clock};
  sim::D2xxSpy spy{bus, clock};
  ReaderLibrary lib{spy, clock};
  sim::LoadScenarioText(std::string(kReader) + (card ? kCard : ""), bus);
  InstallReaderLibrary(&lib);
  if (timer != Timer::OneMs) clock.SetTimerTickUs(15625, timer == Timer::CoarsePrecise);

  Zxd25Api& zxd25 = SystemZxd25();
  uint8_t text[64];
  if (zxd25.Enumerate() == 0 || zxd25.GetFirstReader(text, sizeof text) != 0 || zxd25.OpenByNum(0) != 0) {
    state.SkipWithError("no simulated reader");
    return;
  }
  ReaderLib = 2;
  UnusedZxx12 zxx12;
  RecordingPoster poster;
  ClockSleeper sleeper{clock};
  TReadCardThread thread(zxx12, zxd25, poster, sleeper);
  thread.RunCycle();  // a card is reported once; measure the cycles after it

  double cycleMs = 0, floorMs = 0;
  for (auto _ : state) {
    spy.Clear();
    const uint64_t start = clock.NowUs();
    thread.RunCycle();
    cycleMs += static_cast<double>(clock.NowUs() - start) / 1000.0;
    double floor = kPauseMs;
    for (const auto& call : spy.Calls())
      if (call.op == "Write") floor += call.args[0] / 5 + 10 + 2;
    floorMs += floor;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cycle_ms"] = cycleMs / n;
  state.counters["floor_ms"] = floorMs / n;
  state.counters["ratio"] = cycleMs / floorMs;
  zxd25.CloseByNum(0);
  ReaderLib = 0;
  InstallReaderLibrary(nullptr);
}

void BM_CycleNoCard_1ms(benchmark::State& s) { Cycle(s, false, Timer::OneMs); }
void BM_CycleNoCard_15ms6(benchmark::State& s) { Cycle(s, false, Timer::CoarsePrecise); }
void BM_CycleNoCard_15ms6_unraised(benchmark::State& s) { Cycle(s, false, Timer::CoarseOnly); }
void BM_CycleCard_1ms(benchmark::State& s) { Cycle(s, true, Timer::OneMs); }
void BM_CycleCard_15ms6(benchmark::State& s) { Cycle(s, true, Timer::CoarsePrecise); }
void BM_CycleCard_15ms6_unraised(benchmark::State& s) { Cycle(s, true, Timer::CoarseOnly); }

BENCHMARK(BM_CycleNoCard_1ms);
BENCHMARK(BM_CycleNoCard_15ms6);
BENCHMARK(BM_CycleNoCard_15ms6_unraised);
BENCHMARK(BM_CycleCard_1ms);
BENCHMARK(BM_CycleCard_15ms6);
BENCHMARK(BM_CycleCard_15ms6_unraised);

}  // namespace
