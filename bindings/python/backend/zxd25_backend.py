"""Builds the zxd25 package with nothing but the standard library: the wheels
(pure, or carrying one platform's reader library), the source archive, and
the shipped source folder. pip uses it as the package's build backend, so
`pip install --no-index <folder>` needs nothing from an index; dist.sh and the
tests call it as a program:

    python3 zxd25_backend.py wheel OUT_DIR [--library FILE --tag PLATFORM]
    python3 zxd25_backend.py sdist OUT_DIR
    python3 zxd25_backend.py stage DEST_DIR      (the folder as shipped)

Everything it writes is reproducible: entries sorted, times from
SOURCE_DATE_EPOCH, fixed modes.
"""

from __future__ import annotations

import base64
import gzip
import hashlib
import io
import os
import re
import shutil
import sys
import tarfile
import time
import zipfile
from typing import Dict, List, Optional, Sequence, Tuple

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)  # bindings/python, or the shipped copy of it
NAME = "zxd25"

# The files of the package as integrators get it, beside pyproject.toml.
PACKAGE_FILES = ("__init__.py", "_native.py", "py.typed")
SOURCE_FILES = ("pyproject.toml", "README.md", "backend/zxd25_backend.py")
VERSION_FILE = "_version.py"

# Platform tag: the library file it carries, and its name inside the package.
PLATFORMS: Dict[str, str] = {
    "win_amd64": "ZXD25.dll",
    "win32": "ZXD25.dll",
    "manylinux2014_x86_64": "libzxd25.so.1",
    "manylinux2014_aarch64": "libzxd25.so.1",
    "manylinux2014_armv7l": "libzxd25.so.1",
}
# The ELF machine a Linux tag's library must be built for: pip installs the
# wheel by its tag alone, and a library of another architecture fails to load.
ELF_MACHINES: Dict[str, int] = {
    "manylinux2014_x86_64": 62,
    "manylinux2014_aarch64": 183,
    "manylinux2014_armv7l": 40,
}


# ---- The version: stamped in the package when shipped, else the project's

def project_version(root: str = ROOT) -> str:
    """The version stamped in zxd25/_version.py (a shipped copy), else the
    one of project(VERSION) in the source tree's top CMakeLists.txt."""
    stamped = os.path.join(root, NAME, VERSION_FILE)
    if os.path.exists(stamped):
        m = re.search(r'^__version__ = "([^"]+)"$', _read(stamped), re.M)
        if not m:
            raise SystemExit(f"{stamped}: no __version__ line")
        return m.group(1)
    top = os.path.join(root, "..", "..", "CMakeLists.txt")
    if not os.path.exists(top):
        raise SystemExit(f"no version: neither {stamped} nor {os.path.normpath(top)} exists")
    m = re.search(r"^project\(\s*\S+\s+VERSION\s+([0-9][0-9.]*)", _read(top), re.M)
    if not m:
        raise SystemExit(f"{top}: no project(... VERSION ...)")
    return m.group(1)


def version_module(version: str) -> bytes:
    return (f'# Stamped from the product version when the package was built.\n'
            f'__version__ = "{version}"\n').encode()


# ---- Metadata, from pyproject.toml

def _read(path: str) -> str:
    with open(path, encoding="utf-8") as f:
        return f.read()


def _toml_value(text: str, where: str):
    text = text.strip()
    if text.startswith('"') and text.endswith('"'):
        return text[1:-1]
    if text.startswith("[") and text.endswith("]"):
        return [v[1:-1] for v in re.findall(r'"[^"]*"', text[1:-1])]
    raise SystemExit(f"pyproject.toml: cannot read {where} = {text}")


def read_pyproject(path: str) -> Dict[str, Dict[str, object]]:
    """The tables of our own pyproject.toml: strings and arrays of strings
    only (tomllib is not in every Python this installs on)."""
    tables: Dict[str, Dict[str, object]] = {}
    table: Dict[str, object] = {}
    pending: Optional[Tuple[str, str]] = None
    for line in _read(path).splitlines():
        if line.lstrip().startswith("#"):
            continue
        line = line.split("#", 1)[0].rstrip() if '"' not in line else line.rstrip()
        if pending:
            key, acc = pending
            acc += " " + line.strip()
            if acc.rstrip().endswith("]"):
                table[key] = _toml_value(acc, key)
                pending = None
            else:
                pending = (key, acc)
            continue
        if not line.strip():
            continue
        m = re.match(r"^\[([A-Za-z0-9_.-]+)\]$", line.strip())
        if m:
            table = tables.setdefault(m.group(1), {})
            continue
        m = re.match(r"^([A-Za-z0-9_-]+)\s*=\s*(.*)$", line.strip())
        if not m:
            raise SystemExit(f"pyproject.toml: cannot read the line {line!r}")
        key, value = m.groups()
        if value.startswith("[") and not value.rstrip().endswith("]"):
            pending = (key, value)
        else:
            table[key] = _toml_value(value, key)
    return tables


