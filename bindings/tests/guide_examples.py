#!/usr/bin/env python3
"""Runs the guide's Python, C# and Pascal examples as they stand over the
library and the simulated driver the environment names (demo scenario:
reader 0 holds a card with UID 04 A1 B2 C3 and 00 12 D6 87 in block 4).

Usage: guide_examples.py GUIDE.md WORK_DIR LIBRARY_DIR
"""

import os
import re
import subprocess
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(__file__), "..", ".."))
EXPECT = {
    "python": "04 a1 b2 c3 00 12 d6 87",
    "csharp": "04-A1-B2-C3 00-12-D6-87",
    "pascal": "Type A card, UID of 4 bytes, first 4",
}


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    return r.returncode, r.stdout


def main() -> int:
    guide, work, libdir = sys.argv[1:]
    text = open(guide, encoding="utf-8").read()
    blocks = dict(re.findall(r"```(python|csharp|pascal)\n(.*?)```", text, flags=re.S))
    os.makedirs(work, exist_ok=True)
    failures = 0
    for lang, expect in EXPECT.items():
        code = blocks.get(lang)
        if code is None:
            print(f"{lang}: the guide has no example")
            failures += 1
            continue
        if lang == "python":
            env = dict(os.environ, PYTHONPATH=os.path.join(ROOT, "bindings", "python"))
            rc, out = run([sys.executable, "-c", code], env=env)
        elif lang == "csharp":
            lines = code.splitlines()
            usings = [l for l in lines if l.startswith("using ") and l.endswith(";")]
            body = [l for l in lines if l not in usings]
            src = os.path.join(work, "Example.cs")
            with open(src, "w") as f:
                f.write("\n".join(usings) + "\nstatic class Example {\nstatic void Main() {\n"
                        + "\n".join(body) + "\n}\n}\n")
            exe = os.path.join(work, "Example.exe")
            rc, out = run(["mcs", "-nologo", "-warnaserror+", f"-out:{exe}",
                           os.path.join(ROOT, "bindings", "csharp", "Zxd25.cs"), src])
            if rc == 0:
                rc, out = run(["mono", exe])
        else:
            src = os.path.join(work, "example.pas")
            with open(src, "w") as f:
                f.write("program example;\n{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}\n" + code)
            rc, out = run(["fpc", "-Mdelphi", "-Sew", "-vew", f"-FU{work}", f"-FE{work}",
                           "-Fu" + os.path.join(ROOT, "bindings", "pascal"), f"-Fl{libdir}", src])
            if rc == 0:
                rc, out = run([os.path.join(work, "example")])
        ok = rc == 0 and expect in out
        print(f"{lang}: {'ok' if ok else 'FAILED (exit ' + str(rc) + ')'}\n" + "".join("    " + l + "\n" for l in out.splitlines()))
        failures += not ok
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
