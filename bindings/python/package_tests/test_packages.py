"""The Python package as integrators install it: each wheel and the source
package installed with `pip install --no-index` into a fresh venv, then used
from there. The inputs are the release Linux library and both Windows DLLs;
CTest names them in the environment (see bindings/CMakeLists.txt)."""

import base64
import csv
import hashlib
import io
import json
import os
import subprocess
import sys
import tarfile
import textwrap
import zipfile

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = os.path.dirname(HERE)  # bindings/python
BACKEND = os.path.join(PACKAGE, "backend", "zxd25_backend.py")
SHIP = os.path.join(PACKAGE, "..", "ship.sh")
VERSION = os.environ["ZXD25_PROJECT_VERSION"]
EPOCH = "1700000000"

# Where each input comes from, for the message when it is not built.
INPUTS = {
    "ZXD25_LINUX_LIBRARY": "make build-linux",
    "ZXD25_WIN64_DLL": "cmake --preset win64 && cmake --build --preset win64",
    "ZXD25_WIN32_DLL": "cmake --preset win32 && cmake --build --preset win32",
    "ZXD25_SIMDRIVER": "cmake --build --preset native --target ftd2xx_double_so",
}


def need(var):
    path = os.environ[var]
    if not os.path.exists(path):
        pytest.fail(f"{path} is missing: build it first ({INPUTS[var]})", pytrace=False)
    return path


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    assert r.returncode == 0, f"{' '.join(map(str, cmd))} failed:\n{r.stdout}"
    return r.stdout


def pip_env():
    # Nothing from the user's or the machine's pip setup, and never an index.
    env = {k: v for k, v in os.environ.items() if not k.startswith("PIP_") and k != "PYTHONPATH"}
    env.update(PIP_NO_INDEX="1", PIP_CONFIG_FILE=os.devnull, PIP_DISABLE_PIP_VERSION_CHECK="1",
               PIP_NO_CACHE_DIR="1", PYTHONDONTWRITEBYTECODE="1")
    return env


def build_wheel(out, *args, epoch=EPOCH):
    env = dict(os.environ, SOURCE_DATE_EPOCH=epoch)
    return run([sys.executable, BACKEND, "wheel", str(out), *args], env=env).strip().splitlines()[-1]


class Venv:
    """A fresh venv with its own pip (python3-venv)."""

    def __init__(self, folder):
        self.folder = str(folder)
        run([sys.executable, "-m", "venv", self.folder])
        self.python = os.path.join(self.folder, "bin", "python")

    def install(self, what):
        run([self.python, "-m", "pip", "install", "--no-index", str(what)], env=pip_env(), cwd=self.folder)

    def script(self, code, ld_library_path, scenario=None, cwd=None):
        """Runs `code` in the venv, away from the source tree, with only
        `ld_library_path` to find libraries by; returns what it prints as JSON."""
        env = pip_env()
        env["LD_LIBRARY_PATH"] = ld_library_path
        env["ZXSIM_SCENARIO"] = scenario or os.environ["ZXSIM_SCENARIO"]
        out = run([self.python, "-c", textwrap.dedent(code)], env=env, cwd=cwd or self.folder)
        return json.loads(out.strip().splitlines()[-1])


def wheel_entries(path):
    with zipfile.ZipFile(path) as z:
        return {i.filename: (z.read(i), i) for i in z.infolist()}


def check_record(entries):
    """Every entry but RECORD itself listed in RECORD with its sha256 and size."""
    info = f"zxd25-{VERSION}.dist-info"
    rows = {r[0]: r[1:] for r in csv.reader(io.StringIO(entries[f"{info}/RECORD"][0].decode()))}
    assert set(rows) == set(entries)
    for name, (data, _) in entries.items():
        if name == f"{info}/RECORD":
            continue
        digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        assert rows[name] == [f"sha256={digest}", str(len(data))], name


def wheel_file(entries):
    text = entries[f"zxd25-{VERSION}.dist-info/WHEEL"][0].decode()
    return dict(line.split(": ", 1) for line in text.splitlines() if line)


CARD_LOOP = """
    import json, os, zxd25
    seen = []
    for _ in range(3):
        with zxd25.Reader(0) as r:
            r.field(2)
            card = r.wait_for_card(timeout=10)
            r.mfc_authenticate(4, bytes.fromhex("FFFFFFFFFFFF"))
            seen.append([card.uid.hex(), r.mfc_read_block(4)[:4].hex()])
    print(json.dumps({"version": zxd25.__version__, "library": zxd25._lib.path,
                      "package": os.path.dirname(zxd25.__file__),
                      "readers": [list(x) for x in zxd25.readers()], "seen": seen}))
"""