def metadata(version: str, root: str = ROOT) -> bytes:
    """METADATA (core metadata 2.1) from the package's [project] table."""
    project = read_pyproject(os.path.join(root, "pyproject.toml"))["project"]
    if project.get("name") != NAME:
        raise SystemExit(f"pyproject.toml names {project.get('name')!r}, not {NAME!r}")
    lines = ["Metadata-Version: 2.1", f"Name: {NAME}", f"Version: {version}",
             f"Summary: {project['description']}"]
    if "requires-python" in project:
        lines.append(f"Requires-Python: {project['requires-python']}")
    lines += [f"Classifier: {c}" for c in project.get("classifiers", [])]
    for dep in project.get("dependencies", []):
        lines.append(f"Requires-Dist: {dep}")
    body = ""
    readme = project.get("readme")
    if readme:
        lines.append("Description-Content-Type: text/markdown")
        body = "\n" + _read(os.path.join(root, str(readme)))
    return ("\n".join(lines) + "\n" + body).encode()


# ---- Reproducible archives

def epoch() -> int:
    return int(os.environ.get("SOURCE_DATE_EPOCH", "315532800"))


def _zip_time() -> Tuple[int, int, int, int, int, int]:
    # A zip cannot hold a time before 1980.
    return time.gmtime(max(epoch(), 315532800))[:6]


def _record_hash(data: bytes) -> str:
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=")
    return "sha256=" + digest.decode()


def write_wheel(out_dir: str, version: str, files: Dict[str, Tuple[bytes, int]], tag: str,
                purelib: bool) -> str:
    """A wheel of `files` (archive name: content, mode), its dist-info
    added; returns its path."""
    info = f"{NAME}-{version}.dist-info"
    wheel_file = ("Wheel-Version: 1.0\nGenerator: zxd25_backend\n"
                  f"Root-Is-Purelib: {'true' if purelib else 'false'}\nTag: py3-none-{tag}\n")
    entries = sorted(files.items())
    entries += [(f"{info}/METADATA", (metadata(version), 0o644)),
                (f"{info}/WHEEL", (wheel_file.encode(), 0o644)),
                (f"{info}/top_level.txt", (f"{NAME}\n".encode(), 0o644))]
    record = "".join(f"{name},{_record_hash(data)},{len(data)}\n" for name, (data, _) in entries)
    record += f"{info}/RECORD,,\n"
    entries.append((f"{info}/RECORD", (record.encode(), 0o644)))
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, f"{NAME}-{version}-py3-none-{tag}.whl")
    with zipfile.ZipFile(path + ".part", "w", zipfile.ZIP_DEFLATED) as z:
        for name, (data, mode) in entries:
            zi = zipfile.ZipInfo(name, _zip_time())
            zi.external_attr = (0o100000 | mode) << 16
            zi.compress_type = zipfile.ZIP_DEFLATED
            zi.create_system = 3
            z.writestr(zi, data)
    os.replace(path + ".part", path)
    return path


def package_files(version: str, root: str = ROOT) -> Dict[str, Tuple[bytes, int]]:
    files = {}
    for name in PACKAGE_FILES:
        with open(os.path.join(root, NAME, name), "rb") as f:
            files[f"{NAME}/{name}"] = (f.read(), 0o644)
    files[f"{NAME}/{VERSION_FILE}"] = (version_module(version), 0o644)
    return files


