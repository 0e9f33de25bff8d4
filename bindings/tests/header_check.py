#!/usr/bin/env python3
"""Checks a binding against zxd25.h: the same function names and, for each,
the same number of parameters with the same widths (and signedness, and
pointer or value), cdecl, and a 16-bit unsigned result.

The expectations are generated from the header on every run, so a binding
that drifts from it fails:
  python  - the loaded ctypes functions' argtypes and restype are compared;
  csharp  - a C# program generated from the header inspects NativeMethods by
            reflection and resolves every entry point in the library;
  pascal  - a Pascal program generated from the header assigns every function
            of the unit to a procedure type written from the header, so the
            compiler refuses any difference; it links against the library.

Usage: header_check.py HEADER EXPORTS LANG WORK_DIR LIBRARY
  EXPORTS: the library's export list, to prove the header parse is complete.
  LIBRARY: the built libzxd25.so (its folder must also be on LD_LIBRARY_PATH).
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
from typing import Dict, List, Tuple

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))

# C type -> kind: width in bits, u/i for signedness, p for a pointer to that width.
SCALARS = {"uint8_t": "u8", "int16_t": "i16", "uint16_t": "u16", "uint32_t": "u32"}
POINTEES = {"char": "p8", "uint8_t": "p8", "uint16_t": "p16", "uint32_t": "p32"}

Prototypes = Dict[str, Tuple[str, List[str]]]


def parse_header(path: str) -> Prototypes:
    text = open(path, encoding="utf-8").read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    found: Prototypes = {}
    for ret, name, params in re.findall(r"(\w+)\s+ZXD25_CALL\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        if ret not in SCALARS:
            raise SystemExit(f"{name}: result type {ret} has no kind")
        kinds = []
        params = " ".join(params.split())
        if params not in ("", "void"):
            for p in params.split(","):
                m = re.fullmatch(r"\s*(?:const\s+)?(\w+)\s*(\*?)\s*\w+\s*", p)
                if not m:
                    raise SystemExit(f"{name}: cannot read parameter '{p.strip()}'")
                ctype, star = m.groups()
                table = POINTEES if star else SCALARS
                if ctype not in table:
                    raise SystemExit(f"{name}: parameter type {ctype}{star} has no kind")
                kinds.append(table[ctype])
        if name in found:
            raise SystemExit(f"{name} is declared twice")
        found[name] = (SCALARS[ret], kinds)
    return found


def compare(expected: Prototypes, actual: Dict[str, Tuple[str, List[str]]], lang: str) -> int:
    errors = []
    for name in sorted(set(expected) - set(actual)):
        errors.append(f"{name}: missing")
    for name in sorted(set(actual) - set(expected)):
        errors.append(f"{name}: not in zxd25.h")
    for name in sorted(set(expected) & set(actual)):
        (eret, eargs), (aret, aargs) = expected[name], actual[name]
        if aret != eret:
            errors.append(f"{name}: result {aret}, zxd25.h has {eret}")
        if len(aargs) != len(eargs):
            errors.append(f"{name}: {len(aargs)} parameters, zxd25.h has {len(eargs)}")
        else:
            for i, (e, a) in enumerate(zip(eargs, aargs), 1):
                if e != a:
                    errors.append(f"{name}: parameter {i} is {a}, zxd25.h has {e}")
    for e in errors:
        print(f"{lang}: {e}")
    if not errors:
        print(f"{lang}: all {len(expected)} functions match zxd25.h")
    return 1 if errors else 0


# ---- Python: the ctypes functions as loaded

def check_python(expected: Prototypes, work: str, library: str) -> int:
    import ctypes

    sys.path.insert(0, os.path.join(ROOT, "bindings", "python"))
    from zxd25 import _native

    def kind(t: object) -> str:
        if isinstance(t, type) and issubclass(t, ctypes.c_char_p):
            return "p8"
        if isinstance(t, type) and issubclass(t, ctypes._Pointer):
            inner = kind(t._type_)
            return "p" + inner[1:] if inner[0] in "ui" else "?"
        if isinstance(t, type) and issubclass(t, ctypes._SimpleCData) and t._type_ in "bBhHiIlLqQ":
            signed = t(-1).value < 0
            return ("i" if signed else "u") + str(8 * ctypes.sizeof(t))
        return f"?{t!r}"

    native = _native.Native(library, lambda r, f, a: r)
    if native.raw._func_flags_ != ctypes._FUNCFLAG_CDECL:
        print("python: the library is not loaded as cdecl (CDLL)")
        return 1
    actual = {}
    for name in _native.PROTOTYPES:
        for fn in [getattr(native.raw, name)] + ([getattr(native.checked, name)]
                                                 if hasattr(native.checked, name) else []):
            got = (kind(fn.restype), [kind(t) for t in fn.argtypes or []])
            if name in actual and actual[name] != got:
                print(f"python: {name}: the raw and checked functions differ")
                return 1
            actual[name] = got
    return compare(expected, actual, "python")


# ---- C#: reflection over NativeMethods

CSHARP = r"""
using System;
using System.Collections.Generic;
using System.Reflection;
using System.Runtime.InteropServices;

