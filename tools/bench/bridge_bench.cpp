// The library on a real bridge: through the simulated FT232R at a site's
// latency timer of 16 ms (the default) and 32 ms, with the open's tuning
// (event character 0xFE, timer capped at 16 ms) and without it (a driver that
// refuses those calls), beside the ideal double of old that hands every reply
// over whole. Virtual milliseconds, the timer's expiries as the chip runs
// them (every period from the last packet sent).
//
// Each figure stands beside the wire floor: for every exchange the line time
// of its request and of its reply at 115200 8N1, its pacing sleep and its
// first 2 ms reply poll (and for the typer's cycles the 50 ms pause). The
// pacing runs while the request and the reply are on the line, so a figure
// can come in under this floor.
//
// Also: what the drain after a failed receive costs the typer's cycles where
// exchanges fail (a reader that never answers, one whose replies fail their
// check, an unplugged one), beside the same cycles without the drain.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BridgeChip.h"
#include "D2xxSpy.h"
#include "ReaderLibrary.h"
#include "Scenario.h"
#include "SimBus.h"
#include "bench_summary.h"
#include "readthread.h"
#include "readthread_fakes.h"
#include "zxd25.h"

namespace {

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
constexpr double kPauseMs = 50;

class ClockSleeper final : public Sleeper {
 public:
  explicit ClockSleeper(sim::VirtualClock& clock) : clock_(clock) {}
  void Sleep(uint32_t ms) override { clock_.Sleep(ms); }
  uint64_t NowMs() override { return clock_.NowUs() / 1000; }

 private:
  sim::VirtualClock& clock_;
};

struct Setup {
  const char* name;
  const char* chip;
  int latencyMs;
  bool tuning;
};
constexpr Setup kSetups[] = {
    {"ideal double", "ideal", 16, true},     {"16 ms, tuned at open", "ft232r", 16, true},
    {"16 ms, untuned", "ft232r", 16, false}, {"32 ms, tuned at open", "ft232r", 32, true},
    {"32 ms, untuned", "ft232r", 32, false},
};

double Ms(uint64_t us) { return static_cast<double>(us) / 1000.0; }

// One reader (and a card, as given) behind the setup's bridge, the library
// open on it, the driver calls logged.
class Rig {
 public:
  Rig(const Setup& s, const std::string& card) {
    char device[256];
    std::snprintf(device, sizeof device,
                  "[device]\ndescription = ZX-D25 Reader\npid = 0xE3B5\nserial = E3 B5 05 0C 41 11 13 46\n"
                  "chip = %s\nlatency_timer_ms = %d\n",
                  s.chip, s.latencyMs);
    sim::LoadScenarioText(std::string(device) + card, bus_);
    spy_.refuseTuning = !s.tuning;
    InstallReaderLibrary(&lib_);
    ok_ = Enumerate() == 1 && OpenByNum(0) == 0;
  }
  ~Rig() {
    CloseByNum(0);
    InstallReaderLibrary(nullptr);
  }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  bool Ok() const { return ok_; }
  sim::VirtualClock& Clock() { return clock_; }
  sim::SimReader& Reader() { return *bus_.Device(0).Reader(); }
  sim::SimDevice& Device() { return bus_.Device(0); }
  ReaderLibrary& Lib() { return lib_; }
  void Clear() { spy_.Clear(); }

  // The wire floor of the exchanges logged since Clear, in microseconds.
  uint64_t FloorUs() const {
    uint64_t us = 0;
    for (const auto& c : spy_.Calls()) {
      if (c.op == "Write") us += sim::LineUs(c.args[0]) + (c.args[0] / 5 + 10 + 2) * 1000;
      if (c.op == "Read" && c.status == FT_OK) us += sim::LineUs(1);  // one byte a read
    }
    return us;
  }

