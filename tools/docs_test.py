#!/usr/bin/env python3
"""The documentation, checked against the tree it describes.

Usage: docs_test.py ROOT WORKDIR   (WORKDIR inside ROOT/build; emptied first)

The rules the guides are written to:

- Every ```sh block of docs/integrators.md and docs/maintainers.md is run.
  The sh blocks under one `##` heading run in order in one bash shell
  (set -e, pipefail), from the repository root, with ROOT set to it. Each
  section gets a fresh shell, and HOME and TMPDIR point into a fresh folder
  under WORKDIR, so `mktemp -d` and anything a command keeps in HOME land
  there. The Linux builds must be there already (make test builds build/native
  and build/linux first). A failing command fails the test with the guide,
  its line and the command.
- ```console, ```bat and ```powershell blocks are not run (Windows, a
  reader, root, or too long). Their `make` targets and the repository
  scripts they name must still exist, as must those of `make ...` in inline
  code anywhere in README.md and docs/*.md.
- Every relative link of README.md and docs/*.md must reach a file or
  folder, and its #anchor a heading there, as GitHub makes anchors.
- The examples of the tool's manual page, reader/tool/zxd25-tool.1 (the
  lines between .EX and .EE, roff escapes undone), run in one shell from the
  Linux folder as it ships (tools/dist.sh --linux-only), as the page says.
"""
import os
import re
import shutil
import subprocess
import sys

GUIDES = ["docs/integrators.md", "docs/maintainers.md"]
MANPAGE = "reader/tool/zxd25-tool.1"
NOT_RUN = {"console", "bat", "powershell"}
SECTION_TIMEOUT = 240  # seconds; the slowest section (a venv, pip) takes a few

failures = []


def fail(where, what):
    failures.append(f"{where}: {what}")
    print(f"FAIL {where}: {what}", flush=True)


def fences(text):
    """(info, first line number, lines, heading of the ## section) per fenced block."""
    blocks, section = [], ""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        m = re.match(r"^(```+|~~~+)\s*([\w+-]*)", lines[i])
        if not m:
            if lines[i].startswith("## "):
                section = lines[i][3:].strip()
            i += 1
            continue
        fence, info, start, body = m.group(1), m.group(2), i + 2, []
        i += 1
        while i < len(lines) and not lines[i].startswith(fence):
            body.append(lines[i])
            i += 1
        blocks.append((info, start, body, section))
        i += 1
    return blocks


def prose(text):
    """The lines outside fenced blocks, as (line number, text)."""
    out, inside, fence = [], False, ""
    for n, line in enumerate(text.split("\n"), 1):
        m = re.match(r"^(```+|~~~+)", line)
        if m and not inside:
            inside, fence = True, m.group(1)
        elif inside and line.startswith(fence):
            inside = False
        elif not inside:
            out.append((n, line))
    return out


def logical(lines, k):
    """The whole command around line k (0-based), continuation lines joined."""
    a = k
    while a > 0 and lines[a - 1].rstrip().endswith("\\"):
        a -= 1
    b = k
    while b < len(lines) - 1 and lines[b].rstrip().endswith("\\"):
        b += 1
    return " ".join(line.strip().rstrip("\\").strip() for line in lines[a:b + 1])


