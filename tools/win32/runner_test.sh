#!/usr/bin/env bash
# The 32-bit runner itself, as root runs it: its mounts never reach the host's
# mount table (during a run, after it, after a killed one), a run gets a /dev
# of its own, a clone path with a space or reached through a symlink works,
# remove deletes nothing while anything is mounted below the runner folder,
# and the install lock follows no planted link. The remove and lock cases use
# scratch folders and need no Wine.
# Usage: runner_test.sh TOOL_EXE WORK_DIR
set -uo pipefail
src=$(cd -P "$(dirname "$0")/../.." && pwd -P)
[ $# -eq 2 ] || { echo "usage: $0 TOOL_EXE WORK_DIR" >&2; exit 2; }
tool=$1 work=$2
runner=$src/tools/runners/win32-runner.sh
home=$(realpath -m -- "${ZX_WIN32_HOME:-/var/lib/zx-win32}")
chroot=$("$runner" where)/i386

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() {  # check WHAT COMMAND...: fail with WHAT unless COMMAND succeeds
  local what=$1
  shift
  "$@" || fail "$what"
}

case $work in */runner-test) ;; *) echo "runner_test: unexpected work folder $work" >&2; exit 2 ;; esac
[ "$(id -u)" -eq 0 ] || { echo "runner_test: needs root, as the runner does" >&2; exit 1; }
mkdir -p "$work"
clone="$work/clone with space"

# Wine servers of the mini clone's prefix (below), by their environment.
mini_servers() {
  local p
  for p in $(pgrep wineserver || true); do
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$clone/build/wineprefix32" && echo "$p"
  done
  return 0
}
# A killed earlier try may have left one running (its copy of the runner may
# be stale: it is not run).
kill $(mini_servers) 2>/dev/null
rm -rf --one-file-system "$work"
mkdir -p "$work"

