#!/usr/bin/env python3
"""Checks that programs and libraries are built hardened, from their headers.

Usage: check_hardening.py FILE[:MARK]... ...

FILE is a PE file (Windows, 32 or 64 bit) or an ELF file (Linux, 64 or 32
bit), as the build leaves it: the stack protector is seen in its symbol table, which
dist strips. Marks after the name:
  :fortify    the file must also hold fortified calls (a *_chk function): for
              files whose code has calls the compiler cannot prove safe
  :unguarded  no function of the file has a local array or address-taken
              local, so -fstack-protector-strong guards none: not required
Prints one row per file with what it found, then every check that failed;
exits 1 if one did.
"""

import os
import re
import struct
import sys

# PE header fields
IMAGE_FILE_RELOCS_STRIPPED = 0x0001
DLLCHAR_HIGH_ENTROPY_VA = 0x0020
DLLCHAR_DYNAMIC_BASE = 0x0040
DLLCHAR_NX_COMPAT = 0x0100
SCN_MEM_EXECUTE = 0x20000000
SCN_MEM_WRITE = 0x80000000
MACHINE_I386 = 0x014C
DIR_IMPORT, DIR_BASERELOC = 1, 5
# The MinGW runtime as DLLs: linked statically, none may be needed.
RUNTIME_DLLS = re.compile(r"^(libssp|libgcc_s|libstdc\+\+|libwinpthread|libatomic|libquadmath)[-_.\w]*\.dll$")

# ELF
ET_DYN = 3
PT_LOAD, PT_DYNAMIC, PT_INTERP = 1, 2, 3
PT_GNU_STACK, PT_GNU_RELRO = 0x6474E551, 0x6474E552
PF_X, PF_W = 1, 2
SHT_SYMTAB, SHT_DYNSYM = 2, 11
DT_NULL, DT_TEXTREL, DT_BIND_NOW, DT_FLAGS, DT_FLAGS_1 = 0, 22, 24, 30, 0x6FFFFFFB
DF_TEXTREL, DF_BIND_NOW = 0x4, 0x8
DF_1_NOW, DF_1_PIE = 0x1, 0x08000000

FORTIFIED = re.compile(r"^__\w+_chk$")


class Bad(Exception):
    pass


def cstr(data, at):
    end = data.find(b"\0", at)
    return data[at : end if end >= 0 else len(data)].decode("latin-1")


def read_pe(data):
    if data[:2] != b"MZ":
        raise Bad("not a PE file")
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe : pe + 4] != b"PE\0\0":
        raise Bad("no PE signature")
    machine, nsect, _, symtab, nsyms, opt_size, chars = struct.unpack_from("<HHIIIHH", data, pe + 4)
    opt = pe + 24
    magic = struct.unpack_from("<H", data, opt)[0]
    if magic not in (0x10B, 0x20B):
        raise Bad("unknown optional header 0x%x" % magic)
    wide = magic == 0x20B
    dllchars = struct.unpack_from("<H", data, opt + 70)[0]
    ndirs = struct.unpack_from("<I", data, opt + (108 if wide else 92))[0]
    dirs_at = opt + (112 if wide else 96)
    dirs = [struct.unpack_from("<II", data, dirs_at + 8 * i) for i in range(ndirs)]
    sections = []
    at = opt + opt_size
    for i in range(nsect):
        name = data[at : at + 8].rstrip(b"\0").decode("latin-1")
        vsize, va, rawsize, rawptr = struct.unpack_from("<IIII", data, at + 8)
        flags = struct.unpack_from("<I", data, at + 36)[0]
        sections.append((name, va, max(vsize, rawsize), rawptr, flags))
        at += 40

    def offset(rva):
        for _, va, size, rawptr, _ in sections:
            if va <= rva < va + size:
                return rawptr + rva - va
        raise Bad("address 0x%x is in no section" % rva)

    imports = []
    if len(dirs) > DIR_IMPORT and dirs[DIR_IMPORT][0]:
        at = offset(dirs[DIR_IMPORT][0])
        while True:
            desc = struct.unpack_from("<IIIII", data, at)
            if not any(desc):
                break
            imports.append(cstr(data, offset(desc[3])))
            at += 20

    # The COFF symbol table (gone once stripped); i386 names carry a leading _.
    symbols = None
    if symtab and nsyms:
        symbols = set()
        strings = symtab + 18 * nsyms
        i = 0
        while i < nsyms:
            at = symtab + 18 * i
            if data[at : at + 4] == b"\0\0\0\0":
                name = cstr(data, strings + struct.unpack_from("<I", data, at + 4)[0])
            else:
                name = data[at : at + 8].rstrip(b"\0").decode("latin-1")
            if machine == MACHINE_I386 and name.startswith("_"):
                name = name[1:]
            symbols.add(name)
            i += 1 + data[at + 17]  # and its auxiliary records

    return {
        "format": "PE32+" if wide else "PE32",
        "wide": wide,
        "chars": chars,
        "dllchars": dllchars,
        "reloc_size": dirs[DIR_BASERELOC][1] if len(dirs) > DIR_BASERELOC else 0,
        "sections": [(name, flags) for name, _, _, _, flags in sections],
        "imports": imports,
        "symbols": symbols,
    }