def run_shell(name, pieces, root, work, env_extra=None, cwd=None):
    """Runs pieces, a list of (where, line number, lines), in one bash.
    Reports the first failing command by its place in the source."""
    os.makedirs(work)
    home, tmp = os.path.join(work, "home"), os.path.join(work, "tmp")
    os.makedirs(home)
    os.makedirs(tmp)
    failed_at = os.path.join(work, "failed-at")
    script, origin = ["set -eE -o pipefail",
                      f"trap 'echo \"$LINENO $?\" >{failed_at}; trap - ERR' ERR"], {}
    for where, first, lines in pieces:
        for k, line in enumerate(lines):
            script.append(line)
            origin[len(script)] = (where, first + k, lines, k)
    path = os.path.join(work, "script.sh")
    with open(path, "w") as f:
        f.write("\n".join(script) + "\n")
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("MAKE", "MFLAGS", "ZXSIM_", "PKG_CONFIG", "PYTHON", "PIP_", "VIRTUAL_ENV"))
           and k not in ("LD_LIBRARY_PATH", "DESTDIR", "PREFIX", "CMAKE_PREFIX_PATH")}
    env.update(ROOT=root, HOME=home, TMPDIR=tmp, PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.update(env_extra or {})
    print(f"== {name}", flush=True)
    try:
        p = subprocess.run(["bash", path], cwd=cwd or root, env=env, stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=SECTION_TIMEOUT)
        out, rc = p.stdout, p.returncode
    except subprocess.TimeoutExpired as e:
        out = e.stdout.decode() if isinstance(e.stdout, bytes) else (e.stdout or "")
        print(out)
        fail(name, f"took longer than {SECTION_TIMEOUT} s")
        return
    print(out, end="", flush=True)
    if rc == 0:
        return
    where, cmd = name, "(no command named: the shell ended with %d)" % rc
    if os.path.exists(failed_at):
        lineno, code = open(failed_at).read().split()
        if int(lineno) in origin:
            src, n, lines, k = origin[int(lineno)]
            where, cmd, rc = f"{src}:{n}", logical(lines, k), int(code)
    why = f"exit status {rc}"
    if rc == 127:
        why = "a command there no longer exists (exit status 127)"
    elif "No rule to make target" in out:
        why = "make has no such target"
    fail(where, f"{why}: {cmd}")


def make_targets(root):
    p = subprocess.run(["make", "-pRrq", "-f", "Makefile", "__zx_no_such_target__"], cwd=root,
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                       env={k: v for k, v in os.environ.items() if not k.startswith("MAKE")})
    targets, skip = set(), False
    for line in p.stdout.split("\n"):
        if line.startswith("# Not a target"):
            skip = True
        elif not line:
            skip = False
        elif not skip and re.match(r"^[^#\t%.][^=\t]*:([^=]|$)", line):
            targets.update(line.split(":")[0].split())
    return targets


def check_named_commands(where, command, root, targets):
    """A command not run: its make targets and repository scripts must exist."""
    words = command.split()
    while words and (words[0] == "sudo" or re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0])):
        words = words[1:]
    if not words:
        return
    if words[0] == "make":
        for w in words[1:]:
            if w.startswith("-") or "=" in w:
                continue
            if w not in targets:
                fail(where, f"make has no target {w}: {command}")
    elif re.match(r"^(\./)?[\w.-]+/[\w./-]+$", words[0]) and not words[0].startswith(("dist/", "build/")):
        if not os.path.exists(os.path.join(root, words[0])):
            fail(where, f"{words[0]} no longer exists: {command}")


def slug(heading):
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # links keep their text
    text = re.sub(r"<[^>]+>", "", text)
    # _emphasis_ loses its marks, code keeps its underscores; * goes as punctuation
    parts = re.split(r"(`[^`]*`)", text)
    text = "".join(part[1:-1] if part.startswith("`") else
                   re.sub(r"(?<!\w)_+(\S(?:.*?\S)?)_+(?!\w)", r"\1", part) for part in parts)
    return re.sub(r"[^\w\- ]", "", text.strip().lower()).replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    text = open(path, encoding="utf-8").read()
    for _, line in prose(text):
        m = re.match(r"^#{1,6}\s+(.*?)\s*#*\s*$", line)
        if m:
            s = slug(m.group(1))
            n = seen.get(s, 0)
            seen[s] = n + 1
            found.add(s if n == 0 else f"{s}-{n}")
        for a in re.findall(r'<a\s+(?:name|id)="([^"]+)"', line):
            found.add(a)
    return found


def check_links(root, files):
    cache = {}
    for rel in files:
        path = os.path.join(root, rel)
        text = open(path, encoding="utf-8").read()
        for n, line in prose(text):
            line = re.sub(r"`[^`]*`", "", line)  # code spans hold no links
            targets = re.findall(r"\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)", line)
            targets += re.findall(r"^\s*\[[^\]]+\]:\s*<?(\S+?)>?(?:\s|$)", line)
            for t in targets:
                if re.match(r"^[a-zA-Z][a-zA-Z0-9+.-]*:", t):
                    continue  # http:, mailto: and the like
                file_part, _, anchor = t.partition("#")
                if file_part.startswith("/"):
                    target = os.path.join(root, file_part.lstrip("/"))
                elif file_part:
                    target = os.path.normpath(os.path.join(os.path.dirname(path), file_part))
                else:
                    target = path
                where = f"{rel}:{n}"
                if not os.path.exists(target):
                    fail(where, f"the link {t} leads nowhere ({os.path.relpath(target, root)} does not exist)")
                    continue
                if anchor and target.endswith(".md"):
                    if target not in cache:
                        cache[target] = anchors(target)
                    if anchor not in cache[target]:
                        fail(where, f"the link {t}: {os.path.relpath(target, root)} has no heading #{anchor}")


