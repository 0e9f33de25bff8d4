#!/usr/bin/env python3
"""Sets the creation and last-saved times in a package's summary information
to SOURCE_DATE_EPOCH: msitools writes the clock's, and a release is built to
be the same from the same commit.

Usage: msi-fix-times.py PACKAGE.msi
The times are VT_FILETIME properties (type 0x40, then 8 bytes); those near
the clock's now are rewritten in place, the file keeps its size and layout."""
import os
import struct
import sys
import time

EPOCH_AS_FILETIME = 116444736000000000  # 1601-01-01 to 1970-01-01, in 100 ns


def filetime(seconds):
    return EPOCH_AS_FILETIME + int(seconds) * 10_000_000


def main():
    path = sys.argv[1]
    target = filetime(int(os.environ.get("SOURCE_DATE_EPOCH", "0")))
    now = time.time()
    low, high = filetime(now - 3600), filetime(now + 3600)
    data = bytearray(open(path, "rb").read())
    marker = struct.pack("<I", 0x40)
    found, at = 0, data.find(marker)
    while at >= 0:
        value_at = at + 4
        if value_at + 8 <= len(data):
            (value,) = struct.unpack_from("<Q", data, value_at)
            if low <= value <= high:
                struct.pack_into("<Q", data, value_at, target)
                found += 1
        at = data.find(marker, at + 1)
    if found != 2:
        sys.exit(f"msi-fix-times: {path}: {found} times of today found, not 2 (created, last saved)")
    open(path, "wb").write(data)


if __name__ == "__main__":
    main()
