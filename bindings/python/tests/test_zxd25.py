"""The Python binding over libzxd25.so and the simulated driver serving
sim/scenarios/demo.scn: two readers, a Mifare Classic 1K card (block 4 holds
00 12 D6 87 behind the transport key, sector 2 behind A0..A5) and a fresh
Mifare Plus card on the first, an EM card on the second."""

import ctypes
import threading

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
    assert reader0.activate_a3() == bytes.fromhex("04A1B2C3")
    reader0.beep()
    assert reader0.last_call_ms() < 500


def test_asks_for_a_card_by_its_7_byte_uid(reader0):
    plus = bytes.fromhex("045A6B7C8D9EAF")
    assert reader0.activate_a3(plus) == plus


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
        reader0.mfc_read_sector(40)
    assert e.value.code == zxd25.E_OUT_OF_RANGE and not e.value.is_reader_status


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
    assert not errors and seen == [uid] * 15
