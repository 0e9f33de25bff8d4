#!/usr/bin/env bash
# Builds the checked-out commit twice, in two fresh clones at different paths,
# runs `make dist` (unsigned) in each and prints the files of dist/ that
# differ: none, for a reproducible build. Exits 1 when any does.
# Usage: tools/check-reproducible.sh [WORK_DIR]    (default build/reproducible)
# It takes two full builds of the shipped files. The compile cache is off
# (CCACHE_DISABLE=1): it rewrites paths under its base_dir and could hide a
# path that ends up in a binary. Uncommitted changes are not part of it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
commit=$(git rev-parse HEAD)
[ -z "$(git status --porcelain --untracked-files=no)" ] ||
  echo "check-reproducible: uncommitted changes are left out; building $commit"
work=$(realpath -m "${1:-build/reproducible}")
case "$root/" in
  "$work"/*) echo "check-reproducible: refusing to empty $work" >&2; exit 1 ;;
esac
[ "$work" != / ] || { echo "check-reproducible: refusing to empty /" >&2; exit 1; }
rm -rf "$work"
mkdir -p "$work"

export CCACHE_DISABLE=1
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-2}
unset SIGN_PKCS12 SIGN_PASSWORD_FILE SIGN_TIMESTAMP_URL SOURCE_DATE_EPOCH DIST_DIR
# Paths of different lengths: a path that slips into a file shifts what follows.
clones=("$work/a" "$work/second-clone/at-a-longer-path/b")
for clone in "${clones[@]}"; do
  echo "== $clone"
  mkdir -p "$(dirname "$clone")"
  git clone -q --no-checkout "$root" "$clone"
  git -C "$clone" checkout -q --detach "$commit"
  start=$SECONDS
  make -C "$clone" dist >"$clone.log" 2>&1 || { tail -n 30 "$clone.log"; echo "check-reproducible: make dist failed in $clone" >&2; exit 1; }
  echo "   make dist: $((SECONDS - start)) s"
done

a=${clones[0]}/dist b=${clones[1]}/dist
list() { (cd "$1" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort); }
differ=0 same=0
while IFS= read -r f; do
  if [ ! -e "$a/$f" ] || [ ! -e "$b/$f" ]; then
    echo "only in one: $f"
    differ=$((differ + 1))
  elif [ -L "$a/$f" ] && [ "$(readlink "$a/$f")" = "$(readlink "$b/$f")" ]; then
    same=$((same + 1))
  elif cmp -s "$a/$f" "$b/$f"; then
    same=$((same + 1))
  else
    echo "differs: $f"
    differ=$((differ + 1))
  fi
done < <(sort -u <(list "$a") <(list "$b"))
echo "$same files identical, $differ differ"
[ "$differ" -eq 0 ]
