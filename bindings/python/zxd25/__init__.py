"""Python binding of the ZXD25 reader library (ZX-D25 contactless readers).

    import zxd25
    for number, text, serial in zxd25.readers():
        print(number, text, serial)
    with zxd25.Reader(0) as reader:
        card = reader.wait_for_card(timeout=10)
        print(card.uid.hex(" "))

Every failing call raises `ZxdError` (or one of its kinds: `NoCardError`,
`AuthenticationError`, `ReaderGoneError`, `ArgumentRefusedError`,
`DriverMissingError`) with the library's result code. The library serves one reader at a time per process
and has no locks: this layer takes one process-wide lock around each call,
and `Reader.transaction()` holds it across several calls. The plain functions
stay reachable through `raw()`.
"""

from __future__ import annotations

import concurrent.futures
import ctypes
import locale
import operator
import os
import sys
import threading
import time
import weakref
from ctypes import byref, c_uint8, c_uint16, c_uint32
from typing import Any, Dict, List, Literal, NamedTuple, Optional, Tuple, Union

from . import _native
from ._native import PROTOTYPES, u8_buffer

try:
    from ._version import __version__  # stamped when the package is built or shipped
except ImportError:  # used from the source tree: the product's version there
    __version__ = _native.source_tree_version()

__all__ = [
    "ZxdError", "NoCardError", "AuthenticationError", "ReaderGoneError", "ArgumentRefusedError",
    "DriverMissingError",
    "ReaderInfo", "Card", "Reader", "readers", "load", "raw", "meaning",
    "encode_value_block", "decode_value_block", "PROTOTYPES",
    "OK", "E_NO_REPLY", "E_ALREADY_OPEN", "E_WRITE_FAILED", "E_NOT_OPEN", "E_NO_READER",
    "E_BAD_REPLY", "E_OUT_OF_RANGE", "KEY_A", "KEY_B",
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

# Meaning, and what to do about it, as the SDK's guide gives them.
_MEANINGS: Dict[int, Tuple[str, str]] = {
    E_NO_REPLY: ("no reply from the reader in time",
                 "repeat the command once; again and again means the reader was unplugged: "
                 "close it and open it again"),
    E_ALREADY_OPEN: ("the reader is already open", "close it, then open it again"),
    E_WRITE_FAILED: ("the request was not written in full",
                     "the USB link is gone or failing: close the reader and open it again"),
    E_NOT_OPEN: ("the reader is not open, or another program holds it",
                 "open it first; when opening, end the other program that holds the reader"),
    E_NO_READER: ("no such reader, or no current reader",
                  "check that the reader is plugged in and the number or serial is right"),
    E_BAD_REPLY: ("bad reply from the reader, or an invalid argument",
                  "check the arguments against zxd25.h; if they are right, it was noise on the line: "
                  "repeat the command"),
    E_OUT_OF_RANGE: ("an argument is out of range; nothing was sent", "fix the call"),
}

# Status bytes of the reader's firmware that say what went wrong with the card.
_STATUS_NO_CARD = 0x02  # no card of that kind answers, or the field is off
_STATUS_NO_ANSWER = 0x03  # the active card gave no answer (it left the field)
_STATUS_AUTH_REFUSED = 0x04  # wrong key, or wrong serial for it
_STATUS_NOT_AUTHENTICATED = 0x05  # access outside the authenticated sector

# Any status byte from these means no card of that kind was read.
_CARD_SEEKERS = frozenset({
    "ActivateCardA3", "ActivateCardA3Ex", "ActivateCardA4", "ActivateCardA4Ex",
    "ReadBankAsn", "ReadBankAsnCoded", "ReadArduneSmart", "ReadCardB", "ReadCardBCoded",
    "ReadCardICode", "ReadBankCardPan", "ReadCardPanHash", "ReadCardEM", "ReadCardHid",
    "ReadCardCP", "ReadCardPanFull"})


def meaning(code: int) -> str:
    """A short meaning of a result code."""
    if code == OK:
        return "success"
    return _MEANINGS[code][0] if code in _MEANINGS else "status byte of the reader"


class ZxdError(Exception):
    """A library call returned a non-zero result: `code`, the `function` that
    returned it, and a message saying what to do. Pickles and copies."""

    def __init__(self, code: int, function: str) -> None:
        # Exception keeps exactly these arguments, so pickle and copy rebuild it.
        super().__init__(code, function)
        self.code = code
        self.function = function

    def __str__(self) -> str:
        return f"{self.function}: {self.code}, {meaning(self.code)}: {self._advice()}"

    def _advice(self) -> str:
        if self.code in _MEANINGS:
            return _MEANINGS[self.code][1]
        return "present the card, activate it again, authenticate again with the right key"

    @property
    def is_reader_status(self) -> bool:
        """True when the code is the reader's status byte, not the library's own."""
        return self.code not in _MEANINGS


class NoCardError(ZxdError):
    """No card of the kind asked for answers (none there, or it was taken away)."""

    def _advice(self) -> str:
        return "present the card and activate it again"


class AuthenticationError(ZxdError):
    """The card refused the authentication (wrong key), or the block lies
    outside the sector authenticated last."""

    def _advice(self) -> str:
        return "authenticate the block's sector again with the right key"


class ReaderGoneError(ZxdError):
    """The reader does not answer, the link failed, it is not open or not
    there (160, 165, 166, 167)."""


class ArgumentRefusedError(ZxdError):
    """The library refused an argument or could not use the reply (168, 170)."""


class DriverMissingError(ZxdError):
    """The reader's USB driver library (libftd2xx.so on Linux, ftd2xx.dll on
    Windows) could not be loaded: no reader can be reached, plugged in or not.
    `library` names it, `detail` says what the loader said. Its code is the
    library's 167, which it gives for any reader while the driver is missing."""

    def __init__(self, function: str, library: str, detail: str = "") -> None:
        Exception.__init__(self, function, library, detail)
        self.code = E_NO_READER
        self.function = function
        self.library = library
        self.detail = detail

    def __str__(self) -> str:
        text = f"{self.function}: the USB driver library {self.library} could not be loaded"
        if self.detail:
            text += f" ({self.detail})"
        return f"{text}: {self._advice()}"

    def _advice(self) -> str:
        if self.library.endswith(".dll"):
            return ("install the bridge maker's D2XX driver for Windows; it puts ftd2xx.dll of "
                    "both widths in the system's folders, and ZXD25.dll does not load without it")
        return ("install the bridge maker's D2XX driver for Linux, so that libftd2xx.so is on "
                "the library path (a folder in the ldconfig cache, or on LD_LIBRARY_PATH)")


def _check_driver(function: str) -> None:
    """Raises DriverMissingError when the driver cannot be loaded: the
    library then lists no reader and opens none, as if none were there."""
    problem = _native.driver_problem()
    if problem is not None:
        raise DriverMissingError(function, _native.DRIVER, problem)


def _error(code: int, function: str) -> ZxdError:
    if code in (E_NO_REPLY, E_WRITE_FAILED, E_NOT_OPEN, E_NO_READER):
        return ReaderGoneError(code, function)
    if code in (E_BAD_REPLY, E_OUT_OF_RANGE):
        return ArgumentRefusedError(code, function)
    if code in _MEANINGS:
        return ZxdError(code, function)
    if function in _CARD_SEEKERS or code in (_STATUS_NO_CARD, _STATUS_NO_ANSWER):
        return NoCardError(code, function)
    if code in (_STATUS_AUTH_REFUSED, _STATUS_NOT_AUTHENTICATED):
        return AuthenticationError(code, function)
    return ZxdError(code, function)


def _errcheck(result: int, func: Any, args: Any) -> int:
    if result != 0:
        raise _error(result, func.__name__)
    return result


_lock = threading.RLock()
_lib: Optional[_native.Native] = None
# The open reader, by a token of its own: the module holds no reference to
# the Reader itself, so one that is dropped unclosed can still be collected.
_open_token: Optional[object] = None


def load(path: Optional[Union[str, "os.PathLike[str]"]] = None) -> None:
    """Loads the library: from `path` if given, else the one inside the
    package (a platform wheel carries it), else this platform's library from
    the system (ZXD25.dll of the interpreter's width on Windows, libzxd25.so.1
    on Linux). Calling it is optional; the first use loads the default."""
    with _lock:
        if _open_token is not None:
            raise RuntimeError("close the open Reader before loading another library")
        _load_locked(path)


def _load_locked(path: Optional[Union[str, "os.PathLike[str]"]]) -> None:
    global _lib
    try:
        _lib = _native.Native(path, _errcheck)
    except _native.DriverMissing as e:
        raise DriverMissingError("load", _native.DRIVER, e.args[1]) from None


def _native_lib() -> _native.Native:
    # The first use may be opening a Reader, which has claimed its place by
    # now: loading the default then replaces nothing.
    with _lock:
        if _lib is None:
            _load_locked(None)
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


# ---- Argument checks: the widths and ranges the library takes

def _int(value: Any, name: str, low: int, high: int) -> int:
    v = operator.index(value)  # TypeError for floats and other non-integers
    if not low <= v <= high:
        raise ValueError(f"{name} must be {low}..{high}, not {v}")
    return v


def _u8(value: Any, name: str) -> int:
    return _int(value, name, 0, 0xFF)


def _u16(value: Any, name: str) -> int:
    return _int(value, name, 0, 0xFFFF)


def _exact(data: Any, size: int, what: str) -> bytes:
    data = bytes(data)
    if len(data) != size:
        raise ValueError(f"{what} must be {size} bytes, not {len(data)}")
    return data


def _timeout(timeout: Optional[float]) -> Optional[float]:
    if timeout is None:
        return None
    if not timeout >= 0:
        raise ValueError("timeout must be None or 0 and above")
    return time.monotonic() + timeout


class ReaderInfo(NamedTuple):
    number: int
    text: str  # "ZX-D25 Reader (815-12-0235)"
    serial: str  # "815-12-0235": names a reader across sessions, its number may change


class Card(NamedTuple):
    """A Type A card as an activation answered: its UID (4 or 7 bytes) and the
    further bytes of the activation's reply, as the reader gives them (two
    after `activate_a3`, seven after `activate_a4`)."""
    uid: bytes
    ext: bytes


def _list_locked(lib: _native.Native) -> List[ReaderInfo]:
    count = lib.raw.Enumerate()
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


def readers() -> List[ReaderInfo]:
    """Lists the readers on the bus afresh. Numbers are 0..count-1. An empty
    list means no reader is plugged in; DriverMissingError means the USB
    driver library is not there to ask."""
    with _lock:
        if _open_token is not None:
            # Listing closes every reader the library has open.
            raise RuntimeError("close the open Reader before listing the readers")
        found = _list_locked(_native_lib())
        if not found:
            _check_driver("Enumerate")
        return found


IdKind = Literal["em", "hid", "icode", "card_b", "card_b_coded", "bank_asn", "bank_asn_coded",
                 "ardune_smart", "bank_pan", "pan_hash", "pan_full", "cp"]

# The export, and the most it writes: the library refuses longer identifiers.
_ID_READERS: Dict[str, Tuple[str, int]] = {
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

# The most reply data the library can copy out: a reply frame fits the
# 512-byte serial buffer, less its start, end and check bytes and the
# record's 4-byte header.
MAX_REPLY_DATA = 512 - 3 - 4

KEY_A = 0x0A
KEY_B = 0x0B

# A card loop's pace: what the readers are made for (50 to 100 ms).
POLL_INTERVAL = 0.05


def _release(token: object, number: int) -> None:
    """Closes the reader of `token` if it is still the open one."""
    global _open_token
    with _lock:
        if _open_token is not token:
            return
        _open_token = None
        if _lib is not None:
            _lib.raw.CloseByNum(number)


class Reader:
    """One open reader; commands go to it. Use it as a context manager:
    `with Reader(0) as r: ...` closes it on the way out. Opening lists the
    readers afresh, so a reader plugged in since the last listing is found;
    `Reader.by_serial("815-12-0235")` opens a reader by its stable name."""

    def __init__(self, number: int = 0) -> None:
        # The library takes the low 16 bits: 65536 would open reader 0.
        number = _int(number, "a reader number", -0x8000, 0x7FFF)
        with _lock:
            self._claim()
            try:
                if not _list_locked(_native_lib()):
                    _check_driver("OpenByNum")
                _call("OpenByNum", number)
            except BaseException:
                self._unclaim()
                raise
            self._opened(number)

    @classmethod
    def by_serial(cls, serial: str) -> "Reader":
        """Opens the reader with this serial number ("815-12-0235"), whatever
        its number is now; ReaderGoneError (167) when none has it."""
        self = cls.__new__(cls)
        with _lock:
            self._claim()
            try:
                listed = _list_locked(_native_lib())
                if not listed:
                    _check_driver("OpenByNum")
                found = [r for r in listed if r.serial == serial]
                if not found:
                    raise ReaderGoneError(E_NO_READER, "OpenByNum")
                _call("OpenByNum", found[0].number)
            except BaseException:
                self._unclaim()
                raise
            self._opened(found[0].number)
        return self

    def _claim(self) -> None:
        global _open_token
        if _open_token is not None:
            raise RuntimeError("another Reader is open: the library serves one reader at a time")
        self._token = object()
        self._open = False
        _open_token = self._token

    def _unclaim(self) -> None:
        global _open_token
        _open_token = None

    def _opened(self, number: int) -> None:
        self.number = number
        self._open = True
        self._uid = b""
        # Closes the reader if this object is collected unclosed.
        self._finalizer = weakref.finalize(self, _release, self._token, number)

    def close(self) -> None:
        """Closes the reader; a second close does nothing."""
        global _open_token
        with _lock:
            if not getattr(self, "_open", False):
                return
            self._open = False
            self._finalizer.detach()
            _open_token = None
            _call("CloseByNum", self.number)

    def __enter__(self) -> "Reader":
        return self

    def __exit__(self, exc_type: Any, exc: Any, tb: Any) -> None:
        if exc_type is None:
            self.close()
            return
        # A failing close must not replace the error that ended the block.
        try:
            self.close()
        except Exception:
            pass

    def transaction(self) -> "_Transaction":
        """Holds the library for this thread across several calls:

            with reader.transaction():
                reader.mfc_authenticate(8, key)
                data = reader.mfc_read_block(8)

        No other thread's call comes between them. Keep it short: every
        other thread's calls wait."""
        return _Transaction(self)

    def _check_open(self, name: str) -> None:
        if not self._open:
            raise ReaderGoneError(E_NOT_OPEN, name)

    def _cmd(self, name: str, *args: Any) -> int:
        with _lock:
            self._check_open(name)
            return _call(name, *args)

    # ---- Reader service

    def field(self, mode: int) -> None:
        """RF field: 2 before Type A, I-Code, Type B or bank cards; 0 before EM or HID."""
        self._cmd("RfFieldControl", _int(mode, "the field mode", 0, 2))

    def beep(self, b0: int = 1, b1: int = 1, b2: int = 10) -> None:
        """Beep and blink; the default is one short signal."""
        self._cmd("BeepBlink", _u8(b0, "b0"), _u8(b1, "b1"), _u8(b2, "b2"))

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

    def activate_a3(self, uid: Optional[bytes] = None) -> Card:
        """Activates a Type A card (ISO 14443-3): its UID (4 or 7 bytes) and
        the reply's two further bytes. With `uid`, asks for that card."""
        uidlen, buf = self._uid_args(uid)
        ext = [c_uint8() for _ in range(2)]
        with _lock:
            self._uid = b""  # a failed activation leaves no card behind
            self._cmd("ActivateCardA3", byref(uidlen), buf, *(byref(e) for e in ext))
            self._uid = bytes(buf[: uidlen.value])
        return Card(self._uid, bytes(e.value for e in ext))

    def activate_a4(self, option: int = 0, uid: Optional[bytes] = None) -> Card:
        """Activates a Type A card to ISO 14443-4 for APDUs: its UID and the
        reply's seven further bytes."""
        option = _u8(option, "option")
        uidlen, buf = self._uid_args(uid)
        ext = [c_uint8() for _ in range(7)]
        with _lock:
            self._uid = b""
            self._cmd("ActivateCardA4", option, byref(uidlen), buf, *(byref(e) for e in ext))
            self._uid = bytes(buf[: uidlen.value])
        return Card(self._uid, bytes(e.value for e in ext))

    @staticmethod
    def _uid_args(uid: Optional[bytes]) -> Tuple[c_uint8, Any]:
        if uid is not None and not 1 <= len(uid) <= 7:
            raise ValueError("a UID has 1 to 7 bytes")
        uid = bytes(uid or b"")
        return c_uint8(len(uid)), u8_buffer(7, uid)

    def halt(self) -> None:
        self._cmd("HaltA")

    def wait_for_card(self, timeout: Optional[float] = None,
                      cancel: Optional[threading.Event] = None) -> Card:
        """Polls the field every POLL_INTERVAL until a Type A card answers and
        returns it (as `activate_a3`). TimeoutError when `timeout` seconds pass
        first; concurrent.futures.CancelledError when `cancel` is set.
        ReaderGoneError when the reader stops answering."""
        return self._wait(timeout, cancel, want_card=True)

    def wait_for_removal(self, timeout: Optional[float] = None,
                         cancel: Optional[threading.Event] = None) -> None:
        """Polls until no Type A card answers any more; TimeoutError and
        CancelledError as for `wait_for_card`."""
        self._wait(timeout, cancel, want_card=False)

    def _wait(self, timeout: Optional[float], cancel: Optional[threading.Event], want_card: bool) -> Any:
        deadline = _timeout(timeout)
        silent = 0
        while True:
            if cancel is not None and cancel.is_set():
                raise concurrent.futures.CancelledError()
            try:
                with self.transaction():  # other threads' calls come between two polls only
                    self.field(2)
                    card = self.activate_a3()
                silent = 0
                if want_card:
                    return card
            except NoCardError:
                silent = 0
                if not want_card:
                    return None
            except ArgumentRefusedError:
                silent = 0  # noise, or a card whose UID the library does not take
            except ReaderGoneError as e:
                # One lost reply is noise; three in a row, the reader is gone.
                silent += 1
                if e.code != E_NO_REPLY or silent >= 3:
                    raise
            pause = POLL_INTERVAL
            if deadline is not None:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise TimeoutError("no card came" if want_card else "the card was not taken away")
                pause = min(pause, left)
            if cancel is not None:
                cancel.wait(pause)
            else:
                time.sleep(pause)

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
        recv, rlen = u8_buffer(MAX_REPLY_DATA), c_uint16()
        self._cmd(name, u8_buffer(len(data), data), len(data), recv, byref(rlen))
        return bytes(recv[: rlen.value])

    # ---- Card identifiers

    def read_id(self, kind: IdKind) -> bytes:
        """The identifier of a card of one kind ("em", "hid", "icode", ...).
        Switch the field first: field(0) for EM and HID, field(2) otherwise."""
        if kind not in _ID_READERS:
            raise ValueError(f"unknown identifier kind {kind!r}: one of {', '.join(_ID_READERS)}")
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
        block = _u16(block, "block")
        key = _exact(key, 6, "a key")
        with _lock:
            self._cmd("MfcAuthenticateKey", block, KEY_B if key_b else KEY_A, self._snr(uid), u8_buffer(6, key))

    def mfc_authenticate_stored(self, block: int, keyno: int, key_b: bool = False,
                                uid: Optional[bytes] = None) -> None:
        """Authenticates with key `keyno` of the reader's key memory."""
        block, keyno = _u16(block, "block"), _u16(keyno, "keyno")
        with _lock:
            self._cmd("MfcAuthentKeyNo", block, KEY_B if key_b else KEY_A, self._snr(uid), keyno, 0)

    def mfc_store_keys(self, first: int, keys: List[bytes]) -> None:
        """Stores 6-byte keys (at most 21) in the reader's key memory from
        position `first` on."""
        first = _u8(first, "first")
        keys = list(keys)
        if len(keys) > 21:
            raise ValueError(f"at most 21 keys go in one call, not {len(keys)}")
        data = b"".join(_exact(k, 6, "a key") for k in keys)
        self._cmd("MfcStoreKeyE2", first, len(keys), u8_buffer(max(len(data), 1), data))

    def mfc_read_block(self, block: int) -> bytes:
        block = _u16(block, "block")
        buf = u8_buffer(16)
        self._cmd("MfcReadBlock", block, buf)
        return bytes(buf)

    def mfc_write_block(self, block: int, data: bytes) -> None:
        block = _u16(block, "block")
        self._cmd("MfcWriteBlock", block, u8_buffer(16, _exact(data, 16, "a block")))

    def mfc_read_sector(self, sector: int) -> bytes:
        """The data blocks of a sector, its trailer excluded (48 or 240 bytes
        on a Mifare Classic card): what the reader's reply held."""
        sector = _int(sector, "sector", 0, 39)
        buf, n = u8_buffer(MAX_REPLY_DATA), c_uint16()
        self._cmd("MfcReadSector", sector, byref(n), buf)
        return bytes(buf[: n.value])

    def mfc_write_sector(self, sector: int, data: bytes) -> None:
        """Writes a sector's data blocks (48 bytes, 240 for sectors 32..39)."""
        sector = _int(sector, "sector", 0, 39)
        size = 240 if sector >= 32 else 48
        self._cmd("MfcWriteSector", sector, u8_buffer(size, _exact(data, size, "the sector's data")))

    def mfc_read_value(self, block: int) -> int:
        """The value of a value block; ValueError if the block holds none."""
        return decode_value_block(self.mfc_read_block(block))[0]

    def mfc_write_value(self, block: int, value: int, address: Optional[int] = None) -> None:
        """Formats a block as a value block holding `value` (its address byte
        defaults to the block number's low byte)."""
        block = _u16(block, "block")
        self.mfc_write_block(block, encode_value_block(value, block & 0xFF if address is None else address))


class _Transaction:
    """The lock held from `with` to the end of its block (a class, not a
    generator: it costs a microsecond, not several)."""

    __slots__ = ("_reader",)

    def __init__(self, reader: Reader) -> None:
        self._reader = reader

    def __enter__(self) -> Reader:
        _lock.acquire()
        try:
            self._reader._check_open("transaction")
        except BaseException:
            _lock.release()
            raise
        return self._reader

    def __exit__(self, *exc: object) -> None:
        _lock.release()


def encode_value_block(value: int, address: int) -> bytes:
    """A Mifare Classic value block: the value, its inverse and the value
    again (signed 32-bit, low byte first), then the address byte, inverted,
    plain, inverted."""
    value = _int(value, "a value block's value", -(2**31), 2**31 - 1)
    a = _u8(address, "the address byte")
    v = value.to_bytes(4, "little", signed=True)
    inv = bytes(b ^ 0xFF for b in v)
    return v + inv + v + bytes([a, a ^ 0xFF, a, a ^ 0xFF])


def decode_value_block(block: bytes) -> Tuple[int, int]:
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