def read_elf(data):
    if data[:4] != b"\x7fELF":
        raise Bad("not an ELF file")
    if data[4] not in (1, 2) or data[5] != 1:
        raise Bad("not a little-endian ELF file")
    wide = data[4] == 2  # ELF64 (x86-64, arm64); ELF32 for armhf
    e_type = struct.unpack_from("<H", data, 16)[0]
    if wide:
        phoff, shoff = struct.unpack_from("<QQ", data, 32)
        phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 54)
    else:
        phoff, shoff = struct.unpack_from("<II", data, 28)
        phentsize, phnum, shentsize, shnum = struct.unpack_from("<HHHH", data, 42)
    segments = []
    for i in range(phnum):
        if wide:
            p_type, p_flags, p_offset, _, _, p_filesz = struct.unpack_from("<IIQQQQ", data, phoff + i * phentsize)
        else:
            p_type, p_offset, _, _, p_filesz, _, p_flags = struct.unpack_from("<IIIIIII", data, phoff + i * phentsize)
        segments.append((p_type, p_flags, p_offset, p_filesz))
    dynamic = {}
    dyn_format, dyn_size = ("<qQ", 16) if wide else ("<iI", 8)
    for p_type, _, p_offset, p_filesz in segments:
        if p_type == PT_DYNAMIC:
            for at in range(p_offset, p_offset + p_filesz, dyn_size):
                tag, val = struct.unpack_from(dyn_format, data, at)
                if tag == DT_NULL:
                    break
                dynamic[tag] = val
    sections = []
    for i in range(shnum):
        sh = struct.unpack_from("<IIQQQQII" if wide else "<IIIIIIII", data, shoff + i * shentsize)
        sections.append(sh)
    # Referenced or defined: the dynamic symbols, and the full table if kept.
    symbols = set()
    sym_size = 24 if wide else 16
    for _, sh_type, _, _, sh_offset, sh_size, sh_link, _ in sections:
        if sh_type in (SHT_SYMTAB, SHT_DYNSYM):
            strtab = sections[sh_link][4]
            for at in range(sh_offset, sh_offset + sh_size, sym_size):
                name = cstr(data, strtab + struct.unpack_from("<I", data, at)[0])
                symbols.add(name.split("@")[0])
    return {
        "format": "ELF64" if wide else "ELF32",
        "type": e_type,
        "segments": segments,
        "interp": any(s[0] == PT_INTERP for s in segments),
        "dynamic": dynamic,
        "symbols": symbols,
    }


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    return read_elf(data) if data[:4] == b"\x7fELF" else read_pe(data)


# Each check: column, the formats it applies to, and a test giving (passed, what was found).
def pe_flag(bit, name):
    return lambda f, _: (bool(f["dllchars"] & bit), name if f["dllchars"] & bit else "no " + name)


def pe_high_entropy(f, _):
    if not f["wide"]:
        return True, "n/a"
    return pe_flag(DLLCHAR_HIGH_ENTROPY_VA, "HIGH_ENTROPY_VA")(f, _)


def pe_relocs(f, _):
    ok = f["reloc_size"] > 0 and not f["chars"] & IMAGE_FILE_RELOCS_STRIPPED
    return ok, ".reloc %d B" % f["reloc_size"] if ok else "no relocations"


def pe_wx(f, _):
    both = [n for n, flags in f["sections"] if flags & SCN_MEM_WRITE and flags & SCN_MEM_EXECUTE]
    return not both, "W^X" if not both else "W+X: " + ",".join(both)


