"""The Python binding over libzxd25.so and the simulated driver serving
sim/scenarios/demo.scn: two readers, a Mifare Classic 1K card (block 4 holds
00 12 D6 87 behind the transport key, sector 2 behind A0..A5) and a fresh
Mifare Plus card on the first, an EM card on the second."""

import concurrent.futures
import copy
import ctypes
import gc
import pickle
import threading
import time

import pytest

import zxd25

TRANSPORT = bytes.fromhex("FFFFFFFFFFFF")
SECTOR2_KEY = bytes.fromhex("A0A1A2A3A4A5")
AUTH_REFUSED = 4  # the simulated reader's status for a wrong key


@pytest.fixture
def reader0():
    with zxd25.Reader(0) as r:
        r.field(2)
        yield r


def test_lists_the_simulated_readers():
    assert zxd25.readers() == [
        (0, "ZX-D25 Reader (815-12-0235)", "815-12-0235"),
        (1, "ZX-D25 Reader (841-13-2345)", "841-13-2345"),
    ]


def test_reads_a_type_a_uid_and_beeps(reader0):
    card = reader0.activate_a3()
    assert card.uid == bytes.fromhex("04A1B2C3")
    assert card.ext == bytes([0x08, 0x04])  # the reply's SAK and ATQA byte, passed through
    reader0.beep()
    assert reader0.last_call_ms() < 500


def test_asks_for_a_card_by_its_7_byte_uid(reader0):
    plus = bytes.fromhex("045A6B7C8D9EAF")
    assert reader0.activate_a3(plus).uid == plus


def test_mifare_block_with_the_right_key_and_status_with_a_wrong_one(reader0):
    reader0.activate_a3()
    with pytest.raises(zxd25.ZxdError) as wrong:
        reader0.mfc_authenticate(4, SECTOR2_KEY)
    assert wrong.value.code == AUTH_REFUSED
    assert wrong.value.is_reader_status
    assert wrong.value.function == "MfcAuthenticateKey"
    assert "status byte of the reader" in str(wrong.value)

    reader0.mfc_authenticate(4, TRANSPORT)
    assert reader0.mfc_read_block(4)[:4] == bytes.fromhex("0012D687")

    written = bytes(range(0xF0, 0x100))
    reader0.mfc_write_block(5, written)
    assert reader0.mfc_read_block(5) == written


def test_mifare_sector_through_the_readers_key_memory(reader0):
    reader0.activate_a3()
    reader0.mfc_store_keys(1, [SECTOR2_KEY])
    reader0.mfc_authenticate_stored(8, 1)
    data = reader0.mfc_read_sector(2)
    assert len(data) == 48 and data[:16] == b"ZX-D25 demo card"
    with pytest.raises(zxd25.ZxdError) as e:
        # Past the layer's own check, the library's: the kind of a refusal.
        reader0._cmd("MfcReadSector", 40, ctypes.byref(ctypes.c_uint16()), zxd25.u8_buffer(16))
    assert e.value.code == zxd25.E_OUT_OF_RANGE and not e.value.is_reader_status
    assert isinstance(e.value, zxd25.ArgumentRefusedError)


def test_value_block_round_trip(reader0):
    reader0.activate_a3()
    reader0.mfc_authenticate(6, TRANSPORT)
    reader0.mfc_write_value(6, -1234)
    block = reader0.mfc_read_block(6)
    assert block == bytes.fromhex("2EFBFFFF D1040000 2EFBFFFF 06F906F9".replace(" ", ""))
    assert reader0.mfc_read_value(6) == -1234
    reader0.mfc_write_block(6, bytes(16))
    with pytest.raises(ValueError):
        reader0.mfc_read_value(6)


@pytest.mark.parametrize("hex_block,decoded", [
    ("01000000 FEFFFFFF 01000000 04FB04FB", (1, 4)),
    ("FFFFFF7F 00000080 FFFFFF7F 3FC03FC0", (2**31 - 1, 0x3F)),
    ("01000000 FEFFFFFF 02000000 04FB04FB", None),  # the value's copies differ
    ("01000000 FFFFFFFF 01000000 04FB04FB", None),  # the inverse is wrong
    ("01000000 FEFFFFFF 01000000 04FB05FA", None),  # the address copies differ
])
def test_value_block_coding(hex_block, decoded):
    block = bytes.fromhex(hex_block.replace(" ", ""))
    if decoded is None:
        with pytest.raises(ValueError):
            zxd25.decode_value_block(block)
    else:
        assert zxd25.decode_value_block(block) == decoded
        assert zxd25.encode_value_block(*decoded) == block