DEMO_READERS = [[0, "ZX-D25 Reader (815-12-0235)", "815-12-0235"],
                [1, "ZX-D25 Reader (841-13-2345)", "841-13-2345"]]


def test_linux_wheel_runs_a_card_loop_with_its_own_library(tmp_path):
    library, simdriver = need("ZXD25_LINUX_LIBRARY"), need("ZXD25_SIMDRIVER")
    wheel = build_wheel(tmp_path / "dist", "--library", library, "--tag", "manylinux2014_x86_64")
    assert os.path.basename(wheel) == f"zxd25-{VERSION}-py3-none-manylinux2014_x86_64.whl"
    entries = wheel_entries(wheel)
    check_record(entries)
    assert wheel_file(entries)["Root-Is-Purelib"] == "false"
    assert entries["zxd25/libzxd25.so.1"][1].external_attr >> 16 & 0o111  # executable, as ld.so likes it

    venv = Venv(tmp_path / "venv")
    venv.install(wheel)
    # Only the simulated driver's folder on the library path: our library
    # must come from inside the installed package.
    got = venv.script(CARD_LOOP, simdriver)
    assert got["library"] == os.path.join(got["package"], "libzxd25.so.1")
    assert got["package"].startswith(venv.folder + os.sep)
    assert got["version"] == VERSION
    assert got["readers"] == DEMO_READERS
    assert got["seen"] == [["04a1b2c3", "0012d687"]] * 3


def _pe_machine(data):
    pe = int.from_bytes(data[0x3C:0x40], "little")
    assert data[pe:pe + 4] == b"PE\0\0"
    return int.from_bytes(data[pe + 4:pe + 6], "little")


@pytest.mark.parametrize("tag, dll, machine, bits, other", [
    ("win_amd64", "ZXD25_WIN64_DLL", 0x8664, 64, "ZXD25_WIN32_DLL"),
    ("win32", "ZXD25_WIN32_DLL", 0x14C, 32, "ZXD25_WIN64_DLL"),
])
def test_windows_wheel_carries_the_dll_of_its_width(tmp_path, tag, dll, machine, bits, other):
    wheel = build_wheel(tmp_path / "a", "--library", need(dll), "--tag", tag)
    assert os.path.basename(wheel) == f"zxd25-{VERSION}-py3-none-{tag}.whl"
    entries = wheel_entries(wheel)
    check_record(entries)
    assert wheel_file(entries)["Tag"] == f"py3-none-{tag}"
    assert wheel_file(entries)["Root-Is-Purelib"] == "false"
    assert entries[f"zxd25-{VERSION}.dist-info/METADATA"][0].decode().splitlines()[2] == f"Version: {VERSION}"
    # Reproducible: the same inputs and epoch give the same bytes, entries sorted.
    with open(wheel, "rb") as f, open(build_wheel(tmp_path / "b", "--library", os.environ[dll], "--tag", tag), "rb") as g:
        assert f.read() == g.read()
    names = [n for n in entries if ".dist-info/" not in n]
    assert names == sorted(names)
    assert {i.date_time for _, i in entries.values()} == {(2023, 11, 14, 22, 13, 20)}

    # pip takes it for that platform only, with no index.
    target = tmp_path / "site"
    run([sys.executable, "-m", "pip", "install", "--no-index", "--no-deps", "--only-binary=:all:",
         "--platform", tag, "--python-version", "3.11", "--target", str(target), wheel], env=pip_env())
    installed = target / "zxd25" / "ZXD25.dll"
    assert _pe_machine(installed.read_bytes()) == machine

    # The loader of a Python of that width takes that DLL over any on PATH, and
    # one of the other width put there instead is refused, not loaded.
    probe = """
        import ctypes.util, json, sys
        sys.path.insert(0, sys.argv[1])
        from zxd25 import _native
        sys.platform = "win32"
        _native.bits = lambda: int(sys.argv[2])
        ctypes.util.find_library = lambda name: "C:\\\\on-path\\\\ZXD25.dll"
        try:
            print(json.dumps(_native.default_name()))
        except OSError as e:
            print(json.dumps("refused: " + str(e)))
    """
    env = pip_env()
    assert json.loads(run([sys.executable, "-c", textwrap.dedent(probe), str(target), str(bits)], env=env)) == str(installed)
    installed.write_bytes(open(need(other), "rb").read())
    refused = json.loads(run([sys.executable, "-c", textwrap.dedent(probe), str(target), str(bits)], env=env))
    assert refused.startswith("refused: ") and f"{96 - bits}-bit" in refused and tag in refused


