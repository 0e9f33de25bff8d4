#!/usr/bin/env bash
# Every ELF file under the given files and folders loads on the oldest glibc
# its architecture has: 2.17 for x86-64 (the floor we chose) and arm64 (its
# first), 2.4 for 32-bit ARM (its first). No glibc symbol version newer than
# that, none of the C++ runtime's (GLIBCXX_, CXXABI_: it is linked in). Read
# from the version needs, which the loader checks before anything runs.
# Exit 1 on a fault.
# Usage: linux_elf_versions.sh PATH...
set -euo pipefail
for path; do
  [ -e "$path" ] || { echo "$path: no such file or folder" >&2; exit 1; }
done
status=0 count=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  count=$((count + 1))
  # e_machine, two bytes at 18 (little-endian: every architecture we ship).
  machine=$(od -An -tu2 -j18 -N2 "$file" | tr -d ' ')
  case "$machine" in
    62) floor=2.17 ;;  # x86-64
    183) floor=2.17 ;; # arm64
    40) floor=2.4 ;;   # 32-bit ARM
    *) echo "$file: no glibc floor for ELF machine $machine" >&2; status=1; continue ;;
  esac
  needs=$(objdump -p "$file" | awk '/^Version References:/ {on = 1; next} on && /^[^ ]/ {on = 0} on && NF == 4 {print $4}' | sort -u)
  bad=""
  for v in $needs; do
    case "$v" in
      GLIBCXX_* | CXXABI_*) bad+=" $v" ;;
      GLIBC_[0-9]*)
        n=${v#GLIBC_}
        [ "$(printf '%s\n%s\n' "$n" "$floor" | sort -V | tail -1)" = "$floor" ] || bad+=" $v"
        ;;
    esac
  done
  if [ -n "$bad" ]; then
    echo "$file needs$bad (newer than GLIBC_$floor, or the C++ runtime's)" >&2
    status=1
  fi
done < <(find "$@" -type f -print0)
if [ "$count" -eq 0 ]; then
  echo "no ELF file in $*" >&2
  exit 1
fi
exit $status