def test_reads_the_em_identifier_and_reports_no_hid_card():
    with zxd25.Reader(1) as r:
        r.field(0)
        assert r.read_id("em") == bytes.fromhex("0123456789")
        with pytest.raises(zxd25.ZxdError) as e:
            r.read_id("hid")
        assert e.value.is_reader_status


def test_one_reader_at_a_time_and_closed_means_closed():
    r = zxd25.Reader(0)
    try:
        with pytest.raises(RuntimeError):
            zxd25.Reader(1)
        with pytest.raises(RuntimeError):
            zxd25.readers()  # it would close the open reader
    finally:
        r.close()
    r.close()  # a second close does nothing
    with pytest.raises(zxd25.ZxdError) as e:
        r.field(2)
    assert e.value.code == zxd25.E_NOT_OPEN


@pytest.mark.parametrize("number,code", [(5, zxd25.E_NO_READER), (-1, zxd25.E_NO_READER)])
def test_open_errors_carry_the_library_code(number, code):
    with pytest.raises(zxd25.ZxdError) as e:
        zxd25.Reader(number)
    assert e.value.code == code and e.value.function == "OpenByNum"
    with zxd25.Reader(0):  # nothing left half open
        pass


def test_bad_arguments_fail_before_the_library(reader0):
    with pytest.raises(ValueError):
        reader0.mfc_write_block(4, b"short")
    with pytest.raises(ValueError):
        reader0.mfc_authenticate(4, b"\xff" * 5, uid=b"\x01\x02\x03\x04")
    with pytest.raises(ValueError):
        reader0.exchange(b"")
    with pytest.raises(ValueError):
        zxd25.Reader(1 << 16)  # not reader 0 by its low 16 bits


def test_raw_functions_return_plain_results():
    raw = zxd25.raw()
    assert raw.Enumerate() == 2
    assert raw.OpenByNum(9) == zxd25.E_NO_READER  # a result, not an exception
    assert raw.BlockToSector4k(130) == 32 and raw.SectorToBlock4k(33) == 144
    serial = ctypes.c_uint32()
    assert raw.GetReaderSerial(1, ctypes.byref(serial)) == 0 and serial.value == 841132345


def test_threads_share_the_layer_one_call_at_a_time(reader0):
    uid = reader0.activate_a3()
    seen, errors = [], []

    def work():
        try:
            for _ in range(5):
                seen.append(reader0.activate_a3())
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors and [c.uid for c in seen] == [uid.uid] * 15


# ---- Plugging, by serial, card taken away

NEW_SERIAL = "814-19-7654"  # the reader the tests plug in; it comes first
DEMO_SERIAL = "815-12-0235"
NEW_CARD = bytes.fromhex("5C11D00B")
GATE = b"Gate 3"  # block 8 of the card on the plugged reader, transport keys


def serial_of_open_reader():
    serial = ctypes.create_string_buffer(48)
    assert zxd25.raw().ReaderOpened(0) == 1
    zxd25.raw().GetReaderSerialStr(0, serial)
    return serial.value.decode()


def test_opening_finds_a_reader_plugged_in_since_the_last_listing(plugged):
    plugged.plug(False)
    with zxd25.Reader(0):
        assert serial_of_open_reader() == DEMO_SERIAL
    assert len(zxd25.readers()) == 2
    plugged.plug()  # no listing by the program from here on
    with zxd25.Reader(0):
        assert serial_of_open_reader() == NEW_SERIAL
    with zxd25.Reader(2):  # the demo's second reader moved up by one
        pass


def test_unplugged_and_plugged_back_the_reader_opens_again(plugged):
    with zxd25.Reader(0) as r:
        r.field(2)
        plugged.plug(False)
        with pytest.raises(zxd25.ReaderGoneError) as gone:
            r.field(2)
        assert gone.value.code in (zxd25.E_NO_REPLY, zxd25.E_WRITE_FAILED)
        assert "open it again" in str(gone.value)
    with zxd25.Reader(0):  # the demo reader now
        assert serial_of_open_reader() == DEMO_SERIAL
    plugged.plug()
    with zxd25.Reader(0) as r:
        assert serial_of_open_reader() == NEW_SERIAL
        r.field(2)


