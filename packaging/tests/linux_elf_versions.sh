#!/usr/bin/env bash
# Every ELF file under the given files and folders loads on glibc 2.17 and
# later: no glibc symbol version newer than GLIBC_2.17, none of the C++
# runtime's (GLIBCXX_, CXXABI_: it is linked in). Read from the version
# needs, which the loader checks before anything runs. Exit 1 on a fault.
# Usage: linux_elf_versions.sh PATH...
set -euo pipefail
floor=2.17
for path; do
  [ -e "$path" ] || { echo "$path: no such file or folder" >&2; exit 1; }
done
status=0 count=0
while IFS= read -r -d '' file; do
  [ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" = '177ELF' ] || continue
  count=$((count + 1))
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
