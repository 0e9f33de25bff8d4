#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into tools/fuzz/corpus/<target>/.

Each seed is a meaningful input in the target's own input layout (see the
comment at the top of each target): a worked case, an edge the code must
handle, or a fault once found. Run it again after changing a target's input
layout; make test replays every seed (the <target>_seeds tests). The seeds of
lc_reader_fuzz are the builder's small test language files (typer/tests) with
the target's first byte in front, and are not made here.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def crc8(data, crc=0x5A):
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8C if crc & 1 else crc >> 1
    return crc


def stuff(body):
    out = bytearray()
    for b in body:
        out += bytes([0xFA, b & 0x0F]) if b >= 0xFA else bytes([b])
    return bytes(out)


def frame(addr, status, data, start=0xFC, end=0xFE, dlen=None):
    body = bytes([addr, status]) + struct.pack("<H", len(data) if dlen is None else dlen) + bytes(data)
    return bytes([start]) + stuff(body + bytes([crc8(body)])) + bytes([end])


def w(v):
    return struct.pack("<H", v)


# ---- export_reply_fuzz: export, null bits, 8 argument bytes, then the reply.

EXPORTS = {name: i for i, name in enumerate("""
GetFirstReader GetNextReader ReaderOpened GetReaderSerial GetReaderSerialStr OpenByNum CloseByNum
Enumerate HostGetExecutionTime HostTransTmrStart HostTransTmrStop Dummy ReaderSoftReset TestTranceive
BeepBlink ReadRegister WriteRegister RfFieldControl GetReaderId InitReaderSeproData GetReaderSeproData
ActivateCardA3 ActivateCardA3Ex ActivateCardA4 ActivateCardA4Ex HaltA Exchange3A ExchangeApdu
BlockToSector4k SectorToBlock4k MfcAuthenticateKey MfcAuthentKeyNo MfcReadBlock MfcWriteBlock
MfcStoreKeyE2 MfcReadSector MfcWriteSector WritePerso CommitPerso MifPlusAuthSl3 MifPlusAuthSl3Key
MifPlusReadBlocks MifPlusWriteBlocks MifPlusReadSector MifPlusWriteSector MifPlusChangeAesKey
WriteAesKeyToEe ReadBankAsn ReadBankAsnCoded ReadArduneSmart ReadCardB ReadCardBCoded ReadCardICode
ReadBankCardPan ReadCardPanHash ReadCardEM ReadCardHid ReadCardCP ReadCardPanFull""".split())}
FAULTS = ["none", "no-reply", "short-reply", "bad-check", "no-end-byte", "trickle", "short-write",
          "write-error", "garbage", "flood", "status-only"]


# Reply data comes from the input before the fill byte makes up the rest: a
# long reply without its data takes the calls after it as data, so it comes last.
def call(export, args=b"", data=b"", status=0, fault="none", claimed=None, length=None, fill=0, nulls=0):
    n = len(data) if length is None else length
    control = (FAULTS.index(fault) << 4) | (1 if claimed is not None else 0)
    out = bytes([EXPORTS[export]]) + w(nulls) + (bytes(args) + bytes(8))[:8]
    out += bytes([status, control]) + (bytes([n]) if n < 0xF0 else b"\xF0" + w(n)) + bytes([fill])
    if claimed is not None:
        out += w(claimed)
    return out + bytes(data)