 private:
  sim::VirtualClock clock_;
  sim::SimBus bus_{clock_};
  sim::D2xxSpy spy_{bus_, clock_};
  ReaderLibrary lib_{spy_, clock_};
  bool ok_ = false;
};

// A figure beside its floor; failures counted.
struct Figure {
  double ms = 0, floorMs = 0, maxMs = 0;
  int failed = 0, runs = 0;
};

std::string Show(const Figure& f) {
  char out[96];
  if (f.failed)
    std::snprintf(out, sizeof out, "%7.1f / %6.1f  (%d of %d failed)", f.ms, f.floorMs, f.failed, f.runs);
  else
    std::snprintf(out, sizeof out, "%7.1f / %6.1f = %.2f", f.ms, f.floorMs, f.ms / f.floorMs);
  return out;
}

Figure ShortExchange(const Setup& s) {
  Rig rig(s, "");
  Figure f;
  for (int i = 0; i < 200; ++i) {
    rig.Clear();
    const uint64_t t0 = rig.Clock().NowUs();
    f.failed += ReaderSoftReset() != 0;
    const double ms = Ms(rig.Clock().NowUs() - t0);
    f.ms += ms;
    f.maxMs = std::max(f.maxMs, ms);
    f.floorMs += Ms(rig.FloorUs());
    rig.Clock().AdvanceUs(7000);  // the next call comes at another phase of the timer
    ++f.runs;
  }
  f.ms /= f.runs;
  f.floorMs /= f.runs;
  return f;
}

// A whole Mifare Classic card: activate, then authenticate and read every sector.
Figure WholeCard(const Setup& s, bool fourK) {
  Rig rig(s, std::string("[card]\ntype = a\nuid = 04 A1 B2 C3\nmifare = ") + (fourK ? "4k" : "1k") + "\n");
  Figure f;
  const uint8_t key[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (int run = 0; run < 20; ++run) {
    rig.Clear();
    const uint64_t t0 = rig.Clock().NowUs();
    bool ok = RfFieldControl(2) == 0;
    uint8_t uidlen = 0, uid[7] = {}, e1 = 0, e2 = 0;
    ok = ok && ActivateCardA3(&uidlen, uid, &e1, &e2) == 0;
    for (uint16_t sector = 0; ok && sector < (fourK ? 40 : 16); ++sector) {
      uint8_t data[240];
      uint16_t len = 0;
      ok = MfcAuthenticateKey(SectorToBlock4k(sector), 0x0A, uid, key) == 0 &&
           MfcReadSector(sector, &len, data) == 0;
    }
    f.failed += !ok;
    f.ms += Ms(rig.Clock().NowUs() - t0);
    f.floorMs += Ms(rig.FloorUs());
    ++f.runs;
    rig.Clock().AdvanceUs(50000);
  }
  f.ms /= f.runs;
  f.floorMs /= f.runs;
  return f;
}

// The typer's polling thread on the rig.
class Typer {
 public:
  explicit Typer(Rig& rig) : rig_(rig), sleeper_(rig.Clock()) {
    ReaderLib = 2;
    poster_.onPost = [this](const PostedMessage& m) {
      if (m.msg == WM_CARDCODE) postedUs_ = rig_.Clock().NowUs();
    };
    thread_ = std::make_unique<TReadCardThread>(zxx12_, SystemZxd25(), poster_, sleeper_);
    for (int i = 0; i < 3; ++i) thread_->RunCycle();
  }
  ~Typer() {
    thread_.reset();
    ReaderLib = 0;
  }
  uint64_t Cycle() {
    rig_.Clear();
    postedUs_ = kNever;
    const uint64_t t0 = rig_.Clock().NowUs();
    thread_->RunCycle();
    TCardMailbox::Card taken;
    while (thread_->Cards.Take(taken)) {
    }
    return rig_.Clock().NowUs() - t0;
  }
  uint64_t PostedUs() const { return postedUs_; }

 private:
  Rig& rig_;
  UnusedZxx12 zxx12_;
  RecordingPoster poster_;
  ClockSleeper sleeper_;
  std::unique_ptr<TReadCardThread> thread_;
  uint64_t postedUs_ = kNever;
};

Figure TyperCycle(Rig& rig, Typer& typer, int n) {
  Figure f;
  for (int i = 0; i < n; ++i) {
    f.ms += Ms(typer.Cycle());
    f.floorMs += Ms(rig.FloorUs()) + kPauseMs;
    ++f.runs;
  }
  f.ms /= n;
  f.floorMs /= n;
  return f;
}

constexpr const char* kCard = "[card]\ntype = a\nuid = 04 A1 B2 C3\n";

void Cycles(const Setup& s, Figure* empty, Figure* card, double* detectMs) {
  {
    Rig rig(s, kCard);
    Typer typer(rig);
    *card = TyperCycle(rig, typer, 50);
  }
  Rig rig(s, std::string(kCard) + "present = 0-1\n");
  Typer typer(rig);
  *empty = TyperCycle(rig, typer, 50);
  // A card laid at a random phase of the cycle, timed to its code posted.
  std::vector<sim::Presence>& presence = rig.Reader().Field().Cards()[0].presence;
  std::mt19937_64 random(20240611);
  std::uniform_int_distribution<uint64_t> phase(0, static_cast<uint64_t>(empty->ms * 1000) - 1);
  double total = 0;
  int n = 0;
  for (int i = 0; i < 300; ++i) {
    const uint64_t lay = rig.Clock().NowUs() + phase(random);
    presence.push_back({lay, kNever});
    for (int k = 0; k < 10 && typer.PostedUs() == kNever; ++k) typer.Cycle();
    if (typer.PostedUs() != kNever) {
      total += Ms(typer.PostedUs() - lay);
      ++n;
    }
    presence.back().toUs = rig.Clock().NowUs();
    typer.Cycle();
    typer.Cycle();
  }
  *detectMs = n ? total / n : 0;
}

void BM_RealBridge(benchmark::State& state) {
  for (auto _ : state) {
    AddSummary("");
    AddSummary(
        "On a real bridge (FT232R model; virtual ms, figure / wire floor = ratio; untuned: a driver "
        "refusing the event character and latency timer calls):");
    AddSummary(
        "setup                  short exchange (max)             empty cycle              card cycle         "
        "  "
        "    detect  | Classic 1K read          Classic 4K read");
    for (const Setup& s : kSetups) {
      Figure empty, card;
      double detect = 0;
      Cycles(s, &empty, &card, &detect);
      const Figure shortX = ShortExchange(s), k1 = WholeCard(s, false), k4 = WholeCard(s, true);
      char line[512], shortMax[64];
      std::snprintf(shortMax, sizeof shortMax, "%s (%4.1f)", Show(shortX).c_str(), shortX.maxMs);
      std::snprintf(line, sizeof line, "%-22s %-32s %-24s %-24s %6.1f  | %-24s %s", s.name, shortMax,
                    Show(empty).c_str(), Show(card).c_str(), detect, Show(k1).c_str(), Show(k4).c_str());
      AddSummary(line);
    }
  }
}

// Failing cycles: the drain's cost where exchanges fail routinely.
void BM_DrainCost(benchmark::State& state) {
  struct Failing {
    const char* what;
    void (*make)(Rig&);
  };
  const Failing cases[] = {
      {"no card (replies with a status)", [](Rig&) {}},
      {"reader never answers", [](Rig& r) { r.Reader().Inject(sim::Fault::NoReply, -1); }},
      {"replies fail their check", [](Rig& r) { r.Reader().Inject(sim::Fault::BadCheck, -1); }},
      {"reader unplugged",
       [](Rig& r) {
         r.Device().Config().plugged = {{0, 1}};
       }},
  };
  for (auto _ : state) {
    AddSummary("");
    AddSummary(
        "Typer cycles where exchanges fail, 16 ms timer (virtual ms), with the drain / without it: the first "
        "failing cycle, and the mean of 20 (the typer gives a silent reader up and looks for it again)");
    for (const Failing& c : cases) {
      Figure first[2], mean[2];
      for (int drain = 0; drain < 2; ++drain) {
        Rig rig(kSetups[1], "");
        rig.Lib().list.drainAfterFailure = drain == 0;
        Typer typer(rig);
        c.make(rig);
        rig.Clock().AdvanceUs(10000);
        first[drain] = TyperCycle(rig, typer, 1);
        mean[drain] = TyperCycle(rig, typer, 20);
      }
      char line[200];
      std::snprintf(line, sizeof line, "  %-34s first %7.1f / %7.1f (+%6.1f)   mean %7.1f / %7.1f (+%6.1f)",
                    c.what, first[0].ms, first[1].ms, first[0].ms - first[1].ms, mean[0].ms, mean[1].ms,
                    mean[0].ms - mean[1].ms);
      AddSummary(line);
    }
  }
}

BENCHMARK(BM_RealBridge)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrainCost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