static class HeaderCheck
{
    static readonly string[][] Expected = {
%(table)s
    };

    static string Kind(Type t)
    {
        if (t.IsByRef || t.IsArray) { string k = Kind(t.GetElementType()); return k[0] == 'u' || k[0] == 'i' ? "p" + k.Substring(1) : "?"; }
        if (t == typeof(byte)) return "u8";
        if (t == typeof(sbyte)) return "i8";
        if (t == typeof(ushort)) return "u16";
        if (t == typeof(short)) return "i16";
        if (t == typeof(uint)) return "u32";
        if (t == typeof(int)) return "i32";
        if (t == typeof(ulong)) return "u64";
        if (t == typeof(long)) return "i64";
        return "?" + t.Name;
    }

    static int Main()
    {
        var errors = new List<string>();
        var methods = new Dictionary<string, MethodInfo>();
        foreach (var m in typeof(Zxd25.NativeMethods).GetMethods(BindingFlags.Public | BindingFlags.NonPublic | BindingFlags.Static))
        {
            var attrs = m.GetCustomAttributes(typeof(DllImportAttribute), false);
            if (attrs.Length == 0) continue;
            var dll = (DllImportAttribute)attrs[0];
            string entry = dll.EntryPoint ?? m.Name;
            if (dll.CallingConvention != CallingConvention.Cdecl) errors.Add(entry + ": not CallingConvention.Cdecl");
            if (!dll.ExactSpelling) errors.Add(entry + ": ExactSpelling is not set");
            if (methods.ContainsKey(entry)) errors.Add(entry + ": declared twice");
            methods[entry] = m;
        }
        var seen = new HashSet<string>();
        foreach (var e in Expected)
        {
            string name = e[0];
            seen.Add(name);
            MethodInfo m;
            if (!methods.TryGetValue(name, out m)) { errors.Add(name + ": missing"); continue; }
            string ret = Kind(m.ReturnType);
            if (ret != e[1]) errors.Add(name + ": result " + ret + ", zxd25.h has " + e[1]);
            var ps = m.GetParameters();
            if (ps.Length != e.Length - 2) { errors.Add(name + ": " + ps.Length + " parameters, zxd25.h has " + (e.Length - 2)); continue; }
            for (int i = 0; i < ps.Length; ++i)
            {
                string k = Kind(ps[i].ParameterType);
                if (k != e[i + 2]) errors.Add(name + ": parameter " + (i + 1) + " (" + ps[i].Name + ") is " + k + ", zxd25.h has " + e[i + 2]);
            }
            try { Marshal.Prelink(m); }
            catch (Exception x) { errors.Add(name + ": does not resolve in the library: " + x.GetType().Name); }
        }
        foreach (var name in methods.Keys)
            if (!seen.Contains(name)) errors.Add(name + ": not in zxd25.h");
        foreach (var s in errors) Console.WriteLine("csharp: " + s);
        if (errors.Count == 0) Console.WriteLine("csharp: all " + Expected.Length + " functions match zxd25.h");
        return errors.Count == 0 ? 0 : 1;
    }
}
"""


def check_csharp(expected: Prototypes, work: str, library: str) -> int:
    rows = ",\n".join("        new[] { " + ", ".join(f'"{x}"' for x in [name, ret] + args) + " }"
                      for name, (ret, args) in expected.items())
    source = os.path.join(work, "HeaderCheck.cs")
    with open(source, "w", encoding="utf-8") as f:
        f.write("// Generated from zxd25.h by header_check.py.\n" + CSHARP % {"table": rows})
    exe = os.path.join(work, "HeaderCheck.exe")
    run(["mcs", "-nologo", "-warnaserror+", f"-out:{exe}",
         os.path.join(ROOT, "bindings", "csharp", "Zxd25.cs"), source])
    return subprocess.call(["mono", exe])


# ---- Pascal: procedure types from the header, checked by the compiler

PASCAL_TYPES = {"u8": "Byte", "i16": "SmallInt", "u16": "Word", "u32": "Cardinal",
                "p16": "PWord", "p32": "PCardinal"}


def check_pascal(expected: Prototypes, work: str, library: str, header: str) -> int:
    text_params = char_parameters(header)
    types, vars_, body = [], [], []
    for name, (ret, args) in expected.items():
        params = []
        for i, k in enumerate(args):
            t = ("PAnsiChar" if i in text_params.get(name, ()) else "PByte") if k == "p8" else PASCAL_TYPES[k]
            params.append(f"a{i}: {t}")
        plist = f"({'; '.join(params)})" if params else ""
        types.append(f"  T{name} = function{plist}: {PASCAL_TYPES[ret]}; cdecl;")
        vars_.append(f"  v{name}: T{name};")
        body.append(f"  v{name} := zxd25.{name};")
        body.append(f"  if not Assigned(v{name}) then Halt(1);")
    source = os.path.join(work, "header_check.pas")
    with open(source, "w", encoding="utf-8") as f:
        f.write("{ Generated from zxd25.h by header_check.py: every function of the unit\n"
                "  must fit a procedure type written from the header. }\n"
                "program header_check;\n{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}\nuses zxd25;\n"
                "type\n" + "\n".join(types) + "\nvar\n" + "\n".join(vars_) + "\nbegin\n"
                + "\n".join(body) + f"\n  WriteLn('pascal: all {len(expected)} functions match zxd25.h');\nend.\n")
    # The program above names every function of the header; the unit must
    # declare no other.
    unit = open(os.path.join(ROOT, "bindings", "pascal", "zxd25.pas"), encoding="utf-8").read()
    extra = sorted(set(re.findall(r"external\s+\w+\s+name\s+'(\w+)'", unit)) - set(expected))
    if extra:
        for name in extra:
            print(f"pascal: {name}: not in zxd25.h")
        return 1
    run(["fpc", "-Mdelphi", "-Sew", "-vew", f"-FU{work}", f"-FE{work}",
         "-Fu" + os.path.join(ROOT, "bindings", "pascal"), "-Fl" + os.path.dirname(library), source])
    return subprocess.call([os.path.join(work, "header_check")])


def char_parameters(header: str) -> Dict[str, set]:
    """Which parameters of each function are char* (text)."""
    text = re.sub(r"/\*.*?\*/", " ", open(header, encoding="utf-8").read(), flags=re.S)
    out: Dict[str, set] = {}
    for name, params in re.findall(r"ZXD25_CALL\s+(\w+)\s*\(([^)]*)\)", text):
        out[name] = {i for i, p in enumerate(params.split(",")) if re.match(r"\s*(const\s+)?char\s*\*", p)}
    return out


def run(cmd: List[str]) -> None:
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if r.returncode != 0:
        print(r.stdout)
        print(f"{cmd[0]} failed with exit code {r.returncode}")
        sys.exit(1)


def main() -> int:
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    header, exports, lang, work, library = sys.argv[1:]
    expected = parse_header(header)
    listed = {l.strip() for l in open(exports, encoding="utf-8") if re.match(r"[A-Za-z_]", l)}
    if set(expected) != listed:
        print("zxd25.h and the export list (reader/tests/zxd25_exports.txt) differ:", sorted(set(expected) ^ listed))
        return 1
    os.makedirs(work, exist_ok=True)
    if lang == "python":
        return check_python(expected, work, library)
    if lang == "csharp":
        return check_csharp(expected, work, library)
    if lang == "pascal":
        return check_pascal(expected, work, library, header)
    print(f"unknown language {lang}")
    return 2


if __name__ == "__main__":
    sys.exit(main())
