// The card typer's polling thread against the simulated reader, in virtual
// milliseconds. Timer models: 1 ms; a stock Windows tick of 15.625 ms with the
// library's precise sleeps honoured; the same tick with every sleep rounded up
// to it (a program that never raised the resolution, or Windows 11 throttling
// the raised one in a process whose windows are all hidden).
//
// BM_Cycle*: one cycle beside the floor the protocol sets: for each exchange
// its pacing sleep and first 2 ms reply poll, plus the 50 ms pause.
//
// BM_Detect*: a card laid at a uniformly random phase of an empty cycle, 1000
// times, timed to its WM_CARDCODE. The reader looks for a card when the Type A
// request reaches it, R into a cycle, and the code is posted P into the cycle
// that found it; so the cycle predicts a delay spread evenly over
// [P - R, E + P - R) for an empty cycle of E: a card laid after the look waits
// out the rest of that cycle, one laid before it is found in the same cycle.
//
// BM_Win11HiddenTimer: the empty cycle with the process opted out of timer
// throttling (its raised resolution honoured) and without the opt-out.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "D2xxSpy.h"
#include "ReaderLibrary.h"
#include "Scenario.h"
#include "SimBus.h"
#include "bench_summary.h"
#include "readthread.h"
#include "readthread_fakes.h"

namespace {

class ClockSleeper final : public Sleeper {
 public:
  explicit ClockSleeper(sim::VirtualClock& clock) : clock_(clock) {}
  void Sleep(uint32_t ms) override { clock_.Sleep(ms); }
  uint64_t NowMs() override { return clock_.NowUs() / 1000; }

 private:
  sim::VirtualClock& clock_;
};

constexpr const char* kReader = R"(
[device]
description = ZX-D25 Reader
pid = 0xE3B5
serial = E3 B5 05 0C 41 11 13 46
[card]
type = a
uid = 04 A1 B2 C3
)";

enum class Timer { OneMs, CoarsePrecise, CoarseOnly };
constexpr double kPauseMs = 50;  // the thread's pause after each cycle
constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();

// The thread polling a reader with one card, which lies on it while `card`
// (or during the intervals pushed onto Presence() later).
class Rig {
 public:
  Rig(bool card, Timer timer) {
    sim::LoadScenarioText(kReader, bus_);
    if (!card) Presence() = {{kNever, kNever}};
    InstallReaderLibrary(&lib_);
    if (timer != Timer::OneMs) clock_.SetTimerTickUs(15625, timer == Timer::CoarsePrecise);
    uint8_t text[64];
    ok_ =
        zxd25_.Enumerate() != 0 && zxd25_.GetFirstReader(text, sizeof text) == 0 && zxd25_.OpenByNum(0) == 0;
    ReaderLib = 2;
    poster_.onPost = [this](const PostedMessage& m) {
      if (m.msg == WM_CARDCODE) postedUs_ = clock_.NowUs();
    };
    thread_ = std::make_unique<TReadCardThread>(zxx12_, zxd25_, poster_, sleeper_);
    for (int i = 0; i < 3; ++i) thread_->RunCycle();  // a card is reported once: the cycles after it
  }
  ~Rig() {
    thread_.reset();
    zxd25_.CloseByNum(0);
    ReaderLib = 0;
    InstallReaderLibrary(nullptr);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  bool Ok() const { return ok_; }
  std::vector<sim::Presence>& Presence() { return bus_.Device(0).Reader()->Field().Cards()[0].presence; }
  uint64_t NowUs() const { return clock_.NowUs(); }
  const sim::D2xxSpy& Spy() const { return spy_; }

  // One cycle; its length in microseconds.
  uint64_t Cycle() {
    spy_.Clear();
    postedUs_ = kNever;
    const uint64_t start = clock_.NowUs();
    thread_->RunCycle();
    TCardMailbox::Card taken;  // as the window takes each card it is told of
    while (thread_->Cards.Take(taken)) {
    }
    return clock_.NowUs() - start;
  }
  // When the last cycle posted a card code; kNever if it did not.
  uint64_t PostedUs() const { return postedUs_; }

 private:
  sim::VirtualClock clock_;
  sim::SimBus bus_{clock_};
  sim::D2xxSpy spy_{bus_, clock_};
  ReaderLibrary lib_{spy_, clock_};
  Zxd25Api& zxd25_ = SystemZxd25();
  UnusedZxx12 zxx12_;
  RecordingPoster poster_;
  ClockSleeper sleeper_{clock_};
  std::unique_ptr<TReadCardThread> thread_;
  uint64_t postedUs_ = kNever;
  bool ok_ = false;
};

template <class... A>
std::string Format(const char* format, A... args) {
  char line[512];
  std::snprintf(line, sizeof line, format, args...);
  return line;
}

double Ms(uint64_t us) { return static_cast<double>(us) / 1000.0; }

// The mean empty (or held-card) cycle over n cycles, in ms; floorMs gets the
// protocol's floor for the same cycles.
double MeanCycleMs(Rig& rig, int n, double* floorMs = nullptr) {
  uint64_t total = 0;
  double floor = 0;
  for (int i = 0; i < n; ++i) {
    total += rig.Cycle();
    floor += kPauseMs;
    for (const auto& call : rig.Spy().Calls())
      if (call.op == "Write") floor += static_cast<double>(call.args[0] / 5 + 10 + 2);
  }
  if (floorMs) *floorMs = floor / n;
  return Ms(total) / n;
}

void Cycle(benchmark::State& state, bool card, Timer timer) {
  Rig rig(card, timer);
  if (!rig.Ok()) return state.SkipWithError("no simulated reader");
  double cycleMs = 0, floorMs = 0;
  for (auto _ : state) {
    double floor = 0;
    cycleMs += MeanCycleMs(rig, 1, &floor);
    floorMs += floor;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["cycle_ms"] = cycleMs / n;
  state.counters["floor_ms"] = floorMs / n;
  state.counters["ratio"] = cycleMs / floorMs;
}

void Detect(benchmark::State& state, Timer timer, const char* label) {
  Rig rig(false, timer);
  if (!rig.Ok()) return state.SkipWithError("no simulated reader");
  std::vector<sim::Presence>& presence = rig.Presence();
  // Runs cycles until the card laid at layUs is posted; false if it never is.
  uint64_t start = 0, length = 0;  // of the cycle that posted it
  auto untilPosted = [&](uint64_t layUs) {
    presence.push_back({layUs, kNever});
    for (int i = 0; i < 10; ++i) {
      start = rig.NowUs();
      length = rig.Cycle();
      if (rig.PostedUs() != kNever) return true;
    }
    return false;
  };
  // Takes the card away and lets one empty cycle forget it.
  auto takeAway = [&] {
    presence.back().toUs = rig.NowUs();
    rig.Cycle();
  };

  const uint64_t emptyUs = rig.Cycle();
  // The card cycle: a card laid as a cycle starts is found in it.
  if (!untilPosted(rig.NowUs())) return state.SkipWithError("card never posted");
  const uint64_t cardUs = length;
  const uint64_t postUs = rig.PostedUs() - start;
  uint64_t lookUs = 0;  // the request that found the card: the last one written before the post
  for (const auto& call : rig.Spy().Calls())
    if (call.op == "Write" && call.atUs <= rig.PostedUs()) lookUs = call.atUs - start;
  takeAway();

  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<uint64_t> phase(0, emptyUs - 1);
  std::vector<double> ms;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      const uint64_t layUs = rig.NowUs() + phase(random);
      if (!untilPosted(layUs)) return state.SkipWithError("card never posted");
      ms.push_back(Ms(rig.PostedUs() - layUs));
      takeAway();
    }
  }
  std::sort(ms.begin(), ms.end());
  static bool headed = false;
  if (!headed) {
    headed = true;
    AddSummary("Card laid at a random phase of the cycle to its WM_CARDCODE, 1000 cards, virtual ms:");
  }
  const double mean = std::accumulate(ms.begin(), ms.end(), 0.0) / static_cast<double>(ms.size());
  const double predMin = Ms(postUs - lookUs);
  const double predMean = Ms(emptyUs) / 2 + predMin;
  state.counters["mean_ms"] = mean;
  state.counters["predicted_ms"] = predMean;
  state.counters["ratio"] = mean / predMean;
  AddSummary(
      Format("%-24s min %5.1f  median %5.1f  p90 %5.1f  max %5.1f  mean %5.1f | cycle: empty %5.1f, "
             "card %5.1f, found to posted %4.1f: %5.1f..%5.1f mean %5.1f | ratio %.3f",
             label, ms.front(), ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), mean, Ms(emptyUs),
             Ms(cardUs), predMin, predMin, Ms(emptyUs) + predMin, predMean, mean / predMean));
}