def build(out_dir: str, library: Optional[str] = None, tag: Optional[str] = None,
          root: str = ROOT) -> str:
    """A wheel: pure (py3-none-any, the system's library) without `library`,
    else one platform's, carrying `library` inside the package."""
    version = project_version(root)
    files = package_files(version, root)
    if library is None:
        return write_wheel(out_dir, version, files, "any", purelib=True)
    if tag not in PLATFORMS:
        raise SystemExit(f"unknown platform tag {tag!r}: one of {', '.join(PLATFORMS)}")
    if not os.path.isfile(library):
        raise SystemExit(f"{library} is missing: build it first")
    with open(library, "rb") as f:
        data = f.read()
    if tag in ELF_MACHINES:
        machine = int.from_bytes(data[18:20], "little") if data[:4] == b"\x7fELF" else None
        if machine != ELF_MACHINES[tag]:
            raise SystemExit(f"{library} is not a Linux library for {tag} (ELF machine {ELF_MACHINES[tag]})")
    files[f"{NAME}/{PLATFORMS[tag]}"] = (data, 0o755)
    return write_wheel(out_dir, version, files, tag, purelib=False)


def sdist(out_dir: str, root: str = ROOT) -> str:
    """zxd25-<version>.tar.gz: the source folder, version stamped, PKG-INFO."""
    version = project_version(root)
    top = f"{NAME}-{version}"
    files = {f"{top}/{n}": _bytes(os.path.join(root, n)) for n in SOURCE_FILES}
    for name, (data, _) in package_files(version, root).items():
        files[f"{top}/{name}"] = data
    files[f"{top}/PKG-INFO"] = metadata(version, root)
    os.makedirs(out_dir, exist_ok=True)
    path = os.path.join(out_dir, f"{top}.tar.gz")
    raw = io.BytesIO()
    with tarfile.open(fileobj=raw, mode="w", format=tarfile.PAX_FORMAT) as tar:
        dirs = sorted({os.path.dirname(n) for n in files} | {top})
        for name in sorted(set(dirs) | set(files)):
            ti = tarfile.TarInfo(name)
            ti.mtime, ti.uid, ti.gid, ti.uname, ti.gname = epoch(), 0, 0, "", ""
            if name in files:
                ti.size, ti.mode = len(files[name]), 0o644
                tar.addfile(ti, io.BytesIO(files[name]))
            else:
                ti.type, ti.mode = tarfile.DIRTYPE, 0o755
                tar.addfile(ti)
    with open(path + ".part", "wb") as f:
        with gzip.GzipFile(filename="", mode="wb", fileobj=f, mtime=epoch()) as gz:
            gz.write(raw.getvalue())
    os.replace(path + ".part", path)
    return path


def stage(dest: str, root: str = ROOT) -> None:
    """The source folder as shipped: the same files, the version stamped, so
    `pip install --no-index` of it needs neither the source tree nor an index."""
    version = project_version(root)
    for name in SOURCE_FILES:
        os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
        shutil.copyfile(os.path.join(root, name), os.path.join(dest, name))
    for name, (data, _) in package_files(version, root).items():
        os.makedirs(os.path.dirname(os.path.join(dest, name)), exist_ok=True)
        with open(os.path.join(dest, name), "wb") as f:
            f.write(data)


def _bytes(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


# ---- PEP 517 and PEP 660 hooks: what pip calls

def get_requires_for_build_wheel(config_settings=None) -> List[str]:
    return []


def get_requires_for_build_sdist(config_settings=None) -> List[str]:
    return []


def get_requires_for_build_editable(config_settings=None) -> List[str]:
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None) -> str:
    return os.path.basename(build(wheel_directory))


def build_sdist(sdist_directory, config_settings=None) -> str:
    return os.path.basename(sdist(sdist_directory))


def build_editable(wheel_directory, config_settings=None, metadata_directory=None) -> str:
    # The source folder on sys.path: edits show without a reinstall.
    version = project_version()
    files = {f"_{NAME}_editable.pth": ((ROOT + "\n").encode(), 0o644)}
    return os.path.basename(write_wheel(wheel_directory, version, files, "any", purelib=True))


def main(argv: Sequence[str]) -> int:
    import argparse
    p = argparse.ArgumentParser(prog="zxd25_backend.py", description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("what", choices=("wheel", "sdist", "stage", "version"))
    p.add_argument("out", nargs="?")
    p.add_argument("--library", help="the reader library the wheel carries")
    p.add_argument("--tag", choices=sorted(PLATFORMS), help="the wheel's platform tag")
    a = p.parse_args(argv)
    if a.what == "version":
        print(project_version())
        return 0
    if not a.out:
        p.error("give the output folder")
    if (a.library is None) != (a.tag is None):
        p.error("--library and --tag go together")
    if a.what == "wheel":
        print(build(a.out, a.library, a.tag))
    elif a.what == "sdist":
        print(sdist(a.out))
    else:
        stage(a.out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