@pytest.mark.parametrize("plug,expect", [(True, NEW_SERIAL), (False, None)])
def test_opens_a_reader_by_its_serial_whatever_its_number(plugged, plug, expect):
    plugged.plug(plug)
    with zxd25.Reader.by_serial("841-13-2345") as r:
        assert r.number == (2 if plug else 1)
    if expect is None:
        with pytest.raises(zxd25.ReaderGoneError) as e:
            zxd25.Reader.by_serial(NEW_SERIAL)
        assert e.value.code == zxd25.E_NO_READER
        with zxd25.Reader(0):  # nothing left half open
            pass
    else:
        with zxd25.Reader.by_serial(expect) as r:
            assert r.number == 0 and serial_of_open_reader() == expect


def test_a_card_taken_away_between_authentication_and_read(plugged):
    plugged.lay_card()
    with zxd25.Reader.by_serial(NEW_SERIAL) as r:
        r.field(2)
        assert r.activate_a3().uid == NEW_CARD
        r.mfc_authenticate(8, TRANSPORT)
        assert r.mfc_read_block(8).startswith(GATE)
        plugged.lay_card(False)
        with pytest.raises(zxd25.NoCardError) as e:
            r.mfc_read_block(8)
        assert e.value.is_reader_status and "present the card" in str(e.value)
        # A failed activation leaves no card behind to authenticate against.
        with pytest.raises(zxd25.NoCardError):
            r.activate_a3()
        with pytest.raises(ValueError):
            r.mfc_authenticate(8, TRANSPORT)


@pytest.mark.parametrize("call,kind", [
    (lambda r: r.mfc_authenticate(8, TRANSPORT), zxd25.AuthenticationError),  # sector 2 has its own key
    (lambda r: r.mfc_read_block(12), zxd25.AuthenticationError),  # sector 3 not authenticated
    (lambda r: r.activate_a3(b"\x01\x02\x03\x04"), zxd25.NoCardError),  # no such card
])
def test_errors_come_by_kind(reader0, call, kind):
    reader0.activate_a3()
    with pytest.raises(kind) as e:
        call(reader0)
    assert isinstance(e.value, zxd25.ZxdError) and e.value.is_reader_status


@pytest.mark.parametrize("error", [
    zxd25.ZxdError(4, "MfcAuthenticateKey"),
    zxd25.NoCardError(2, "ActivateCardA3"),
    zxd25.ReaderGoneError(160, "RfFieldControl"),
    zxd25.ArgumentRefusedError(170, "MfcReadSector"),
    zxd25.DriverMissingError("Enumerate", "libftd2xx.so", "libftd2xx.so: cannot open shared object file"),
])
def test_errors_pickle_and_copy(error):
    for again in (pickle.loads(pickle.dumps(error)), copy.copy(error), copy.deepcopy(error)):
        assert type(again) is type(error)
        assert (again.code, again.function, str(again)) == (error.code, error.function, str(error))


def test_errors_cross_a_process_pool():
    with concurrent.futures.ProcessPoolExecutor(1) as pool:
        with pytest.raises(zxd25.ReaderGoneError) as e:
            pool.submit(_raise_gone).result()
    assert e.value.code == zxd25.E_NO_READER


def _raise_gone():
    raise zxd25.ReaderGoneError(zxd25.E_NO_READER, "OpenByNum")


# ---- Threads: transactions

def test_two_threads_authenticate_then_read_in_transactions(reader0):
    reader0.activate_a3()
    failures, done = [], []

    def work(block, key, head):
        for _ in range(30):
            try:
                with reader0.transaction():
                    reader0.mfc_authenticate(block, key)
                    data = reader0.mfc_read_block(block)
                assert data.startswith(head)
                done.append(block)
            except Exception as e:
                failures.append(e)

    threads = [threading.Thread(target=work, args=(4, TRANSPORT, bytes.fromhex("0012D687"))),
               threading.Thread(target=work, args=(8, SECTOR2_KEY, b"ZX-D25 demo card"))]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == [] and len(done) == 60


# ---- Waiting for a card

def test_wait_for_card_returns_when_a_card_is_laid_on(plugged):
    with zxd25.Reader.by_serial(NEW_SERIAL) as r:
        timer = threading.Timer(0.3, plugged.lay_card)
        timer.start()
        card = r.wait_for_card(timeout=30)
        timer.join()
        assert card.uid == NEW_CARD and len(card.ext) == 2
        r.mfc_authenticate(8, TRANSPORT)  # the card just found is the active one
        assert r.mfc_read_block(8).startswith(GATE)
        threading.Timer(0.3, plugged.lay_card, args=(False,)).start()
        r.wait_for_removal(timeout=30)
        with pytest.raises(zxd25.NoCardError):
            r.activate_a3()