# A Windows Python simulated on Linux: sys.platform says win32 before the
# package is imported, ctypes.util.find_library searches PATH as it does
# there, and ctypes.CDLL records what it is asked to load and
# fails as Windows does for a DLL whose driver is missing.
WINDOWS_LOADER = """
    import ctypes, ctypes.util, json, os, sys
    sys.platform = "win32"
    def find_library(name):  # as CPython's on Windows: the first hit along PATH
        for folder in os.environ["PATH"].split(os.pathsep):
            for path in (os.path.join(folder, name), os.path.join(folder, name + ".dll")):
                if os.path.isfile(path):
                    return path
    ctypes.util.find_library = find_library
    sys.path.insert(0, sys.argv[1])
    from zxd25 import _native
    _native.bits = lambda: 64
    asked = []
    def cdll(name, *args, **kwargs):
        asked.append(name)
        raise OSError(f"[WinError 126] The specified module could not be found ({name})")
    ctypes.CDLL = cdll
    out = {"default": _native.default_name()}
    try:
        _native.Native(sys.argv[2] if len(sys.argv) > 2 else None, None)
    except Exception as e:
        out["error"] = [type(e).__name__, str(e)]
    out["asked"] = asked
    print(json.dumps(out))
"""


def test_windows_loader_searches_no_path_and_checks_widths(tmp_path):
    win64, win32 = need("ZXD25_WIN64_DLL"), need("ZXD25_WIN32_DLL")
    dll64, dll32 = open(win64, "rb").read(), open(win32, "rb").read()
    # A writable folder and "." ahead of the real PATH, and the current
    # directory, each with a ZXD25.dll and an ftd2xx.dll of the right width:
    # none of them may be loaded.
    writable, cwd, system = tmp_path / "writable", tmp_path / "cwd", tmp_path / "Windows"
    for folder in (writable, cwd):
        folder.mkdir()
        (folder / "ZXD25.dll").write_bytes(dll64)
        (folder / "ftd2xx.dll").write_bytes(dll64)
    (system / "System32").mkdir(parents=True)
    env = pip_env()
    env.update(PATH=os.pathsep.join([str(writable), ".", env["PATH"]]), SystemRoot=str(system))

    def probe(package, *path):
        return json.loads(run([sys.executable, "-c", textwrap.dedent(WINDOWS_LOADER), str(package), *path],
                              env=env, cwd=cwd).strip().splitlines()[-1])

    def paths_asked(got):
        return [n for n in got["asked"] if os.path.dirname(n)]

    # No DLL inside the package (the source folder, the pure wheel): the bare
    # names only, which Windows looks for in the safe folders alone.
    got = probe(PACKAGE)
    assert got["default"] == "ZXD25.dll"
    assert got["asked"] == ["ZXD25.dll", "ftd2xx.dll"]
    assert got["error"][0] == "DriverMissing"

    # A path given to load() of the other width: refused, never loaded.
    (tmp_path / "ZXD25-32.dll").write_bytes(dll32)
    got = probe(PACKAGE, str(tmp_path / "ZXD25-32.dll"))
    assert got["asked"] == [] and got["error"][0] == "OSError"
    assert "is 32-bit, but this is a 64-bit Python" in got["error"][1]

    # The installed driver in System32 of the other width: named as such.
    (system / "System32" / "ftd2xx.dll").write_bytes(dll32)
    got = probe(PACKAGE)
    assert got["error"][0] == "DriverMissing"
    assert "System32" in got["error"][1] and "is 32-bit" in got["error"][1] and "needs the 64-bit" in got["error"][1]

    # The win_amd64 wheel with a 32-bit ftd2xx.dll beside its DLL: the package's
    # own DLL by its path, the driver beside it refused for its width, never loaded.
    target = tmp_path / "site"
    wheel = build_wheel(tmp_path / "dist", "--library", win64, "--tag", "win_amd64")
    run([sys.executable, "-m", "pip", "install", "--no-index", "--no-deps", "--only-binary=:all:",
         "--platform", "win_amd64", "--python-version", "3.11", "--target", str(target), wheel], env=pip_env())
    inside = target / "zxd25"
    (inside / "ftd2xx.dll").write_bytes(dll32)
    (system / "System32" / "ftd2xx.dll").unlink()
    got = probe(target)
    assert got["default"] == str(inside / "ZXD25.dll")
    assert paths_asked(got) == [str(inside / "ZXD25.dll")]
    assert got["error"][0] == "DriverMissing"
    assert str(inside / "ftd2xx.dll") in got["error"][1] and "is 32-bit" in got["error"][1]

    # A file of that name that is no DLL at all.
    (inside / "ftd2xx.dll").write_bytes(b"not a DLL\n")
    got = probe(target)
    assert "not a Windows DLL" in got["error"][1]


