#!/usr/bin/env python3
"""Prints what the Python layer costs per call over the plain library call,
against the simulated driver (no timed assertions: numbers only).

  - a call with no exchange (HostGetExecutionTime): the layer's own cost;
  - the layer's own work for three commands with the library call stubbed
    out (argument checks, buffers, lock), and a transaction's enter and exit;
    run it once with --package naming another copy of the package (an older
    one) to compare;
  - one exchange (GetReaderId) through the layer, through raw ctypes, and
    from C, each a loop of N calls. The library's exchange sleeps for real
    (it has no zero-time mode outside its unit tests), so the exchange
    figures are wall time dominated by the serial timing;
  - wait_for_card: from a card laid on (the simulated reader's present_while
    file created) to the call's return, over CARDS cards.

Usage: bench_python.py LIBRARY [N] [--package DIR] [--cards CARDS]
(environment: LD_LIBRARY_PATH with the simulated libftd2xx.so, ZXSIM_SCENARIO
naming a scenario with a reader 0)
"""

import ctypes
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_package = sys.argv[sys.argv.index("--package") + 1] if "--package" in sys.argv else os.path.join(HERE, "..", "python")
sys.path.insert(0, _package)
import zxd25  # noqa: E402

C_LOOP = r"""
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include "zxd25.h"
int main(int argc, char** argv) {
  int n = atoi(argv[1]);
  static uint8_t id[512];
  struct timespec a, b;
  if (Enumerate() == 0 || OpenByNum(0) != 0) return 2;
  clock_gettime(CLOCK_MONOTONIC, &a);
  for (int i = 0; i < n; ++i) if (GetReaderId(id) != 0) return 1;
  clock_gettime(CLOCK_MONOTONIC, &b);
  printf("%f\n", ((b.tv_sec - a.tv_sec) * 1e9 + (b.tv_nsec - a.tv_nsec)) / n / 1000.0);
  CloseByNum(0);
  return 0;
}
"""


def per_call_us(fn, n):
    t = time.perf_counter()
    for _ in range(n):
        fn()
    return (time.perf_counter() - t) / n * 1e6


def median(xs):
    return sorted(xs)[len(xs) // 2]


def layer_work(reader, rounds):
    """The layer's own cost per command: the library call replaced by a stub."""
    real = zxd25._call
    zxd25._call = lambda name, *args: 0
    key = bytes(6)
    calls = {
        "field(2)": lambda: reader.field(2),
        "mfc_read_block(4)": lambda: reader.mfc_read_block(4),
        "mfc_authenticate(4, key)": lambda: reader.mfc_authenticate(4, key, uid=b"\1\2\3\4"),
    }
    if hasattr(reader, "transaction"):
        def tx():
            with reader.transaction():
                pass
        calls["transaction enter+exit"] = tx
    try:
        return {k: median([per_call_us(f, 20000) for _ in range(rounds)]) for k, f in calls.items()}
    finally:
        zxd25._call = real


def wait_latency(folder, cards):
    """Milliseconds from laying a card on to wait_for_card's return."""
    card = os.path.join(folder, "card.on")
    times = []
    with zxd25.Reader(0) as reader:
        for i in range(cards):
            time.sleep(0.013 * (i % 7))  # lay it on at different points of the poll cycle
            open(card, "w").close()
            t = time.perf_counter()
            reader.wait_for_card(timeout=10)
            times.append((time.perf_counter() - t) * 1000)
            os.remove(card)
            reader.wait_for_removal(timeout=10)
    return times


def main():
    args = [a for i, a in enumerate(sys.argv[1:], 1)
            if a not in ("--package", "--cards") and sys.argv[i - 1] not in ("--package", "--cards")]
    library = args[0]
    n = int(args[1]) if len(args) > 1 else 200
    cards = int(sys.argv[sys.argv.index("--cards") + 1]) if "--cards" in sys.argv else 20
    rounds = 7
    root = os.path.normpath(os.path.join(HERE, "..", ".."))
    with tempfile.TemporaryDirectory() as tmp:
        # The scenario's bus behind an extra reader, plugged in, whose card
        # this bench lays on; it is reader 0.
        scenario = os.path.join(tmp, "bus.scn")
        with open(scenario, "w") as out:
            for name in (os.path.join(HERE, "plugged.scn"), os.environ["ZXSIM_SCENARIO"]):
                out.write(open(name).read().replace("@DIR@", tmp))
        open(os.path.join(tmp, "reader.on"), "w").close()
        os.environ["ZXSIM_SCENARIO"] = scenario
        zxd25.load(library)
        raw = zxd25.raw()
        ms = ctypes.c_uint32()
        buf = (ctypes.c_uint8 * 512)()
        cheap = {"raw": [], "layer": []}
        exch = {"C": [], "raw": [], "layer": []}
        src, exe = os.path.join(tmp, "loop.c"), os.path.join(tmp, "loop")
        open(src, "w").write(C_LOOP)
        subprocess.run(["cc", "-O2", "-I", os.path.join(root, "reader"), src, library, "-o", exe], check=True)
        # Rounds take turns, so a busy machine weighs on all three alike; medians.
        for _ in range(rounds):
            exch["C"].append(float(subprocess.run([exe, str(n // rounds)], check=True, env=os.environ,
                                                  stdout=subprocess.PIPE, text=True).stdout))
            with zxd25.Reader(0) as reader:
                cheap["raw"].append(per_call_us(lambda: raw.HostGetExecutionTime(ctypes.byref(ms)), 20000))
                cheap["layer"].append(per_call_us(reader.last_call_ms, 20000))
                exch["raw"].append(per_call_us(lambda: raw.GetReaderId(buf), n // rounds))
                exch["layer"].append(per_call_us(reader.reader_id, n // rounds))
        with zxd25.Reader(0) as reader:
            work = layer_work(reader, rounds)
        waits = wait_latency(tmp, cards) if hasattr(zxd25.Reader, "wait_for_card") else []
    c = {k: median(v) for k, v in cheap.items()}
    x = {k: median(v) for k, v in exch.items()}
    print(f"package {os.path.normpath(_package)}, version {zxd25.__version__}")
    print(f"no exchange (HostGetExecutionTime), median of {rounds} x 20000 calls:")
    print(f"  raw ctypes      {c['raw']:8.2f} us/call")
    print(f"  Python layer    {c['layer']:8.2f} us/call  (overhead {c['layer'] - c['raw']:.2f} us)")
    print(f"the layer's own work, library call stubbed out, median of {rounds} x 20000 calls:")
    for k, v in work.items():
        print(f"  {k:26} {v:8.2f} us")
    print(f"one exchange (GetReaderId), median of {rounds} x {n // rounds} calls:")
    for k in ("C", "raw", "layer"):
        print(f"  {k:14}  {x[k]:8.1f} us/call  ({x[k] - x['C']:+.1f} us against C)")
    if waits:
        w = sorted(waits)
        print(f"wait_for_card, card laid on to return, {len(w)} cards: median {median(w):.1f} ms, "
              f"min {w[0]:.1f} ms, max {w[-1]:.1f} ms")


if __name__ == "__main__":
    main()
