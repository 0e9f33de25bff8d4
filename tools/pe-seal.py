#!/usr/bin/env python3
"""Pads PE files to 8 bytes and writes their header checksum, in place.

Signing does the same before it appends the signature, and removing the
signature leaves the file so: an unsigned file sealed here equals its signed
copy with the signature removed, byte for byte.
Usage: tools/pe-seal.py FILE...
"""
import array
import struct
import sys


def checksum(data: bytes) -> int:
    """The header checksum of data whose checksum field is zero: its 16-bit
    words added with end-around carry, plus its length."""
    words = array.array("H", data + b"\0" * (len(data) % 2))
    if sys.byteorder != "little":
        words.byteswap()
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def seal(path: str) -> None:
    with open(path, "rb") as f:
        data = bytearray(f.read())
    if data[:2] != b"MZ":
        sys.exit(f"pe-seal: {path} is not a PE file")
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe : pe + 4] != b"PE\0\0":
        sys.exit(f"pe-seal: {path} is not a PE file")
    optional = pe + 24
    (magic,) = struct.unpack_from("<H", data, optional)
    security = optional + (128 if magic == 0x10B else 144)
    if struct.unpack_from("<II", data, security) != (0, 0):
        sys.exit(f"pe-seal: {path} is signed already")
    data += b"\0" * (-len(data) % 8)
    field = optional + 64
    struct.pack_into("<I", data, field, 0)
    struct.pack_into("<I", data, field, checksum(bytes(data)))
    with open(path, "r+b") as f:
        f.write(data)


for name in sys.argv[1:]:
    seal(name)
