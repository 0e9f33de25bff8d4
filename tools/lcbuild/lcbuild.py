#!/usr/bin/env python3
"""Builds the card typer's language file (a resource-only module) from one
translation source per language.

Source format (UTF-8, one per language, the order on the command line is the
language order of the file):

    # comment
    lcid = 1049
    [strings]                 resource strings by identifier
    65161 = (Активен)
    [TfrmSettings]            property texts of one form class
    btnOK-Caption = ОК
    rgrNumBytes-Items.Strings(0) = Один байт
    [raw NAME]                (test files) raw bytes of an RCDATA resource, hex
    4C 43 48 45

A value is the text after the first '=', without surrounding blanks; a value
that starts with a double quote is read as a JSON string literal, so that it
can hold blanks at its ends, escapes and quotes. Texts are stored exactly as
given: the engine drops one leading double quote of a resource string, so a
resource string that is meant to start with a quote is written with two.
A key that a language lacks is stored as "no translation" for it.

Options: --opts N (header option bits; with bit 0 every string resource gets
one leading empty slot), --no-header (test files), --res-only (write the
.res file only).
"""

import argparse
import json
import os
import struct
import subprocess
import sys

RT_RCDATA = 10


class Source:
    def __init__(self, path):
        self.path = path
        self.lcid = None
        self.strings = {}  # id -> text
        self.classes = {}  # class name -> {path: text}
        self.class_order = []
        self.raw = {}  # resource name -> bytes
        self._parse()

    def _fail(self, line_no, msg):
        sys.exit(f"{self.path}:{line_no}: {msg}")

    def _parse(self):
        section = None
        with open(self.path, encoding="utf-8-sig") as f:
            lines = f.read().split("\n")
        for no, line in enumerate(lines, 1):
            stripped = line.strip()
            if not stripped or stripped.startswith("#"):
                continue
            if stripped.startswith("[") and stripped.endswith("]"):
                section = stripped[1:-1].strip()
                if section.startswith("raw "):
                    self.raw.setdefault(section[4:].strip(), bytearray())
                elif section != "strings" and section not in self.classes:
                    self.classes[section] = {}
                    self.class_order.append(section)
                continue
            if section is not None and section.startswith("raw "):
                try:
                    self.raw[section[4:].strip()] += bytes.fromhex(stripped)
                except ValueError:
                    self._fail(no, "bad hex bytes")
                continue
            if "=" not in stripped:
                self._fail(no, "expected key = value")
            key, value = stripped.split("=", 1)
            key, value = key.strip(), value.strip()
            if value.startswith('"'):
                try:
                    value = json.loads(value)
                except json.JSONDecodeError as e:
                    self._fail(no, f"bad quoted value: {e}")
            if section is None:
                if key != "lcid":
                    self._fail(no, f"unknown setting {key}")
                self.lcid = int(value, 0)
            elif section == "strings":
                if not key.isdigit():
                    self._fail(no, "a resource string key is its decimal identifier")
                self.strings[str(int(key))] = value
            else:
                if key in self.classes[section]:
                    self._fail(no, f"{key} given twice")
                self.classes[section][key] = value
        if self.lcid is None:
            self._fail(1, "no lcid")


def utf16(text):
    return text.encode("utf-16-le")


def string_resource(texts, lead_slot):
    """Slots (offset, length) from the resource start, then the texts."""
    slots = ([None] if lead_slot else []) + texts
    body = bytearray()
    table = bytearray()
    base = 8 * len(slots)
    for t in slots:
        if t is None:
            table += struct.pack("<ii", 0, -1)
        else:
            data = utf16(t)
            table += struct.pack("<ii", base + len(body), len(data))
            body += data
    return bytes(table + body)


def property_record(path, texts):
    """Slot 0 the name path, slot k+1 language k; offsets from the record."""
    slots = [path] + texts
    body = bytearray()
    table = bytearray()
    base = 8 * len(slots)
    for t in slots:
        if t is None:
            table += struct.pack("<ii", 0, -1)
        else:
            data = utf16(t)
            table += struct.pack("<ii", base + len(body), len(data))
            body += data
    return bytes(table + body)


