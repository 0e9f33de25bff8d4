"""The library's 59 functions as ctypes declarations, one line each.

Widths follow zxd25.h exactly: results are unsigned 16-bit, reader numbers
signed 16-bit. The library is cdecl on 32-bit Windows and uses the platform's
one convention elsewhere, so it is loaded with CDLL everywhere (never WinDLL).
"""

from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from ctypes import POINTER, c_char_p, c_int16, c_uint8, c_uint16, c_uint32
from typing import Any, Callable, Dict, Optional, Sequence, Tuple, Union

U8, I16, U16, U32 = c_uint8, c_int16, c_uint16, c_uint32
P8, P16, P32 = POINTER(c_uint8), POINTER(c_uint16), POINTER(c_uint32)


class TEXT(c_char_p):
    """char* the library writes into: 8-bit text in the system's ANSI code
    page. Takes a `ctypes.create_string_buffer`, never `bytes` or `str`, which
    are immutable (the library would write into Python's own objects)."""

    @classmethod
    def from_param(cls, obj: Any) -> Any:
        if isinstance(obj, (bytes, str)):
            raise TypeError("the library writes into this buffer: pass ctypes.create_string_buffer(n), not bytes")
        return c_char_p.from_param(obj)


# name: parameter types, in the header's order. Every result is c_uint16.
PROTOTYPES: Dict[str, Tuple[Any, ...]] = {
    # Reader list and timing
    "Enumerate": (),
    "GetFirstReader": (TEXT, U16),
    "GetNextReader": (TEXT, U16),
    "ReaderOpened": (I16,),
    "GetReaderSerial": (I16, P32),
    "GetReaderSerialStr": (I16, TEXT),
    "OpenByNum": (I16,),
    "CloseByNum": (I16,),
    "HostGetExecutionTime": (P32,),
    "HostTransTmrStart": (),
    "HostTransTmrStop": (P32,),
    "Dummy": (),
    # Reader service
    "ReaderSoftReset": (),
    "TestTranceive": (P16, P8),
    "BeepBlink": (U8, U8, U8),
    "ReadRegister": (U8, P16),
    "WriteRegister": (U8, U8),
    "RfFieldControl": (U8,),
    "GetReaderId": (P8,),
    "InitReaderSeproData": (U8, U8, U8, U8),
    "GetReaderSeproData": (P8, P8, P8, P8),
    # ISO 14443-A
    "ActivateCardA3": (P8, P8, P8, P8),
    "ActivateCardA3Ex": (P8, P8, P8, P8, P8),
    "ActivateCardA4": (U8, P8, P8, P8, P8, P8, P8, P8, P8, P8),
    "ActivateCardA4Ex": (U8, P8, P8, P8, P8, P8, P8, P8, P8, P8, P8),
    "HaltA": (),
    "Exchange3A": (P8, U16, P8, P16),
    "ExchangeApdu": (P8, U16, P8, P16),
    # Mifare Classic
    "BlockToSector4k": (U16,),
    "SectorToBlock4k": (U16,),
    "MfcAuthenticateKey": (U16, U8, P8, P8),
    "MfcAuthentKeyNo": (U16, U8, P8, U16, U16),
    "MfcReadBlock": (U16, P8),
    "MfcWriteBlock": (U16, P8),
    "MfcStoreKeyE2": (U8, U8, P8),
    "MfcReadSector": (U16, P16, P8),
    "MfcWriteSector": (U16, P8),
    # Mifare Plus SL3
    "WritePerso": (U16, P8),
    "CommitPerso": (),
    "MifPlusAuthSl3": (U8, U16, U16),
    "MifPlusAuthSl3Key": (U8, U16, P8),
    "MifPlusReadBlocks": (U8, U8, U8, U16, U8, P8),
    "MifPlusWriteBlocks": (U8, U8, U16, U8, P8),
    "MifPlusReadSector": (U8, U8, U8, U16, P16, P8),
    "MifPlusWriteSector": (U8, U8, U16, P8),
    "MifPlusChangeAesKey": (U8, U16, P8),
    "WriteAesKeyToEe": (U8, U8, P8),
    # Card identifiers
    "ReadBankAsn": (P16, P8),
    "ReadBankAsnCoded": (P16, P8),
    "ReadArduneSmart": (P16, P8),
    "ReadCardB": (P16, P8),
    "ReadCardBCoded": (P16, P8),
    "ReadCardICode": (P16, P8),
    "ReadBankCardPan": (P16, P8),
    "ReadCardPanHash": (P16, P8),
    "ReadCardEM": (P16, P8),
    "ReadCardHid": (P16, P8),
    "ReadCardCP": (P16, P8),
    "ReadCardPanFull": (P16, P8),
}

# These return a count, a state or a number rather than a result code.
NOT_RESULT_CODES = frozenset({"Enumerate", "ReaderOpened", "BlockToSector4k", "SectorToBlock4k"})


def default_name() -> str:
    """The library file of this platform, found on the system's search path."""
    if sys.platform == "win32":
        # A 64-bit interpreter can only load the 64-bit DLL and a 32-bit one
        # the 32-bit DLL; both are called ZXD25.dll. Python loads a bare name
        # only from its own and the system's folders, so look along PATH too.
        return ctypes.util.find_library("ZXD25") or "ZXD25.dll"
    if sys.platform == "darwin":
        return "libzxd25.dylib"
    return "libzxd25.so.1"


def load_hint() -> str:
    """What to check when the library does not load."""
    bits = 8 * ctypes.sizeof(ctypes.c_void_p)
    if sys.platform == "win32":
        # Python 3.8 and later load DLLs from the system's and the
        # interpreter's folders only: not the script's, the current one or PATH.
        return (f"This is a {bits}-bit Python: it loads only the {bits}-bit ZXD25.dll "
                f"(win{bits}\\ of the SDK), and that needs ftd2xx.dll, the reader's USB driver. "
                "Pass the DLL's full path to zxd25.load(), or put its folder on PATH.")
    return (f"This is a {bits}-bit Python: it needs the {bits}-bit libzxd25.so.1 on the library "
            "path (or its full path passed to zxd25.load()).")


class Native:
    """The loaded library: `raw.<Name>` returns plain ints, `checked.<Name>`
    raises through `errcheck` on any non-zero result."""

    def __init__(self, path: Optional[Union[str, "os.PathLike[str]"]], errcheck: Callable[..., Any]) -> None:
        self.path = os.fspath(path) if path is not None else default_name()
        try:
            self.raw = ctypes.CDLL(self.path)
        except OSError as e:
            raise OSError(f"cannot load the reader library {self.path!r}: {e}. {load_hint()}") from e
        self.checked = _Namespace()
        for name, argtypes in PROTOTYPES.items():
            raw = getattr(self.raw, name)
            raw.argtypes, raw.restype = argtypes, c_uint16
            if name in NOT_RESULT_CODES:
                continue
            # Indexing gives a second function object for the same symbol, so
            # the raw one keeps returning plain results.
            fn = self.raw[name]
            fn.argtypes, fn.restype, fn.errcheck = argtypes, c_uint16, errcheck
            setattr(self.checked, name, fn)


class _Namespace:
    pass


def u8_buffer(size: int, data: Sequence[int] | bytes = b"") -> "ctypes.Array[c_uint8]":
    """A caller-owned byte buffer of `size` bytes, starting with `data`."""
    buf = (c_uint8 * size)()
    buf[: len(data)] = data
    return buf
