"""The library's 59 functions as ctypes declarations, one line each.

Widths follow zxd25.h exactly: results are unsigned 16-bit, reader numbers
signed 16-bit. The library is cdecl on 32-bit Windows and uses the platform's
one convention elsewhere, so it is loaded with CDLL everywhere (never WinDLL).
"""

from __future__ import annotations

import ctypes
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


HERE = os.path.dirname(os.path.abspath(__file__))

# The reader's USB driver library, which our library loads: on Linux by this
# name when it lists readers, on Windows as an import of ZXD25.dll.
DRIVER = "ftd2xx.dll" if sys.platform == "win32" else "libftd2xx.so"
# The driver's functions our Linux library needs; without one it is not the driver.
DRIVER_ENTRIES = ("FT_ListDevices", "FT_Open", "FT_OpenEx", "FT_Close", "FT_SetBaudRate",
                  "FT_SetDataCharacteristics", "FT_SetFlowControl", "FT_SetTimeouts", "FT_Purge",
                  "FT_Write", "FT_GetQueueStatus", "FT_Read", "FT_EE_Read", "FT_EE_Program")

# The width of each PE machine a Windows Python runs on: x64, ARM64, x86, ARM.
PE_BITS = {0x8664: 64, 0xAA64: 64, 0x14C: 32, 0x1C4: 32}


def bits() -> int:
    return 8 * ctypes.sizeof(ctypes.c_void_p)


def pe_machine(path: str) -> Optional[int]:
    """The machine field of a PE file's header; None if it is no PE file."""
    try:
        with open(path, "rb") as f:
            head = f.read(4096)
    except OSError:
        return None
    if head[:2] != b"MZ" or len(head) < 0x40:
        return None
    pe = int.from_bytes(head[0x3C:0x40], "little")
    if head[pe:pe + 4] != b"PE\0\0":
        return None
    return int.from_bytes(head[pe + 4:pe + 6], "little")


def library_file() -> str:
    """The library file of this platform's name."""
    return "ZXD25.dll" if sys.platform == "win32" else ("libzxd25.dylib" if sys.platform == "darwin"
                                                       else "libzxd25.so.1")


def default_name() -> str:
    """The library to load: the one shipped inside the package (a platform
    wheel), else the system's by its bare name. On Windows a bare name is
    looked for only where ctypes looks (the interpreter's folder, System32,
    the folders of os.add_dll_directory), never along PATH or in the
    current directory, where anyone may have put a file of that name."""
    beside = os.path.join(HERE, library_file())
    if os.path.exists(beside):
        if sys.platform == "win32":
            # Both widths are called ZXD25.dll: a wrong one here says so,
            # rather than falling through to some other one.
            problem = width_problem(beside, "the reader library")
            if problem:
                raise OSError(f"{problem}; it came inside the package: install the zxd25 wheel of this "
                              f"Python's width ({'win_amd64' if bits() == 64 else 'win32'})")
        return beside
    return library_file()


def pe_bits(path: str) -> Optional[int]:
    """32 or 64 for a Windows DLL of a known machine, else None."""
    return PE_BITS.get(pe_machine(path) or -1)


def width_problem(path: str, what: str) -> Optional[str]:
    """What is wrong with the width of the Windows DLL at `path` for this
    Python, or None when it has the interpreter's width."""
    got = pe_bits(path)
    if got == bits():
        return None
    if got is None:
        return f"{what} {path!r} is not a Windows DLL of a known width"
    return f"{what} {path!r} is {got}-bit, but this is a {bits()}-bit Python, which needs the {bits()}-bit one"


def has_folder(name: str) -> bool:
    return os.path.dirname(name) != ""


def search_folders(library: Optional[str] = None) -> list:
    """Where Windows looks for a DLL that ctypes or a DLL loaded by its path
    asks for by name: the loading DLL's own folder, the interpreter's folder
    and System32 (the folders of os.add_dll_directory cannot be listed)."""
    folders = [os.path.dirname(os.path.abspath(library))] if library and has_folder(library) else []
    folders.append(os.path.dirname(os.path.abspath(sys.executable)))
    root = os.environ.get("SystemRoot") or os.environ.get("windir") or "C:\\Windows"
    folders.append(os.path.join(root, "System32"))
    return folders


