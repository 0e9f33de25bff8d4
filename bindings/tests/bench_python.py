#!/usr/bin/env python3
"""Prints what the Python layer costs per call over the plain library call,
against the simulated driver (no timed assertions: numbers only).

  - a call with no exchange (HostGetExecutionTime): the layer's own cost;
  - one exchange (GetReaderId) through the layer, through raw ctypes, and
    from C, each a loop of N calls. The library's exchange sleeps for real
    (it has no zero-time mode outside its unit tests), so the exchange
    figures are wall time dominated by the serial timing.

Usage: bench_python.py LIBRARY [N]   (environment: LD_LIBRARY_PATH with the
simulated libftd2xx.so, ZXSIM_SCENARIO naming a scenario with a reader 0)
"""

import ctypes
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "python"))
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


def main():
    library = sys.argv[1]
    n = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    rounds = 7
    root = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
    zxd25.load(library)
    raw = zxd25.raw()
    ms = ctypes.c_uint32()
    buf = (ctypes.c_uint8 * 512)()
    cheap = {"raw": [], "layer": []}
    exch = {"C": [], "raw": [], "layer": []}
    with tempfile.TemporaryDirectory() as tmp:
        src, exe = os.path.join(tmp, "loop.c"), os.path.join(tmp, "loop")
        open(src, "w").write(C_LOOP)
        subprocess.run(["cc", "-O2", "-I", os.path.join(root, "reader"), src, library, "-o", exe], check=True)
        # Rounds take turns, so a busy machine weighs on all three alike; medians.
        for _ in range(rounds):
            exch["C"].append(float(subprocess.run([exe, str(n // rounds)], check=True,
                                                  stdout=subprocess.PIPE, text=True).stdout))
            with zxd25.Reader(0) as reader:
                cheap["raw"].append(per_call_us(lambda: raw.HostGetExecutionTime(ctypes.byref(ms)), 20000))
                cheap["layer"].append(per_call_us(reader.last_call_ms, 20000))
                exch["raw"].append(per_call_us(lambda: raw.GetReaderId(buf), n // rounds))
                exch["layer"].append(per_call_us(reader.reader_id, n // rounds))
    c = {k: median(v) for k, v in cheap.items()}
    x = {k: median(v) for k, v in exch.items()}
    print(f"no exchange (HostGetExecutionTime), median of {rounds} x 20000 calls:")
    print(f"  raw ctypes      {c['raw']:8.2f} us/call")
    print(f"  Python layer    {c['layer']:8.2f} us/call  (overhead {c['layer'] - c['raw']:.2f} us)")
    print(f"one exchange (GetReaderId), median of {rounds} x {n // rounds} calls:")
    for k in ("C", "raw", "layer"):
        print(f"  {k:14}  {x[k]:8.1f} us/call  ({x[k] - x['C']:+.1f} us against C)")


if __name__ == "__main__":
    main()