# Mount points at or below a folder, in the mount table the caller sees.
mounts_below() {  # mounts_below FOLDER [MOUNTS_FILE]
  local m
  m=$(realpath -m -- "$1")
  m=${m//\\/\\134}
  m=${m// /\\040}
  R=$m awk 'BEGIN { r = ENVIRON["R"] } $2 == r || index($2, r "/") == 1 { print $2 }' "${2:-/proc/self/mounts}"
}
# Mounts an older runner left on the host are not this run's doing: named
# once, then the checks look only for mounts the runs add.
before=$(mounts_below "$home")
[ -z "$before" ] || echo "note: mounted under $home before this test (left by an older runner?):" $before
new_mounts_below() { comm -13 <(printf '%s\n' "$before" | sort) <(mounts_below "$@" | sort) | grep -v '^$'; }
no_mounts_below() { [ -z "$(new_mounts_below "$@")" ]; }

# Waits until a lock on FILE is held (a holder started in the background).
wait_locked() {
  local ino
  ino=$(stat -c %i "$1")
  for _ in $(seq 300); do
    awk -v ino="$ino" '$2 == "FLOCK" { n = split($6, f, ":"); if (f[n] == ino) found = 1 } END { exit !found }' /proc/locks && return 0
    sleep 0.1
  done
  fail "nobody took the lock on $1"
}

# --- a run's mounts stay in the run ---
out=$(cd "$(dirname "$tool")" && ZXSIM_SCENARIO=$src/sim/scenarios/demo.scn "$src/tools/runners/win32-run.sh" "./$(basename "$tool")" list 2>&1)
check "the 32-bit tool ran in the runner (got: $out)" grep -q "Readers found" <<<"$out"
check "after a run, the host sees mounts under $home: $(new_mounts_below "$home")" no_mounts_below "$home"

# While a run lasts, its mounts are in its namespace only; killing the run
# (the runner script, then what it started) leaves none behind either.
"$runner" exec /bin/sleep 60 &
run_pid=$!
inner=""
for _ in $(seq 300); do  # the runner's child becomes the chroot's sleep
  inner=$(pgrep -P "$run_pid" | head -n 1)
  [ -n "$inner" ] && [ "$(readlink "/proc/$inner/root")" = "$chroot" ] && break
  sleep 0.1
done
if [ -n "$inner" ] && [ "$(readlink "/proc/$inner/root")" = "$chroot" ]; then
  check "a running run shows its /dev to itself" grep -q ' /dev/pts devpts ' "/proc/$inner/mounts"
  check "during a run, the host sees mounts under $home: $(new_mounts_below "$home")" no_mounts_below "$home"
  kill -KILL "$run_pid" "$inner" 2>/dev/null
  wait "$run_pid" 2>/dev/null
  check "after a killed run, the host sees mounts under $home: $(new_mounts_below "$home")" no_mounts_below "$home"
else
  fail "the run of /bin/sleep never started in the chroot"
  kill -KILL "$run_pid" 2>/dev/null
fi

# --- a run's /dev is its own ---
devs=$("$runner" exec /bin/sh -c 'cd /dev && ls -A | sort | tr "\n" " "; echo; find /dev -type b | wc -l; stat -c %d /dev/pts' 2>&1)
check "/dev in a run holds the listed nodes alone (got: $(sed -n 1p <<<"$devs"))" \
  test "$(sed -n 1p <<<"$devs")" = "fd full null ptmx pts random shm stderr stdin stdout tty urandom zero "
check "a run's /dev holds no block device" test "$(sed -n 2p <<<"$devs")" = 0
check "a run's /dev/pts is an instance of its own, not the host's" test "$(sed -n 3p <<<"$devs")" != "$(stat -c %d /dev/pts)"
check "a run can open a pty of its own" "$runner" exec /bin/sh -c 'exec 3<>/dev/ptmx'

# --- clone paths with a space, and through a symlink ---
# A mini clone: the runner, the tool beside its DLLs, and a copy of this
# clone's 32-bit prefix (a new one takes minutes).
mkdir -p "$clone/tools/runners" "$clone/bin" "$clone/build"
cp "$src/tools/runners/win32-runner.sh" "$src/tools/runners/win32-run.sh" "$clone/tools/runners/"
cp "$(dirname "$tool")"/*.dll "$tool" "$clone/bin/"
cp -a "$src/build/wineprefix32" "$clone/build/"
ln -s "$clone" "$work/link"
for c in "$clone" "$work/link"; do
  out=$(cd "$c/bin" && ZXSIM_SCENARIO=$src/sim/scenarios/demo.scn "$c/tools/runners/win32-run.sh" "./$(basename "$tool")" list 2>&1)
  check "the tool ran from '$c' (got: $out)" grep -q "Readers found" <<<"$out"
done
ZX_WIN32_HOME=$home "$work/link/tools/runners/win32-runner.sh" unmount
check "after the mini clone's runs, the host sees mounts under $home: $(new_mounts_below "$home")" no_mounts_below "$home"
left=$(mini_servers)
check "unmount through the symlink ended the mini clone's Wine server (left: $left)" test -z "$left"

# --- remove refuses while anything is mounted below the runner folder ---
# In a namespace of this test's own: the test mount never reaches the host.
scratch="$work/scratch home"
mkdir -p "$scratch/i386/etc" "$scratch/i386/dev"
touch "$scratch/i386/.zx-ready" "$scratch/i386/etc/keep"
ln -s "$scratch" "$work/scratch-link"
out=$(unshare --mount --propagation private -- bash -c '
  mount -t tmpfs zx-test "$1/i386/dev" && touch "$1/i386/dev/node" || exit 9
  ZX_WIN32_HOME=$2 "$3" remove 2>&1 && echo "remove succeeded"
  [ -e "$1/i386/dev/node" ] && echo "mount intact"
  [ -e "$1/i386/etc/keep" ] && echo "chroot intact"' sh "$scratch" "$work/scratch-link" "$runner")
check "remove through a symlink to a folder with a space refused while a mount is below it (got: $out)" \
  test "$(grep -c 'remove succeeded' <<<"$out")" = 0
check "the refused remove deleted nothing (got: $out)" grep -q "chroot intact" <<<"$out"
check "the refused remove left the mount alone (got: $out)" grep -q "mount intact" <<<"$out"
check "the refused remove named the mount (got: $out)" grep -qF "$scratch/i386/dev" <<<"$out"
ZX_WIN32_HOME=$work/scratch-link "$runner" remove >/dev/null 2>&1
check "remove with nothing mounted below deleted the runner folder" test ! -e "$scratch"

# --- locks: a remove waits for running programs, a wait says why and ends ---
mkdir -p "$scratch/i386"
touch "$scratch/i386/.zx-ready" "$scratch/.lock"
flock -s "$scratch/.lock" sleep 60 &
holder=$!
wait_locked "$scratch/.lock"
start=$SECONDS
out=$(ZX_WIN32_HOME=$scratch ZX_WIN32_LOCK_WAIT=5 timeout 120 "$runner" remove 2>&1)
rc=$?
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
check "remove while a run holds the runner did not wait and give up (rc $rc, $((SECONDS - start)) s)"   test "$rc" -ne 0 -a "$rc" -ne 124
check "the waiting remove said what it waits for (got: $out)" grep -q "waiting for other clones' 32-bit programs" <<<"$out"
check "the waiting remove named the holder (got: $out)" grep -q "held by pid $holder" <<<"$out"
check "the remove that gave up deleted nothing" test -e "$scratch/i386/.zx-ready"
rm -rf "$scratch"

# --- one runner for each version of the runner script ---
# A copy of the script makes the same runner; a harmless edit makes another.
cp "$runner" "$work/runner-copy.sh"
echo "# a harmless edit" >>"$work/runner-copy.sh"
check "an edited runner script names another runner" test "$("$work/runner-copy.sh" where)" != "$("$runner" where)"
check "a copy of the runner script in the mini clone names the same runner" \
  test "$("$clone/tools/runners/win32-runner.sh" where)" = "$("$runner" where)"

# Setup takes away other versions' runners unused for a week, unless one is
# in use (its lock held); a recent one stays.
fake() {  # fake NAME DAYS-SINCE-USE
  mkdir -p "$home/$1/i386/etc"
  touch "$home/$1/i386/.zx-ready" "$home/$1/i386/etc/keep"
  touch -d "$2 days ago" "$home/$1/last-used"
}
fake runner-zz00000000000001 8
fake runner-zz00000000000002 8
fake runner-zz00000000000003 2
touch "$home/runner-zz00000000000002/.lock"
flock -s "$home/runner-zz00000000000002/.lock" sleep 120 &
holder=$!
wait_locked "$home/runner-zz00000000000002/.lock"
out=$("$runner" setup 2>&1)
check "setup with stale runners beside it succeeded (got: $out)" test $? -eq 0
kill "$holder" 2>/dev/null
wait "$holder" 2>/dev/null
check "a runner unused for 8 days was removed (got: $out)" test ! -e "$home/runner-zz00000000000001"
check "a runner in use was kept" test -e "$home/runner-zz00000000000002/i386/etc/keep"
check "a runner used 2 days ago was kept" test -e "$home/runner-zz00000000000003/i386/etc/keep"
check "this script's runner is still ready" test -f "$("$runner" where)/i386/.zx-ready"
rm -rf --one-file-system "$home"/runner-zz0000000000000[123]

# --- a prefix without its ready marker is not run in ---
rm "$clone/build/wineprefix32/.zx-ready"
out=$(cd "$clone/bin" && "$clone/tools/runners/win32-run.sh" "./$(basename "$tool")" list 2>&1)
check "a run in a prefix with no ready marker was refused (got: $out)" grep -q "not set up" <<<"$out"

# --- the install lock follows no planted link ---
# The old lock path is planted with a link to a file that must survive; in a
# namespace with a /tmp of its own, so the real /tmp stays as it is. apt and
# dpkg are stand-ins that say everything is missing and install nothing.
stub=$work/stub
mkdir -p "$stub"
printf '#!/bin/sh\nexit 1\n' >"$stub/dpkg-query"
printf '#!/bin/sh\nexit 0\n' >"$stub/apt-get"
chmod 755 "$stub/dpkg-query" "$stub/apt-get"
echo keep >"$work/lock-target"
# The work folder and the clone stay reachable under /mnt (either may lie in /tmp).
out=$(unshare --mount --propagation private -- bash -c '
  mount -t tmpfs zx-mnt /mnt && mkdir /mnt/w /mnt/s && mount --bind "$1" /mnt/w && mount --bind "$2" /mnt/s &&
    mount -t tmpfs zx-tmp /tmp || exit 9
  ln -s /mnt/w/lock-target /tmp/zx-install-deps.lock
  PATH=/mnt/w/stub:$PATH /mnt/s/tools/install-deps.sh zx-none 2>&1; echo "exit $?"
  ls -A /tmp | tr "\n" " "' sh "$work" "$src")
check "install-deps ran with the stand-ins (got: $out)" grep -q "exit 0" <<<"$out"
check "install-deps' lock wrote through a planted link (target now: $(cat "$work/lock-target"))" \
  test "$(cat "$work/lock-target")" = keep
check "install-deps left nothing in /tmp but the planted link (got: $out)" grep -qx "zx-install-deps.lock " <<<"$(tail -n 1 <<<"$out")"

[ $failures -eq 0 ] && echo "32-bit runner ok" || echo "$failures failure(s)"
[ $failures -eq 0 ]