def met_on_windows(name: str, library: Optional[str] = None) -> Optional[str]:
    """Why a DLL did not load, from the first file of that name the loader
    met whose width is wrong (it skips those), or None."""
    candidates = [name] if has_folder(name) else [os.path.join(d, name) for d in search_folders(library)]
    for path in candidates:
        if os.path.isfile(path):
            problem = width_problem(path, "the file")
            if problem:
                return problem
    return None


def source_tree_version() -> str:
    """project(VERSION) of the top CMakeLists.txt, for the package used in
    place from the source tree (a built or shipped one has _version.py)."""
    import re
    try:
        with open(os.path.join(HERE, "..", "..", "..", "CMakeLists.txt"), encoding="utf-8") as f:
            m = re.search(r"^project\(\s*\S+\s+VERSION\s+([0-9][0-9.]*)", f.read(), re.M)
    except OSError:
        m = None
    return m.group(1) if m else "0+unknown"


def driver_problem(library: Optional[str] = None) -> Optional[str]:
    """Why the USB driver library cannot be used, or None when it can.
    Linux: loaded by name as our library does. Windows: asked only once
    `library` (ZXD25.dll) failed to load; the driver is looked for where
    ZXD25.dll looks for it: beside it when it was loaded by its path, the
    interpreter's folder and System32, never PATH or the current directory."""
    if sys.platform == "win32":
        if library is None:
            return None  # ZXD25.dll loaded, and with it the driver
        beside = os.path.join(os.path.dirname(os.path.abspath(library)), DRIVER) if has_folder(library) else None
        if beside and os.path.isfile(beside) and pe_bits(beside) == bits():
            name = beside
        else:
            name = DRIVER
        try:
            driver = ctypes.CDLL(name)
        except OSError as e:
            return met_on_windows(DRIVER, library) or str(e)
        if not hasattr(driver, DRIVER_ENTRIES[0]):
            return f"the library {name!r} loaded, but it is not the driver: it lacks {DRIVER_ENTRIES[0]}"
        return None
    if not sys.platform.startswith("linux"):
        return None
    try:
        driver = ctypes.CDLL(DRIVER)
    except OSError as e:
        return str(e)
    missing = [name for name in DRIVER_ENTRIES if not hasattr(driver, name)]
    if missing:
        return f"a library of that name was found, but it lacks the driver's {', '.join(missing)}"
    return None


class DriverMissing(Exception):
    """Raised by Native when ZXD25.dll does not load for want of the driver:
    (the library's path, why the driver did not load)."""


def load_hint() -> str:
    """What to check when the library does not load."""
    if sys.platform == "win32":
        # Python 3.8 and later load DLLs from the system's and the
        # interpreter's folders only: not the script's, the current one or PATH.
        return (f"This is a {bits()}-bit Python: it loads only the {bits()}-bit ZXD25.dll "
                f"(the zxd25 wheel for {'win_amd64' if bits() == 64 else 'win32'}, or win{bits()}\\ "
                "of the SDK), and that needs ftd2xx.dll, the reader's USB driver. "
                "Pass the DLL's full path to zxd25.load(), or add its folder with "
                "os.add_dll_directory(); PATH is not searched.")
    return (f"This is a {bits()}-bit Python: it needs the {bits()}-bit libzxd25.so.1 inside the "
            "package (the manylinux wheel), on the library path, or its full path passed to "
            "zxd25.load().")


class Native:
    """The loaded library: `raw.<Name>` returns plain ints, `checked.<Name>`
    raises through `errcheck` on any non-zero result."""

    def __init__(self, path: Optional[Union[str, "os.PathLike[str]"]], errcheck: Callable[..., Any]) -> None:
        self.path = os.fspath(path) if path is not None else default_name()
        if sys.platform == "win32" and has_folder(self.path) and os.path.isfile(self.path):
            problem = width_problem(self.path, "the reader library")
            if problem:
                raise OSError(f"cannot load {problem}. {load_hint()}")
        try:
            self.raw = ctypes.CDLL(self.path)
        except OSError as e:
            # On Windows a ZXD25.dll that is there but does not load most
            # often lacks ftd2xx.dll, which Windows reports as the DLL itself:
            # the driver is asked first.
            if sys.platform == "win32":
                problem = driver_problem(self.path)
                if problem is not None:
                    raise DriverMissing(self.path, problem) from e
                width = met_on_windows(self.path)
                if width:
                    raise OSError(f"cannot load {width}. {load_hint()}") from e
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