def export_seeds():
    uid4 = [4, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0]
    uid7 = [7, 0x04, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66]
    return {
        "list-texts-and-serials": call("GetFirstReader", [64]) + call("GetNextReader", [8])
        + call("GetFirstReader", [200]) + call("GetReaderSerialStr", [0]) + call("GetReaderSerial", [0])
        + call("ReaderOpened", [0]) + call("HostGetExecutionTime"),
        "service-replies": call("ReadRegister", [0x21], [0x5A]) + call("GetReaderId", data=b"ZX-D25 2.04")
        + call("GetReaderSeproData", data=[1, 2, 3, 4]) + call("GetReaderSeproData", data=[9])
        + call("TestTranceive", w(3), b"abc"),
        "activations": call("ActivateCardA3", data=uid4 + [0x08, 0x44])
        + call("ActivateCardA3Ex", data=uid7 + [0x44, 0x00, 0x20, 0x01])
        + call("ActivateCardA4", [0, 1], data=[0] + uid7 + [1, 2, 3, 4, 5, 6, 7])
        + call("ActivateCardA4Ex", [0, 1], data=[0] + uid4 + [0x44, 0, 1, 2, 3, 4, 5, 6, 7])
        + call("ActivateCardA3", data=[10] + [1] * 10),
        "exchanges": call("Exchange3A", w(2), data=w(3) + b"\x90\x00\x01")
        + call("ExchangeApdu", w(5), data=w(2) + b"\x90\x00")
        + call("ExchangeApdu", w(5), data=w(400) + b"\x90\x00"),
        "mifare-blocks": call("MfcAuthenticateKey", w(4) + b"\x0A") + call("MfcReadBlock", w(4), bytes(range(16)))
        + call("MfcReadBlock", w(5), b"\x01\x02") + call("MifPlusReadBlocks", [0, 0, 0, 8, 0, 3], bytes(48))
        + call("MifPlusReadBlocks", [0, 0, 0, 8, 0, 2], bytes(47)),
        "sector-reads": call("MfcReadSector", [0, 0, 0, 5], bytes(48)) + call("MfcReadSector", [0, 0, 0, 36], bytes(240))
        + call("MifPlusReadSector", [0, 0, 0, 35], bytes(240)) + call("MifPlusReadSector", [0, 0, 0, 3], bytes(49)),
        # A sector reply of the longest data a frame holds: once copied whole
        # into the caller's 240 bytes.
        "sector-reply-longer-than-the-sector": call("MifPlusReadSector", [0, 0, 0, 33], bytes(241))
        + call("MfcReadSector", [0, 0, 0, 39], length=505, fill=0x5A),
        "card-identifiers": call("ReadCardEM", data=b"\x01\x02\x03\x04\x05")
        + call("ReadCardPanFull", data=bytes(range(18))) + call("ReadCardHid", data=bytes(9))
        + call("ReadCardICode", status=0x0C) + call("ReadBankAsn", nulls=2, data=b"\x01"),
        "claims-more-than-carried": call("MfcReadBlock", w(4), b"\x01\x02\x03\x04", claimed=100)
        + call("GetReaderId", data=b"id", claimed=0xFFFF) + call("ReadCardB", data=b"\x01", claimed=8),
        # A bad check byte on a reply whose DLen claims more than a frame holds.
        "bad-check-on-a-claimed-dlen": call("MfcReadBlock", w(4), b"\x01\x02\x03", fault="bad-check", claimed=600),
        # Trickled bytes keep coming into the next exchanges: last.
        "line-faults": call("ReaderSoftReset", fault="no-reply") + call("ReadRegister", [1], [7], fault="flood")
        + call("ReadRegister", [1], [7], fault="status-only") + call("BeepBlink", [1, 1, 10], fault="short-write")
        + call("CommitPerso", fault="garbage") + call("HaltA", fault="trickle"),
        "reader-closed-and-reopened": call("CloseByNum", [0]) + call("MfcReadBlock", w(4), bytes(16))
        + call("OpenByNum", [0]) + call("Enumerate") + call("OpenByNum", [0]) + call("HaltA"),
    }


# ---- reader_list_fuzz: devices, then operations.

LIST_OPS = ["Enumerate", "RGetFirst", "RGetNext", "GetState", "GetReaderSerial", "GetReaderSerialStr",
            "OpenByNum", "CloseByNum", "GetReaderType", "SetReadTimeout", "Send"]


def device(kind, description, serial):
    return bytes([kind, len(description)]) + description + bytes([len(serial)]) + serial


def op(name, *arg):
    return bytes([LIST_OPS.index(name)]) + b"".join(arg)


def send(command=0x0F, data=b"", chunks=(), line=0, noise=b"", dlen=None, addr=1):
    n = len(data) if dlen is None else dlen
    out = bytes([addr, command]) + w(n) + b"\x00" + data
    out += bytes([line, len(noise)]) + noise + bytes([len(chunks)])
    for gap, chunk in chunks:
        out += bytes([gap]) + w(len(chunk)) + chunk
    return op("Send") + out


