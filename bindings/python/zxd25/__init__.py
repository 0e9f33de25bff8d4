"""Python binding of the ZXD25 reader library (ZX-D25 contactless readers).

    import zxd25
    for number, text, serial in zxd25.readers():
        print(number, text, serial)
    with zxd25.Reader(0) as reader:
        reader.field(2)
        print(reader.activate_a3().hex(" "))

Every failing call raises `ZxdError` with the library's result code. The
library serves one reader at a time per process and has no locks; this layer
takes one lock around each call, so threads may share it, and allows one open
`Reader` at a time. The plain functions stay reachable through `raw()`.
"""

from __future__ import annotations

import ctypes
import locale
import os
import sys
import threading
from ctypes import byref, c_uint8, c_uint16, c_uint32
from typing import Any, Dict, List, Literal, NamedTuple, Optional, Union

from . import _native
from ._native import PROTOTYPES, u8_buffer

__version__ = "1.0.0"

__all__ = [
    "ZxdError", "ReaderInfo", "Reader", "readers", "load", "raw", "meaning",
    "encode_value_block", "decode_value_block", "PROTOTYPES",
    "OK", "E_NO_REPLY", "E_ALREADY_OPEN", "E_WRITE_FAILED", "E_NOT_OPEN", "E_NO_READER",
    "E_BAD_REPLY", "E_OUT_OF_RANGE",
]

# Result codes the library raises itself; 1..255 otherwise is the reader's status byte.
OK = 0
E_NO_REPLY = 160
E_ALREADY_OPEN = 162
E_WRITE_FAILED = 165
E_NOT_OPEN = 166
E_NO_READER = 167
E_BAD_REPLY = 168
E_OUT_OF_RANGE = 170

_MEANINGS: Dict[int, str] = {
    E_NO_REPLY: "no reply from the reader in time",
    E_ALREADY_OPEN: "the reader is already open",
    E_WRITE_FAILED: "the request was not written in full",
    E_NOT_OPEN: "the reader is not open, or another program holds it",
    E_NO_READER: "no such reader, or no current reader",
    E_BAD_REPLY: "bad reply from the reader, or an invalid argument",
    E_OUT_OF_RANGE: "an argument is out of range; nothing was sent",
}


def meaning(code: int) -> str:
    """A short meaning of a result code."""
    if code == OK:
        return "success"
    return _MEANINGS.get(code, "status byte of the reader")


class ZxdError(Exception):
    """A library call returned a non-zero result."""

    def __init__(self, code: int, function: str) -> None:
        super().__init__(f"{function}: {code}, {meaning(code)}")
        self.code = code
        self.function = function

    @property
    def is_reader_status(self) -> bool:
        """True when the code is the reader's status byte, not the library's own."""
        return self.code not in _MEANINGS


def _errcheck(result: int, func: Any, args: Any) -> int:
    if result != 0:
        raise ZxdError(result, func.__name__)
    return result


_lock = threading.RLock()
_lib: Optional[_native.Native] = None
_open_reader: Optional["Reader"] = None
_listed = False


def load(path: Optional[Union[str, "os.PathLike[str]"]] = None) -> None:
    """Loads the library: from `path` if given, else this platform's library
    (ZXD25.dll along the PATH on Windows, libzxd25.so.1 on Linux).
    Calling it is optional; the first use loads the default."""
    global _lib, _listed
    with _lock:
        if _open_reader is not None:
            raise RuntimeError("close the open Reader before loading another library")
        _lib = _native.Native(path, _errcheck)
        _listed = False


def _native_lib() -> _native.Native:
    if _lib is None:
        load()
    assert _lib is not None
    return _lib


def raw() -> Any:
    """The plain functions (`raw().MfcReadBlock(4, buf)`), with exact argument
    types, returning their results as ints. Calls through it bypass this
    layer's lock and bookkeeping."""
    return _native_lib().raw


def _call(name: str, *args: Any) -> int:
    with _lock:
        return getattr(_native_lib().checked, name)(*args)


def _decode(text: bytes) -> str:
    encoding = "mbcs" if sys.platform == "win32" else locale.getpreferredencoding(False)
    return text.decode(encoding, errors="replace")


class ReaderInfo(NamedTuple):
    number: int
    text: str  # "ZX-D25 Reader (815-12-0235)"
    serial: str  # "815-12-0235": names a reader across sessions, its number may change


def readers() -> List[ReaderInfo]:
    """Lists the readers on the bus afresh. Numbers are 0..count-1."""
    global _listed
    with _lock:
        if _open_reader is not None:
            # Listing closes every reader the library has open.
            raise RuntimeError("close the open Reader before listing the readers")
        lib = _native_lib()
        count = lib.raw.Enumerate()
        _listed = True
        found = []
        text = ctypes.create_string_buffer(256)
        serial = ctypes.create_string_buffer(48)
        for number in range(count):
            step = lib.raw.GetFirstReader if number == 0 else lib.raw.GetNextReader
            if step(text, len(text)) != 0:
                break
            lib.checked.GetReaderSerialStr(number, serial)
            found.append(ReaderInfo(number, _decode(text.value), _decode(serial.value)))
        return found