// One reader library is installed at a time: one rig after the other.
void BM_Win11HiddenTimer(benchmark::State& state) {
  double optedOutMs = 0, throttledMs = 0;
  for (auto _ : state) {
    for (auto [timer, ms] :
         {std::pair{Timer::CoarsePrecise, &optedOutMs}, {Timer::CoarseOnly, &throttledMs}}) {
      Rig rig(false, timer);
      if (!rig.Ok()) return state.SkipWithError("no simulated reader");
      *ms = MeanCycleMs(rig, 10);
    }
  }
  state.counters["opted_out_ms"] = optedOutMs;
  state.counters["throttled_ms"] = throttledMs;
  state.counters["ratio"] = throttledMs / optedOutMs;
  AddSummary(
      Format("Windows 11, every window hidden, 15.6 ms tick: empty cycle %.1f ms opted out of timer "
             "throttling, %.1f ms "
             "without the opt-out: ratio %.2f",
             optedOutMs, throttledMs, throttledMs / optedOutMs));
}

void BM_CycleNoCard_1ms(benchmark::State& s) { Cycle(s, false, Timer::OneMs); }
void BM_CycleNoCard_15ms6(benchmark::State& s) { Cycle(s, false, Timer::CoarsePrecise); }
void BM_CycleNoCard_15ms6_unraised(benchmark::State& s) { Cycle(s, false, Timer::CoarseOnly); }
void BM_CycleCard_1ms(benchmark::State& s) { Cycle(s, true, Timer::OneMs); }
void BM_CycleCard_15ms6(benchmark::State& s) { Cycle(s, true, Timer::CoarsePrecise); }
void BM_CycleCard_15ms6_unraised(benchmark::State& s) { Cycle(s, true, Timer::CoarseOnly); }
void BM_Detect_1ms(benchmark::State& s) { Detect(s, Timer::OneMs, "1 ms timer:"); }
void BM_Detect_15ms6(benchmark::State& s) { Detect(s, Timer::CoarsePrecise, "15.6 ms tick:"); }
void BM_Detect_15ms6_unraised(benchmark::State& s) {
  Detect(s, Timer::CoarseOnly, "15.6 ms tick, unraised:");
}

BENCHMARK(BM_CycleNoCard_1ms);
BENCHMARK(BM_CycleNoCard_15ms6);
BENCHMARK(BM_CycleNoCard_15ms6_unraised);
BENCHMARK(BM_CycleCard_1ms);
BENCHMARK(BM_CycleCard_15ms6);
BENCHMARK(BM_CycleCard_15ms6_unraised);
BENCHMARK(BM_Detect_1ms)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detect_15ms6)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Detect_15ms6_unraised)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Win11HiddenTimer)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
