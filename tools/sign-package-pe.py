#!/usr/bin/env python3
"""Signs, in place, every PE file inside zip packages (a NuGet package's
managed assembly, whatever it is called) that carries no signature yet, with
tools/sign-pe.sh. The package keeps its entries' order, names, times and
compression, so it stays reproducible.
Usage: sign-package-pe.py PACKAGE..."""
import os
import struct
import subprocess
import sys
import tempfile
import zipfile

SIGN_PE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sign-pe.sh")


def unsigned_pe(data):
    """True for a PE image whose certificate table is empty."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return False
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if pe + 24 > len(data) or data[pe:pe + 4] != b"PE\0\0":
        return False
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    dirs = opt + (96 if magic == 0x10B else 112)
    if dirs + 5 * 8 > len(data):
        return False
    # Data directory 4: the certificate table.
    _, size = struct.unpack_from("<II", data, dirs + 4 * 8)
    return size == 0


def sign_package(path):
    with zipfile.ZipFile(path) as z:
        entries = [(info, z.read(info)) for info in z.infolist()]
    todo = [i for i, (_, data) in enumerate(entries) if unsigned_pe(data)]
    if not todo:
        return []
    with tempfile.TemporaryDirectory() as tmp:
        files = []
        for i in todo:
            f = os.path.join(tmp, "%d-%s" % (i, os.path.basename(entries[i][0].filename)))
            with open(f, "wb") as out:
                out.write(entries[i][1])
            files.append(f)
        subprocess.run([SIGN_PE] + files, check=True)
        for i, f in zip(todo, files):
            with open(f, "rb") as signed:
                entries[i] = (entries[i][0], signed.read())
    new = path + ".signing"
    with zipfile.ZipFile(new, "w") as z:
        for info, data in entries:
            z.writestr(info, data, compress_type=info.compress_type)
    os.replace(new, path)
    return [entries[i][0].filename for i in todo]


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    for package in sys.argv[1:]:
        for name in sign_package(package):
            print("signed %s in %s" % (name, os.path.basename(package)))


if __name__ == "__main__":
    main()