def test_wait_for_card_times_out(plugged):
    with zxd25.Reader.by_serial(NEW_SERIAL) as r:
        start = time.monotonic()
        with pytest.raises(TimeoutError):
            r.wait_for_card(timeout=0.3)
        assert time.monotonic() - start >= 0.3
    plugged.lay_card()
    with zxd25.Reader.by_serial(NEW_SERIAL) as r:
        with pytest.raises(TimeoutError):
            r.wait_for_removal(timeout=0.2)


def test_wait_for_card_is_cancelled_from_another_thread(plugged):
    cancel = threading.Event()
    with zxd25.Reader.by_serial(NEW_SERIAL) as r:
        threading.Timer(0.3, cancel.set).start()
        with pytest.raises(concurrent.futures.CancelledError):
            r.wait_for_card(cancel=cancel)
        r.field(2)  # the reader still works


def test_wait_for_card_gives_up_when_the_reader_is_unplugged(plugged):
    with zxd25.Reader.by_serial(NEW_SERIAL) as r:
        threading.Timer(0.3, plugged.plug, args=(False,)).start()
        with pytest.raises(zxd25.ReaderGoneError):
            r.wait_for_card(timeout=60)


# ---- Arguments out of range: refused before the library

KEY = TRANSPORT
OUT_OF_RANGE = [
    ("field 3", lambda r: r.field(3)),
    ("field 258", lambda r: r.field(258)),
    ("field -1", lambda r: r.field(-1)),
    ("beep 256", lambda r: r.beep(256, 1, 10)),
    ("beep -1", lambda r: r.beep(1, 1, -1)),
    ("activate_a3 uid of 8", lambda r: r.activate_a3(bytes(8))),
    ("activate_a4 option 256", lambda r: r.activate_a4(256)),
    ("exchange 257 bytes", lambda r: r.exchange(bytes(257))),
    ("apdu no bytes", lambda r: r.apdu(b"")),
    ("read_id unknown", lambda r: r.read_id("mag")),
    ("mfc_authenticate block 65540", lambda r: r.mfc_authenticate(65540, KEY, uid=bytes(4))),
    ("mfc_authenticate key of 5", lambda r: r.mfc_authenticate(4, KEY[:5], uid=bytes(4))),
    ("mfc_authenticate uid of 5", lambda r: r.mfc_authenticate(4, KEY, uid=bytes(5))),
    ("mfc_authenticate_stored keyno 65536", lambda r: r.mfc_authenticate_stored(4, 65536, uid=bytes(4))),
    ("mfc_authenticate_stored block -1", lambda r: r.mfc_authenticate_stored(-1, 0, uid=bytes(4))),
    ("mfc_store_keys first 256", lambda r: r.mfc_store_keys(256, [KEY])),
    ("mfc_store_keys 22 keys", lambda r: r.mfc_store_keys(0, [KEY] * 22)),
    ("mfc_store_keys 256 keys", lambda r: r.mfc_store_keys(0, [KEY] * 256)),
    ("mfc_read_block 65540", lambda r: r.mfc_read_block(65540)),
    ("mfc_write_block 65536", lambda r: r.mfc_write_block(65536, bytes(16))),
    ("mfc_write_block 15 bytes", lambda r: r.mfc_write_block(4, bytes(15))),
    ("mfc_read_sector 40", lambda r: r.mfc_read_sector(40)),
    ("mfc_read_sector 65538", lambda r: r.mfc_read_sector(65538)),
    ("mfc_write_sector 40", lambda r: r.mfc_write_sector(40, bytes(48))),
    ("mfc_write_sector 32 with 48", lambda r: r.mfc_write_sector(32, bytes(48))),
    ("mfc_read_value 65536", lambda r: r.mfc_read_value(65536)),
    ("mfc_write_value 65536", lambda r: r.mfc_write_value(65536, 1)),
    ("mfc_write_value address 256", lambda r: r.mfc_write_value(4, 1, address=256)),
    ("mfc_write_value value 2**31", lambda r: r.mfc_write_value(4, 2**31)),
    ("wait_for_card timeout -1", lambda r: r.wait_for_card(timeout=-1)),
]