def unroff(line):
    escapes = {r"\-": "-", r"\e": "\\", r"\(aq": "'", r"\(dq": '"', r"\(ti": "~", r"\(ha": "^",
               r"\(rs": "\\", r"\(em": "--", r"\~": " ", r"\ ": " ", r"\&": "", r"\|": "", r"\^": ""}
    return re.sub(r"\\\([a-z]{2}|\\.", lambda m: escapes.get(m.group(0), m.group(0)), line)


def manpage_examples(root, work):
    path = os.path.join(root, MANPAGE)
    if not os.path.exists(path):
        fail(MANPAGE, "the tool's manual page does not exist: its examples cannot be run")
        return
    pieces, inside, block = [], False, None
    for n, line in enumerate(open(path, encoding="utf-8").read().split("\n"), 1):
        if line.startswith(".EX"):
            inside, block = True, (MANPAGE, n + 1, [])
        elif line.startswith(".EE"):
            inside = False
            pieces.append(block)
        elif inside:
            # roff requests and comments inside an example are no commands
            block[2].append("" if line.startswith((".", "'", '\\"')) else unroff(line))
    if not any(line.strip() for _, _, lines in pieces for line in lines):
        fail(MANPAGE, "the manual page has no examples between .EX and .EE")
        return
    # The page's examples run from the Linux folder as it ships (bin/,
    # testing/ and the rest), which is where the page says to run them.
    scratch = os.path.join(work, "manpage")
    dist = os.path.join(work, "manpage-dist")
    laid = subprocess.run([os.path.join(root, "tools/dist.sh"), "--linux-only"], cwd=root,
                          env=dict(os.environ, DIST_DIR=dist), stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True)
    if laid.returncode != 0:
        print(laid.stdout)
        fail(MANPAGE, "tools/dist.sh --linux-only failed: the examples have no Linux folder to run in")
        return
    run_shell("the manual page's examples", pieces, root, scratch,
              cwd=os.path.join(dist, "linux-x86_64"))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    root = os.path.realpath(sys.argv[1])
    work = os.path.realpath(sys.argv[2])
    if not work.startswith(os.path.join(root, "build") + os.sep):
        sys.exit(f"docs_test: WORKDIR must be inside {root}/build")
    for need in ("build/linux/bin/zxd25-tool", "build/linux/simdriver/libftd2xx.so",
                 "build/native/bin/zxd25-tool", "build/native/simdriver/libftd2xx.so"):
        if not os.path.exists(os.path.join(root, need)):
            sys.exit(f"docs_test: {need} is missing: build the native preset and make build-linux first")
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)

    targets = make_targets(root)
    docs = ["README.md"] + sorted("docs/" + f for f in os.listdir(os.path.join(root, "docs"))
                                  if f.endswith(".md"))
    for rel in docs:
        text = open(os.path.join(root, rel), encoding="utf-8").read()
        for n, line in prose(text):
            for code in re.findall(r"`(make(?: [^`]*)?)`", line):
                check_named_commands(f"{rel}:{n}", code, root, targets)
        for info, first, lines, _ in fences(text):
            if info == "console":
                for k, line in enumerate(lines):
                    if line.strip() and not (k and lines[k - 1].rstrip().endswith("\\")):
                        check_named_commands(f"{rel}:{first + k}", logical(lines, k), root, targets)
    check_links(root, docs)

    for guide in GUIDES:
        path = os.path.join(root, guide)
        if not os.path.exists(path):
            fail(guide, "the guide does not exist")
            continue
        sections = {}
        for info, first, lines, section in fences(open(path, encoding="utf-8").read()):
            if info == "sh":
                sections.setdefault(section, []).append((guide, first, lines))
            elif info not in NOT_RUN | {"", "text", "cmake", "python", "csharp", "pascal", "ini", "c"}:
                fail(f"{guide}:{first - 1}", f"a block marked {info}: mark it sh (run) or console (not run)")
        for i, (section, pieces) in enumerate(sections.items()):
            run_shell(f"{guide}, {section}", pieces, root,
                      os.path.join(work, f"{os.path.basename(guide)[:-3]}-{i}"))

    manpage_examples(root, work)

    if failures:
        print(f"\ndocs_test: {len(failures)} failed:", *failures, sep="\n  ")
        sys.exit(1)
    print("docs_test: the guides' commands ran, the links lead somewhere, the manual page's examples ran")


if __name__ == "__main__":
    main()
