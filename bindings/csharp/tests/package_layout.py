#!/usr/bin/env python3
"""The Zxd25 NuGet package's contents: each platform's reader library where
the runtime looks for it, of that platform's format and width, the layer's
assembly, no two files that share a Windows folder with names differing only
in case, and the product's version in the nuspec.
Usage: package_layout.py NUPKG VERSION"""
import struct
import sys
import xml.etree.ElementTree as ET
import zipfile

PE_MACHINE = {"win-x64": 0x8664, "win-x86": 0x14C}


def pe_machine(data: bytes) -> int | None:
    if data[:2] != b"MZ":
        return None
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    return struct.unpack_from("<H", data, pe + 4)[0]


def pe_is_dll(data: bytes) -> bool:
    (pe,) = struct.unpack_from("<I", data, 0x3C)
    (characteristics,) = struct.unpack_from("<H", data, pe + 22)
    return bool(characteristics & 0x2000)


def elf_kind(data: bytes) -> str:
    if data[:4] != b"\x7fELF":
        return "not ELF"
    cls, order = data[4], data[5]
    e_type, e_machine = struct.unpack_from("<HH", data, 16)
    return f"class {cls} order {order} type {e_type} machine {e_machine:#x}"


def windows_clashes(names) -> list[str]:
    """Files that a Windows build puts in one folder (the assemblies of lib/,
    each Windows runtime's native files) whose names differ only in case:
    Windows holds one of them, and publish stops with NETSDK1152."""
    managed = [n for n in names if n.startswith("lib/") and not n.endswith("/")]
    rids = sorted({n.split("/")[1] for n in names if n.startswith("runtimes/win-")})
    clashes = []
    for rid in rids:
        together = managed + [n for n in names if n.startswith(f"runtimes/{rid}/") and not n.endswith("/")]
        by_name: dict[str, set[str]] = {}
        for n in together:
            by_name.setdefault(n.rsplit("/", 1)[-1].lower(), set()).add(n)
        for group in by_name.values():
            if len(group) > 1:
                clashes.append(f"{rid}: {' and '.join(sorted(group))} land in one folder")
    return clashes


def main() -> int:
    nupkg, version = sys.argv[1], sys.argv[2]
    errors = []
    with zipfile.ZipFile(nupkg) as z:
        names = set(z.namelist())
        native = sorted(n for n in names if n.startswith("runtimes/"))
        want = ["runtimes/linux-x64/native/libzxd25.so", "runtimes/win-x64/native/ZXD25.dll",
                "runtimes/win-x86/native/ZXD25.dll"]
        if native != want:
            errors.append(f"runtimes/ holds {native}, not {want}")
        for rid, machine in PE_MACHINE.items():
            name = f"runtimes/{rid}/native/ZXD25.dll"
            if name in names:
                data = z.read(name)
                got = pe_machine(data)
                if got != machine or not pe_is_dll(data):
                    errors.append(f"{name}: machine {got and hex(got)}, a DLL: {got is not None and pe_is_dll(data)};"
                                  f" {rid} needs a DLL for machine {machine:#x}")
        name = "runtimes/linux-x64/native/libzxd25.so"
        if name in names:
            got = elf_kind(z.read(name))
            # 64-bit little-endian, a shared object (ET_DYN), x86-64.
            if got != "class 2 order 1 type 3 machine 0x3e":
                errors.append(f"{name}: {got}, not an x86-64 shared object")
        errors += windows_clashes(names)
        assembly = "lib/net10.0/Zxd25.Net.dll"
        if assembly not in names:
            errors.append(f"no {assembly} among {sorted(names)}")
        else:
            data = z.read(assembly)
            (pe,) = struct.unpack_from("<I", data, 0x3C)
            # The CLI header's data directory (the 15th) says it is managed code.
            magic = struct.unpack_from("<H", data, pe + 24)[0]
            cli = pe + 24 + (96 if magic == 0x10B else 112) + 14 * 8
            if pe_machine(data) is None or struct.unpack_from("<I", data, cli + 4)[0] == 0:
                errors.append(f"{assembly} is not a .NET assembly")
            if version.encode("utf-16-le") not in data:
                errors.append(f"{assembly} does not hold the version {version}")
        nuspecs = [n for n in names if n.endswith(".nuspec") and "/" not in n]
        if len(nuspecs) != 1:
            errors.append(f"nuspec files: {nuspecs}")
        else:
            meta = ET.fromstring(z.read(nuspecs[0])).find("{*}metadata")
            got = {k: meta.findtext("{*}" + k) for k in ("id", "version")}
            if got != {"id": "Zxd25", "version": version}:
                errors.append(f"nuspec says {got}, the product is Zxd25 {version}")
    for e in errors:
        print("FAIL:", e)
    if not errors:
        print(f"{nupkg}: the three runtimes, the assembly and version {version}")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