@pytest.mark.parametrize("call", [c for _, c in OUT_OF_RANGE], ids=[n for n, _ in OUT_OF_RANGE])
def test_out_of_range_arguments_raise_before_the_library(reader0, call, monkeypatch):
    reached = []
    monkeypatch.setattr(zxd25, "_call", lambda name, *a: reached.append(name))
    with pytest.raises(ValueError):
        call(reader0)
    assert reached == []


@pytest.mark.parametrize("number", [1 << 16, 0x8000, -0x8001])
def test_reader_numbers_out_of_range(number):
    with pytest.raises(ValueError):
        zxd25.Reader(number)
    with zxd25.Reader(0):
        pass


def test_encode_value_block_refuses_a_wide_address():
    with pytest.raises(ValueError):
        zxd25.encode_value_block(1, 0x104)


# ---- Buffers: the layer's hold the most the library copies

# Export, layer call, buffer argument, the most the library writes there.
BIG = zxd25.MAX_REPLY_DATA  # a reply frame's whole data
BUFFERS = [
    ("GetReaderId", lambda r: r.reader_id(), 0, BIG),
    ("ActivateCardA3", lambda r: r.activate_a3(), 1, 7),
    ("ActivateCardA4", lambda r: r.activate_a4(), 2, 7),
    ("Exchange3A", lambda r: r.exchange(b"\x30\x04"), 2, BIG - 2),
    ("ExchangeApdu", lambda r: r.apdu(b"\x00\xA4\x04\x00"), 2, BIG - 2),
    ("MfcReadBlock", lambda r: r.mfc_read_block(4), 1, 16),
    ("MfcReadSector", lambda r: r.mfc_read_sector(1), 2, BIG),
] + [(name, (lambda k: lambda r: r.read_id(k))(kind), 1, size)
     for kind, (name, size) in zxd25._ID_READERS.items()]


@pytest.mark.parametrize("export,call,arg,largest", BUFFERS, ids=[b[0] for b in BUFFERS])
def test_layer_buffers_hold_the_largest_copy(reader0, monkeypatch, export, call, arg, largest):
    seen = []
    monkeypatch.setattr(zxd25, "_call", lambda name, *a: seen.append((name, a)) or 0)
    try:
        call(reader0)
    except (ValueError, zxd25.ZxdError):
        pass  # nothing came back: only the buffer handed over counts
    (name, args), = [s for s in seen if s[0] == export]
    assert ctypes.sizeof(args[arg]) >= largest


def test_largest_reply_frame():
    # 512-byte serial buffer: start byte, record header (4), data, check byte, end byte.
    assert zxd25.MAX_REPLY_DATA == 512 - 1 - 4 - 1 - 1


def test_raw_text_functions_refuse_immutable_buffers():
    raw = zxd25.raw()
    for call in (lambda: raw.GetFirstReader(bytes(64), 64), lambda: raw.GetReaderSerialStr(0, bytes(48))):
        with pytest.raises(ctypes.ArgumentError):
            call()
    text = ctypes.create_string_buffer(64)
    assert raw.Enumerate() >= 1 and raw.GetFirstReader(text, 64) == 0 and text.value.startswith(b"ZX-D25")


# ---- Closing

def test_a_reader_dropped_unclosed_no_longer_blocks_listing():
    zxd25.Reader(0).field(2)  # never closed, never kept
    gc.collect()
    assert len(zxd25.readers()) == 2
    r = zxd25.Reader(1)
    del r
    gc.collect()
    with zxd25.Reader(1):
        pass


def test_a_failing_close_never_hides_the_error_of_the_block(monkeypatch):
    real = zxd25._call

    def close_fails(name, *args):
        if name == "CloseByNum":
            raise zxd25.ReaderGoneError(zxd25.E_NO_READER, name)
        return real(name, *args)

    monkeypatch.setattr(zxd25, "_call", close_fails)
    with pytest.raises(KeyError):
        with zxd25.Reader(0):
            raise KeyError("the error that mattered")
    with pytest.raises(zxd25.ReaderGoneError):  # on its own, a close error shows
        with zxd25.Reader(0):
            pass
    monkeypatch.undo()
    assert len(zxd25.readers()) == 2


def test_a_library_that_does_not_load_says_what_to_check(tmp_path):
    wrong = tmp_path / "libzxd25.so"
    wrong.write_bytes(b"\x7fELF\x01" + bytes(60))  # a 32-bit ELF header, or so it claims
    with pytest.raises(OSError) as e:
        zxd25.load(str(wrong))
    assert "64-bit Python" in str(e.value) and str(wrong) in str(e.value)
    assert len(zxd25.readers()) == 2  # the library loaded before is still in use