def _source_folder(tmp_path):
    return PACKAGE


def _shipped_folder(tmp_path):
    run(["bash", SHIP, str(tmp_path / "kit")])
    folder = tmp_path / "kit" / "bindings" / "python"
    with open(folder / "zxd25" / "_version.py") as f:
        assert f'__version__ = "{VERSION}"' in f.read()
    return folder


def _sdist(tmp_path):
    out = run([sys.executable, BACKEND, "sdist", str(tmp_path / "sdist")],
              env=dict(os.environ, SOURCE_DATE_EPOCH=EPOCH)).strip()
    assert os.path.basename(out) == f"zxd25-{VERSION}.tar.gz"
    with tarfile.open(out) as t:
        assert f"zxd25-{VERSION}/zxd25/_version.py" in t.getnames()
    return out


@pytest.mark.parametrize("source", [_source_folder, _shipped_folder, _sdist],
                         ids=["source tree", "shipped folder", "sdist"])
def test_source_package_installs_offline_with_the_project_version(tmp_path, source):
    library, simdriver = need("ZXD25_LINUX_LIBRARY"), need("ZXD25_SIMDRIVER")
    venv = Venv(tmp_path / "venv")
    venv.install(source(tmp_path))
    # A pure wheel: the system's library, found on the library path.
    got = venv.script("""
        import importlib.metadata as md, json, os, zxd25
        dist = md.distribution("zxd25")
        print(json.dumps({"version": zxd25.__version__, "metadata": dist.version,
                          "wheel": dist.read_text("WHEEL"), "readers": [list(x) for x in zxd25.readers()],
                          "library": zxd25._lib.path, "files": sorted(os.listdir(os.path.dirname(zxd25.__file__)))}))
    """, os.path.dirname(library) + ":" + simdriver)
    assert got["version"] == got["metadata"] == VERSION
    assert "Tag: py3-none-any" in got["wheel"] and "Root-Is-Purelib: true" in got["wheel"]
    assert got["library"] == "libzxd25.so.1"
    assert not [f for f in got["files"] if f.endswith((".so.1", ".dll"))]
    assert got["readers"] == DEMO_READERS


DRIVER_CASES = """
    import json, zxd25
    out = {}
    for what, call in (("readers", zxd25.readers), ("open", lambda: zxd25.Reader(0))):
        try:
            out[what] = ["returned", repr(call())]
        except zxd25.ZxdError as e:
            out[what] = [type(e).__name__, str(e), isinstance(e, zxd25.ReaderGoneError)]
    print(json.dumps(out))
"""


def test_driver_missing_is_named_never_a_missing_reader(tmp_path):
    library, simdriver = need("ZXD25_LINUX_LIBRARY"), need("ZXD25_SIMDRIVER")
    venv = Venv(tmp_path / "venv")
    venv.install(build_wheel(tmp_path / "dist", "--library", library, "--tag", "manylinux2014_x86_64"))
    # A library called libftd2xx.so that is not the driver (ours, renamed).
    impostor = tmp_path / "impostor"
    impostor.mkdir()
    (impostor / "libftd2xx.so").write_bytes(open(library, "rb").read())
    no_reader = tmp_path / "no-reader.scn"
    no_reader.write_text("[device]\nmanufacturer = Other\ndescription = USB Serial Cable\n"
                         "pid = 0x6001\nserial_text = A1B2C3D4\n")

    for folder, why in (("", "cannot open shared object file"),
                        (str(impostor), "lacks the driver's FT_ListDevices")):
        got = venv.script(DRIVER_CASES, folder)
        for what in ("readers", "open"):
            assert got[what][0] == "DriverMissingError", (folder, what, got[what])
            kind, text, gone = got[what]
            assert not gone
            assert "the USB driver library libftd2xx.so could not be loaded" in text
            assert why in text and "D2XX driver for Linux" in text
            assert "plugged in" not in text and "no such reader" not in text

    # The driver there, no reader on the bus: an empty list, and opening says
    # what it always said.
    got = venv.script(DRIVER_CASES, simdriver, scenario=str(no_reader))
    assert got["readers"] == ["returned", "[]"]
    kind, text, gone = got["open"]
    assert kind == "ReaderGoneError" and gone and "plugged in" in text