def list_seeds():
    ser_a = b"\xE3\xB5\x05\x0C\x41\x11\x13\x46"
    ser_b = b"\xE3\xB6\x01\x8C\x41\x12\x34\x56"
    two = b"\x02" + device(0x00, b"ZX-D25 Reader", ser_a) + device(0x04, b"ZX-D25 Reader", ser_b)
    ok = frame(1, 0, b"")
    return {
        "two-readers": two + op("Enumerate") + op("RGetFirst", b"\x40") + op("RGetNext", b"\x08")
        + op("GetReaderSerialStr", b"\x01") + op("GetReaderSerial", b"\x00") + op("GetReaderType", b"\x01")
        + op("OpenByNum", b"\x00") + send(chunks=[(3, ok)]) + op("CloseByNum", b"\x00"),
        "others-on-the-bus": b"\x04" + device(0x01, b"Held", ser_a) + device(0x02, b"Unreadable", ser_a)
        + device(0x08, b"Cable", b"A1B2C3") + device(0x0C, b"Impostor", ser_b) + op("Enumerate")
        + op("RGetFirst", b"\x10"),
        "strings-filling-their-buffers": b"\x01" + device(0x00, b"D" * 64, b"\xE3\xB5" + b"\x7F" * 14)
        + op("Enumerate") + op("RGetFirst", b"\xF0" + w(200)) + op("GetReaderSerialStr", b"\x00"),
        "reply-in-bursts-after-noise": two + op("Enumerate") + op("OpenByNum", b"\x01")
        + send(0x18, chunks=[(2, frame(1, 0, b"ZX-D25")[:4]), (1, frame(1, 0, b"ZX-D25")[4:])], noise=b"\x55\xFE"),
        "replies-that-fail": two + op("Enumerate") + op("OpenByNum", b"\x00")
        + send(chunks=[(2, frame(1, 0, b"\x01\x02")[:-2] + b"\x00\xFE")])
        + send(chunks=[(2, b"\x55" * 600)]) + send(chunks=[(2, b"\xFC\x01\xFE")])
        + send(chunks=[]) + send(line=0x10, chunks=[(2, ok)]) + send(line=0x01) + send(line=0x02),
        "requests-too-long": two + op("Enumerate") + op("OpenByNum", b"\x00")
        + send(0x10, b"\xFF" * 300, chunks=[(2, ok)]) + send(0x10, dlen=513),
        "timeouts": two + op("Enumerate") + op("OpenByNum", b"\x00") + op("SetReadTimeout", w(50))
        + send(chunks=[(250, ok)]) + op("SetReadTimeout", w(5000)) + send(chunks=[(200, ok)])
        + op("SetReadTimeout", w(1000)) + send(chunks=[(200, ok)]),
    }


# ---- sernum_fuzz: product id word, pad width, serial string.

def sernum_seeds():
    return {
        "worked-example": w(0xE3B3) + b"\x03" + b"\xE3\xB5\x05\x0C\x41\x11\x13\x46",
        "carry-into-the-first-group": w(0xE3B5) + b"\x04" + b"\xE3\xB5\xFF\x7F\x41\xAA\xAA\xAA",
        "nibbles-that-are-no-digits": w(0xE37E) + b"\x0C" + b"\xE3\xB6\x01\x8C\x41\x00\x0F\xF0",
        "short-string": w(0xAA10) + b"\x01" + b"\xE3\xB5\x05",
        "longer-string": w(0x6001) + b"\x20" + b"\xE3\xB5\x05\x0C\x41\x11\x13\x46ABCD",
    }


# ---- settings_ini_fuzz: the values in the order they are read, '\n' between.

def settings_seeds():
    fullwidth_one = b"\xF0" + w(0xFF11)
    return {
        "usual-file": b"1049\n1\n0\n4\n1\n0\n1\n0\n3\n0",
        "range-corrections": b"0x5\n2\n-0\n9\n7\n+1\n\x01\n0\n259\n4",
        "number-edges": b"2147483647\n-2147483648\n2147483648\n0xFFFFFFFF\n0x100000000\n0x\n-\n+-1\n 1\n"
        + fullwidth_one,
        "missing-keys": b"\x01\n\x01\n\x01\n\x01\n\x01",
        # As hand-edited files have them: spaces and tabs at the ends, one pair
        # of quotes, quotes that do not pair.
        "quoted-and-spaced": b" 1049 \n\"1\"\n'0'\n\"0x5\"\n\t7\t\n\" 1\"\n\"\n''\n\"259'\n \"4\" ",
    }