def class_resource(cls, records):
    name = utf16(cls)
    out = bytearray(struct.pack("<i", len(name)) + name + struct.pack("<i", len(records)))
    blobs = [property_record(p, t) for p, t in records]
    offset = 8 * len(blobs)
    for b in blobs:
        out += struct.pack("<iI", offset, len(b))
        offset += len(b)
    for b in blobs:
        out += b
    return bytes(out)


def header_resource(lcids, opts):
    return b"LCHEADER" + struct.pack("<ii", opts, len(lcids)) + b"".join(struct.pack("<I", x) for x in lcids)


def res_name(name):
    return utf16(name.upper()) + b"\0\0"


def res_entry(name, data):
    """One entry of a .res file: RCDATA with a string name, neutral language."""
    header = struct.pack("<HH", 0xFFFF, RT_RCDATA) + res_name(name)
    if len(header) % 4:
        header += b"\0" * (4 - len(header) % 4)
    header += struct.pack("<IHHII", 0, 0x0030, 0, 0, 0)
    out = struct.pack("<II", len(data), 8 + len(header)) + header + data
    if len(out) % 4:
        out += b"\0" * (4 - len(out) % 4)
    return out


def build_resources(sources, opts, with_header):
    resources = {}
    if with_header:
        resources["LCHEADE3"] = header_resource([s.lcid for s in sources], opts)
    ids = []
    for s in sources:
        ids += [i for i in s.strings if i not in ids]
    for i in sorted(ids, key=int):
        resources[i] = string_resource([s.strings.get(i) for s in sources], opts & 1)
    classes = []
    for s in sources:
        classes += [c for c in s.class_order if c not in classes]
    for cls in classes:
        paths = []
        for s in sources:
            paths += [p for p in s.classes.get(cls, {}) if p not in paths]
        records = [(p, [s.classes.get(cls, {}).get(p) for s in sources]) for p in paths]
        resources[cls.upper()] = class_resource(cls, records)
    for s in sources:
        for name, data in s.raw.items():
            resources[name.upper()] = bytes(data)
    return resources


def write_res(path, resources):
    empty = struct.pack("<II", 0, 32) + struct.pack("<HHHH", 0xFFFF, 0, 0xFFFF, 0) + b"\0" * 16
    with open(path, "wb") as f:
        f.write(empty)
        for name, data in resources.items():
            f.write(res_entry(name, data))


def main():
    ap = argparse.ArgumentParser(description="Build a language file")
    ap.add_argument("sources", nargs="+")
    ap.add_argument("--out", required=True)
    ap.add_argument("--windres", default="x86_64-w64-mingw32-windres")
    ap.add_argument("--cc", default="x86_64-w64-mingw32-gcc")
    ap.add_argument("--opts", type=lambda v: int(v, 0), default=0)
    ap.add_argument("--no-header", action="store_true")
    ap.add_argument("--res-only", action="store_true")
    a = ap.parse_args()

    sources = [Source(p) for p in a.sources]
    resources = build_resources(sources, a.opts, not a.no_header)
    res = a.out + ".res"
    write_res(res, resources)
    if a.res_only:
        os.replace(res, a.out)
        return
    obj = a.out + ".res.o"
    subprocess.run([a.windres, "-J", "res", "-O", "coff", "-i", res, "-o", obj], check=True)
    # A fixed image base: ld's automatic one hashes the output path, which
    # differs between clones (the file is only ever loaded as data).
    subprocess.run([a.cc, "-shared", "-nostdlib", "-s", "-Wl,-e,0", "-Wl,--subsystem,windows", "-Wl,--no-insert-timestamp",
                    "-Wl,--disable-auto-image-base", "-o", a.out, obj], check=True)
    os.remove(res)
    os.remove(obj)


if __name__ == "__main__":
    main()