IdKind = Literal["em", "hid", "icode", "card_b", "card_b_coded", "bank_asn", "bank_asn_coded",
                 "ardune_smart", "bank_pan", "pan_hash", "pan_full", "cp"]

_ID_READERS: Dict[str, tuple[str, int]] = {
    "em": ("ReadCardEM", 8),
    "hid": ("ReadCardHid", 8),
    "icode": ("ReadCardICode", 8),
    "card_b": ("ReadCardB", 8),
    "card_b_coded": ("ReadCardBCoded", 8),
    "bank_asn": ("ReadBankAsn", 8),
    "bank_asn_coded": ("ReadBankAsnCoded", 8),
    "ardune_smart": ("ReadArduneSmart", 8),
    "bank_pan": ("ReadBankCardPan", 8),
    "pan_hash": ("ReadCardPanHash", 8),
    "pan_full": ("ReadCardPanFull", 18),
    "cp": ("ReadCardCP", 8),
}

KEY_A = 0x0A
KEY_B = 0x0B


def _exact(data: bytes, size: int, what: str) -> bytes:
    data = bytes(data)
    if len(data) != size:
        raise ValueError(f"{what} must be {size} bytes, not {len(data)}")
    return data


class Reader:
    """One open reader; commands go to it. Use it as a context manager:
    `with Reader(0) as r: ...` closes it on the way out."""

    def __init__(self, number: int = 0) -> None:
        global _open_reader
        if not -0x8000 <= number <= 0x7FFF:
            # The library takes the low 16 bits: 65536 would open reader 0.
            raise ValueError("a reader number is a signed 16-bit value")
        with _lock:
            if _open_reader is not None:
                raise RuntimeError("another Reader is open: the library serves one reader at a time")
            if not _listed:
                readers()
            _call("OpenByNum", number)
            self.number = number
            self._open = True
            self._uid = b""
            _open_reader = self

    def close(self) -> None:
        """Closes the reader; a second close does nothing."""
        global _open_reader
        with _lock:
            if not self._open:
                return
            self._open = False
            _open_reader = None
            _call("CloseByNum", self.number)

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def _cmd(self, name: str, *args: Any) -> int:
        if not self._open:
            raise ZxdError(E_NOT_OPEN, name)
        return _call(name, *args)

    # ---- Reader service

    def field(self, mode: int) -> None:
        """RF field: 2 before Type A, I-Code, Type B or bank cards; 0 before EM or HID."""
        self._cmd("RfFieldControl", mode)

    def beep(self, b0: int = 1, b1: int = 1, b2: int = 10) -> None:
        """Beep and blink; the default is one short signal."""
        self._cmd("BeepBlink", b0, b1, b2)

    def reader_id(self) -> bytes:
        """The reader's identification bytes (trailing zeros dropped)."""
        buf = u8_buffer(512)
        self._cmd("GetReaderId", buf)
        return bytes(buf).rstrip(b"\0")

    def last_call_ms(self) -> int:
        """Milliseconds the last library call took."""
        ms = c_uint32()
        self._cmd("HostGetExecutionTime", byref(ms))
        return ms.value

    # ---- ISO 14443-A

    def activate_a3(self, uid: Optional[bytes] = None) -> bytes:
        """Activates a Type A card (ISO 14443-3) and returns its UID (4 or 7
        bytes). With `uid`, asks for that card."""
        uidlen, buf = self._uid_args(uid)
        self._cmd("ActivateCardA3", byref(uidlen), buf, None, None)
        self._uid = bytes(buf[: uidlen.value])
        return self._uid

    def activate_a4(self, option: int = 0, uid: Optional[bytes] = None) -> bytes:
        """Activates a Type A card to ISO 14443-4 for APDUs; returns its UID."""
        uidlen, buf = self._uid_args(uid)
        self._cmd("ActivateCardA4", option, byref(uidlen), buf, *([None] * 7))
        self._uid = bytes(buf[: uidlen.value])
        return self._uid

    @staticmethod
    def _uid_args(uid: Optional[bytes]) -> tuple[c_uint8, Any]:
        if uid is not None and not 1 <= len(uid) <= 7:
            raise ValueError("a UID has 1 to 7 bytes")
        uid = bytes(uid or b"")
        return c_uint8(len(uid)), u8_buffer(7, uid)

    def halt(self) -> None:
        self._cmd("HaltA")

    def exchange(self, data: bytes) -> bytes:
        """Sends bytes to the active card (ISO 14443-3); returns its answer."""
        return self._transceive("Exchange3A", data)

    def apdu(self, data: bytes) -> bytes:
        """Sends an APDU to the card activated with `activate_a4`; returns the
        answer with its status word."""
        return self._transceive("ExchangeApdu", data)

    def _transceive(self, name: str, data: bytes) -> bytes:
        data = bytes(data)
        if not 1 <= len(data) <= 256:
            raise ValueError("1 to 256 bytes go to the card")
        recv, rlen = u8_buffer(510), c_uint16()
        self._cmd(name, u8_buffer(len(data), data), len(data), recv, byref(rlen))
        return bytes(recv[: rlen.value])

    # ---- Card identifiers

    def read_id(self, kind: IdKind) -> bytes:
        """The identifier of a card of one kind ("em", "hid", "icode", ...).
        Switch the field first: field(0) for EM and HID, field(2) otherwise."""
        name, size = _ID_READERS[kind]
        buf, n = u8_buffer(size), c_uint16()
        self._cmd(name, byref(n), buf)
        return bytes(buf[: n.value])

    # ---- Mifare Classic

    def _snr(self, uid: Optional[bytes]) -> Any:
        uid = self._uid if uid is None else bytes(uid)
        if len(uid) not in (4, 7):
            raise ValueError("activate a card first, or give its 4- or 7-byte UID")
        return u8_buffer(4, uid[-4:])  # a 7-byte UID authenticates with bytes 3..6

    def mfc_authenticate(self, block: int, key: bytes, key_b: bool = False,
                         uid: Optional[bytes] = None) -> None:
        """Authenticates the sector of `block` with a 6-byte key (key A, or B
        with key_b) on the card activated last."""
        self._cmd("MfcAuthenticateKey", block, KEY_B if key_b else KEY_A, self._snr(uid),
                  u8_buffer(6, _exact(key, 6, "a key")))

    def mfc_authenticate_stored(self, block: int, keyno: int, key_b: bool = False,
                                uid: Optional[bytes] = None) -> None:
        """Authenticates with key `keyno` of the reader's key memory."""
        self._cmd("MfcAuthentKeyNo", block, KEY_B if key_b else KEY_A, self._snr(uid), keyno, 0)

    def mfc_store_keys(self, first: int, keys: List[bytes]) -> None:
        """Stores 6-byte keys in the reader's key memory from position `first` on."""
        data = b"".join(_exact(k, 6, "a key") for k in keys)
        self._cmd("MfcStoreKeyE2", first, len(keys), u8_buffer(max(len(data), 1), data))

    def mfc_read_block(self, block: int) -> bytes:
        buf = u8_buffer(16)
        self._cmd("MfcReadBlock", block, buf)
        return bytes(buf)

    def mfc_write_block(self, block: int, data: bytes) -> None:
        self._cmd("MfcWriteBlock", block, u8_buffer(16, _exact(data, 16, "a block")))

    def mfc_read_sector(self, sector: int) -> bytes:
        """The data blocks of a sector, its trailer excluded (48 or 240 bytes)."""
        buf, n = u8_buffer(240), c_uint16()
        self._cmd("MfcReadSector", sector, byref(n), buf)
        return bytes(buf[: n.value])

    def mfc_write_sector(self, sector: int, data: bytes) -> None:
        """Writes a sector's data blocks (48 bytes, 240 for sectors 32..39)."""
        size = 240 if 32 <= sector < 40 else 48
        self._cmd("MfcWriteSector", sector, u8_buffer(size, _exact(data, size, "the sector's data")))

    def mfc_read_value(self, block: int) -> int:
        """The value of a value block; ValueError if the block holds none."""
        return decode_value_block(self.mfc_read_block(block))[0]

    def mfc_write_value(self, block: int, value: int, address: Optional[int] = None) -> None:
        """Formats a block as a value block holding `value` (its address byte
        defaults to the block number)."""
        self.mfc_write_block(block, encode_value_block(value, block if address is None else address))


def encode_value_block(value: int, address: int) -> bytes:
    """A Mifare Classic value block: the value, its inverse and the value
    again (signed 32-bit, low byte first), then the address byte, inverted,
    plain, inverted."""
    if not -(2**31) <= value < 2**31:
        raise ValueError("a value block holds a signed 32-bit value")
    v = value.to_bytes(4, "little", signed=True)
    inv = bytes(b ^ 0xFF for b in v)
    a = address & 0xFF
    return v + inv + v + bytes([a, a ^ 0xFF, a, a ^ 0xFF])


def decode_value_block(block: bytes) -> tuple[int, int]:
    """(value, address) of a value block; ValueError if the copies disagree."""
    b = bytes(block)
    if len(b) != 16:
        raise ValueError("a block is 16 bytes")
    v, inv, v2 = b[0:4], b[4:8], b[8:12]
    if v != v2 or any(x ^ y != 0xFF for x, y in zip(v, inv)):
        raise ValueError("not a value block: the value's copies disagree")
    if b[12] != b[14] or b[13] != b[15] or b[12] ^ b[13] != 0xFF:
        raise ValueError("not a value block: the address bytes disagree")
    return int.from_bytes(v, "little", signed=True), b[12]