# ---- eeprom_record_fuzz: the device, its options, the identity, what happens.

PIDS = [0xE37C, 0xE37D, 0xE37E, 0xE37F, 0xE3B0, 0xE3B2, 0xE3B4, 0xE379, 0xE3B5, 0xAA10, 0x6001]
OPTIONS = bytearray(55)
OPTIONS[0] = 90  # MaxPower
OPTIONS[2] = 1  # PnP
OPTIONS[12] = 1  # SerNumEnable
OPTIONS[15] = 2  # USBVersion 0x0200
OPTIONS[38] = 64  # EndpointSize
OPTIONS[40] = 1  # SerNumEnableR
OPTIONS[49:54] = bytes([3, 2, 0, 1, 5])  # Cbus0..4
OPTIONS[54] = 1  # RIsD2XX
REST = b"\x05\x0C\x41\x11\x13\x46"


def config(pid, description, spid=None, rest=REST, short=None):
    out = bytes([PIDS.index(pid)]) + bytes([6]) + b"Ardune" + bytes([2]) + b"AR"
    out += bytes([len(description)]) + description
    spid_byte = 0x80 if spid is not None else 0x00
    if short is not None:
        spid_byte |= 0x40 | short
    out += bytes([spid_byte]) + (w(spid) if spid is not None else b"")
    return out + bytes([len(rest)]) + rest


def eeprom(device, how, meanwhile=0, fail_read=0, other=None, identity=b""):
    layout = 1 if other is not None else 0
    out = bytes([layout]) + device + (other or b"") + bytes(OPTIONS)
    return out + bytes([how]) + identity + bytes([meanwhile, fail_read])


def eeprom_seeds():
    k12 = config(0xE37E, b"ZX-K12 Reader")
    return {
        "old-k12-to-new": eeprom(k12, 0),
        "new-to-old": eeprom(config(0xE3B4, b"ZX-KL12", spid=0xE37F), 1),
        "native-kl12-takes-a-role": eeprom(config(0xE3B4, b"ZX-KL12"), 131),  # 131 % 5 == 1, bit 7: ZX-L12
        "restore-kl12": eeprom(config(0xE37F, b"ZX-L12 Reader"), 2),
        "another-device-took-the-number": eeprom(k12, 0, meanwhile=1, other=config(0xAA10, b"Cable", spid=0x4142)),
        "converted-already": eeprom(k12, 0, meanwhile=2),
        "write-did-not-take": eeprom(k12, 0, meanwhile=0x40),
        "write-taken-wrongly": eeprom(k12, 0, meanwhile=0x80),
        "read-back-fails": eeprom(k12, 0, fail_read=2),
        "short-serial": eeprom(config(0xE37C, b"Old", short=1), 0),
        # An SPID with a zero byte: the string would end there; once written,
        # and the read-back agreed.
        "spid-with-a-zero-byte": eeprom(k12, 3, identity=w(0xE3B4) + w(0x0056)),
    }


# ---- reply_unpack_fuzz: raw bytes as the line delivered them.

def unpack_seeds():
    return {
        "reply-without-data": frame(1, 0, b""),
        "reply-with-escapes": frame(1, 0, b"\xFA\xFB\xFC\xFD\xFE\xFF\x00"),
        "bad-check-byte": frame(1, 0, b"\x01\x02")[:-2] + b"\x00\xFE",
        "too-short": b"\xFC\x01\x00\xFE",
        "lone-escape-at-the-end": b"\xFC\x01\x00\x00\x00\xFA",
    }


TARGETS = {
    "export_reply_fuzz": export_seeds,
    "reader_list_fuzz": list_seeds,
    "sernum_fuzz": sernum_seeds,
    "settings_ini_fuzz": settings_seeds,
    "eeprom_record_fuzz": eeprom_seeds,
    "reply_unpack_fuzz": unpack_seeds,
}


def main(names):
    for target, make in TARGETS.items():
        if names and target not in names:
            continue
        folder = os.path.join(HERE, "corpus", target)
        os.makedirs(folder, exist_ok=True)
        for name, data in make().items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main(sys.argv[1:])