def pe_static(f, _):
    runtime = [d for d in f["imports"] if RUNTIME_DLLS.match(d.lower())]
    return not runtime, "static runtime" if not runtime else "needs " + ",".join(runtime)


def stack_protector(f, marks):
    if "unguarded" in marks:
        return True, "nothing to guard"
    syms = f["symbols"]
    if syms is None:
        return False, "no symbol table (stripped?)"
    want = ["__stack_chk_fail"] + (["__stack_chk_guard"] if f["format"].startswith("PE") else [])
    missing = [s for s in want if s not in syms]
    return not missing, "+".join(want) if not missing else "no " + ",".join(missing)


def fortify(f, marks):
    syms = f["symbols"] or set()
    found = sorted(s for s in syms if FORTIFIED.match(s))
    if "fortify" not in marks:
        return True, "%d _chk" % len(found) if found else "-"
    return bool(found), "%d _chk (%s)" % (len(found), ",".join(found[:3])) if found else "no _chk call"


def elf_kind(f, _):
    if f["type"] != ET_DYN:
        return False, "not PIE (ET_EXEC)"
    if not f["interp"]:
        return True, "DSO"
    pie = f["dynamic"].get(DT_FLAGS_1, 0) & DF_1_PIE
    return bool(pie), "PIE" if pie else "no DF_1_PIE"


def elf_now(f, _):
    d = f["dynamic"]
    now = DT_BIND_NOW in d or d.get(DT_FLAGS, 0) & DF_BIND_NOW or d.get(DT_FLAGS_1, 0) & DF_1_NOW
    return bool(now), "BIND_NOW" if now else "lazy binding"


def elf_relro(f, _):
    relro = any(s[0] == PT_GNU_RELRO for s in f["segments"])
    return relro, "GNU_RELRO" if relro else "no GNU_RELRO"


def elf_stack(f, _):
    stack = [s for s in f["segments"] if s[0] == PT_GNU_STACK]
    ok = bool(stack) and not stack[0][1] & PF_X
    return ok, "stack RW" if ok else ("executable stack" if stack else "no GNU_STACK")


def elf_wx(f, _):
    both = [s for s in f["segments"] if s[0] == PT_LOAD and s[1] & PF_W and s[1] & PF_X]
    textrel = DT_TEXTREL in f["dynamic"] or f["dynamic"].get(DT_FLAGS, 0) & DF_TEXTREL
    ok = not both and not textrel
    return ok, "W^X" if ok else ("TEXTREL" if textrel else "W+X segment")


PE, ELF = ("PE32", "PE32+"), ("ELF64", "ELF32")
CHECKS = [
    ("ASLR", PE, pe_flag(DLLCHAR_DYNAMIC_BASE, "DYNAMIC_BASE")),
    ("DEP", PE, pe_flag(DLLCHAR_NX_COMPAT, "NX_COMPAT")),
    ("64-bit ASLR", PE, pe_high_entropy),
    ("relocations", PE, pe_relocs),
    ("sections", PE, pe_wx),
    ("runtime", PE, pe_static),
    ("PIE/DSO", ELF, elf_kind),
    ("binding", ELF, elf_now),
    ("RELRO", ELF, elf_relro),
    ("stack", ELF, elf_stack),
    ("segments", ELF, elf_wx),
    ("stack protector", PE + ELF, stack_protector),
    ("fortify", PE + ELF, fortify),
]


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    failures = []
    for arg in argv[1:]:
        slash = arg.rfind("/") + 1
        base, *marks = arg[slash:].split(":")
        path = arg[:slash] + base
        unknown = set(marks) - {"fortify", "unguarded"}
        if unknown:
            print("unknown mark %s" % ",".join(sorted(unknown)), file=sys.stderr)
            return 2
        name = os.path.basename(path)
        try:
            info = read(path)
        except (OSError, Bad, struct.error, IndexError) as e:
            failures.append("%s: cannot read: %s" % (name, e))
            continue
        cells = []
        for column, formats, test in CHECKS:
            if info["format"] not in formats:
                continue
            ok, found = test(info, marks)
            cells.append(found if ok else "!" + found)
            if not ok:
                failures.append("%s: %s: %s" % (name, column, found))
        print("%-22s %-6s %s" % (name, info["format"], " | ".join(cells)))
    for failure in failures:
        print("FAIL " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
