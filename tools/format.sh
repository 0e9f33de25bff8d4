#!/usr/bin/env bash
# Formats the tracked C++ sources with .clang-format, or with --check names
# the files that are not formatted (make test runs the check). Both use the
# clang-format named here, so a tree formatted by `make format` passes.
#   tools/format.sh            formats in place (installs clang-format first)
#   tools/format.sh --check    exits 1 naming the unformatted files
#   tools/format.sh --install  installs clang-format only
# The C examples we ship (*.c) keep C's own style and are not formatted.
set -uo pipefail
cd "$(dirname "$0")/.."

clang_format=clang-format-14

case "${1:-}" in
  --install) command -v "$clang_format" >/dev/null || exec tools/install-deps.sh "$clang_format"; exit 0 ;;
  --check) check=1 ;;
  "") check="" ; tools/install-deps.sh "$clang_format" || exit 1 ;;
  *) echo "usage: $0 [--check|--install]" >&2; exit 2 ;;
esac

if ! command -v "$clang_format" >/dev/null; then
  echo "$clang_format is missing: make deps (or tools/format.sh --install) installs it" >&2
  exit 1
fi
if ! files=$(git ls-files '*.cpp' '*.h' 2>/dev/null); then
  echo "not a git checkout: the tracked sources are unknown" >&2
  exit 1
fi

if [ -z "$check" ]; then
  tr '\n' '\0' <<<"$files" | xargs -0 "$clang_format" -i
  exit
fi

# One run over every file; clang-format names each spot it would change.
out=$(tr '\n' '\0' <<<"$files" | xargs -0 "$clang_format" --dry-run -Werror 2>&1)
rc=$?
unformatted=$(sed -nE 's/^(.+):[0-9]+:[0-9]+: error: code should be clang-formatted.*/\1/p' <<<"$out" | uniq)
if [ -n "$unformatted" ]; then
  echo "Not formatted as .clang-format says ($clang_format):"
  sed 's/^/  /' <<<"$unformatted"
  echo "Fix: make format (it formats every tracked source; to see a file's changes:"
  echo "  $clang_format <file> | diff <file> -)"
  exit 1
fi
if [ "$rc" -ne 0 ]; then
  echo "$clang_format failed:" >&2
  echo "$out" >&2
  exit 1
fi
echo "$(wc -l <<<"$files") sources formatted as .clang-format says"
