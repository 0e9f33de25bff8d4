#!/usr/bin/env python3
"""The ARM boards' library in the packages of a dist folder: each ARM folder
(linux-aarch64, linux-armhf) that dist laid out has its wheel
(manylinux2014_aarch64, manylinux2014_armv7l) and its NuGet runtime
(runtimes/linux-arm64/native, runtimes/linux-arm/native), each carrying that
folder's library byte for byte. Exit 1 on a fault.
Usage: linux_arm_packages.py DIST"""
import glob
import os
import sys
import zipfile

# folder: wheel tag, NuGet runtime id, ELF machine
ARCHES = {
    "linux-aarch64": ("manylinux2014_aarch64", "linux-arm64", 183),
    "linux-armhf": ("manylinux2014_armv7l", "linux-arm", 40),
}


def main() -> int:
    dist = sys.argv[1]
    errors = []
    nupkgs = glob.glob(os.path.join(dist, "nuget", "*.nupkg"))
    seen = 0
    for folder, (tag, rid, machine) in ARCHES.items():
        libs = glob.glob(os.path.join(dist, folder, "lib", "libzxd25.so.*.*.*"))
        if not libs:
            print(f"{folder}: not laid out")
            continue
        seen += 1
        with open(libs[0], "rb") as f:
            lib = f.read()
        if int.from_bytes(lib[18:20], "little") != machine:
            errors.append(f"{libs[0]} is not for ELF machine {machine}")
        wheels = glob.glob(os.path.join(dist, "python", f"zxd25-*-py3-none-{tag}.whl"))
        if len(wheels) != 1:
            errors.append(f"dist/python has {len(wheels)} {tag} wheels, not 1")
        else:
            with zipfile.ZipFile(wheels[0]) as z:
                if z.read("zxd25/libzxd25.so.1") != lib:
                    errors.append(f"{wheels[0]} does not carry {folder}'s library")
                wheel_meta = [n for n in z.namelist() if n.endswith(".dist-info/WHEEL")]
                if not wheel_meta or f"Tag: py3-none-{tag}" not in z.read(wheel_meta[0]).decode():
                    errors.append(f"{wheels[0]}: its WHEEL file has no tag {tag}")
        if len(nupkgs) != 1:
            errors.append(f"dist/nuget has {len(nupkgs)} packages, not 1")
            continue
        with zipfile.ZipFile(nupkgs[0]) as z:
            name = f"runtimes/{rid}/native/libzxd25.so"
            if name not in z.namelist():
                errors.append(f"{nupkgs[0]} has no {name}")
            elif z.read(name) != lib:
                errors.append(f"{nupkgs[0]}: {name} is not {folder}'s library")
        print(f"{folder}: {os.path.basename(wheels[0]) if wheels else '-'}, {rid}")
    if seen == 0:
        errors.append(f"{dist} has no ARM folder")
    for e in errors:
        print("FAIL:", e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
