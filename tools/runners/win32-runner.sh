#!/usr/bin/env bash
# The 32-bit Windows runner: this machine's kernel runs no 32-bit code and the
# host's Wine has no 32-bit half, so 32-bit programs run in an i386 Debian
# chroot with its own Wine, every i386 binary there emulated by qemu-i386
# through binfmt_misc. The host's packages and architectures stay untouched.
#
#   setup        make or reuse this script's runner, register qemu where the
#                kernel needs it, make this checkout's 32-bit prefix (needs
#                root; idempotent)
#   run PROG ..  run a 32-bit Windows program with its folder and environment
#   exec CMD ..  run a command of the chroot the way run runs Wine (for tests)
#   server       (re)start this checkout's persistent Wine server on $DISPLAY
#   stop         end this checkout's Wine server
#   unmount      stop; take away a mount of this checkout an older runner left
#   remove       delete the runner folder (every runner in it), its binfmt
#                entries and the packages setup installed (refuses while
#                anything is mounted below the folder)
#   where        print this script's runner folder
#
# Each run mounts what it needs (/proc, a /dev of its own, the X sockets, this
# checkout) in a private mount namespace: the host never sees those mounts and
# the kernel drops them when the run ends, however it ends. The runners live
# outside the work tree (ZX_WIN32_HOME, /var/lib/zx-win32), one for each
# version of this script (runner-<fingerprint>), so a change to the script
# gets a runner made from nothing and clones on other versions keep theirs.
# Download caches are shared between them. Each clone has its own prefix in
# build/.
set -euo pipefail

# A run's inner half gets these resolved already (see in_root).
here=${_zx_here:-$(cd -P "${0%/*}/../.." && pwd -P)}
self=$here/tools/runners/win32-runner.sh
home=${_zx_home:-$(realpath -m -- "${ZX_WIN32_HOME:-/var/lib/zx-win32}")}
# What makes the runner: any change to this script is a new runner.
fp=${_zx_fp:-$(sha256sum <"${BASH_SOURCE[0]}" | cut -c1-16)}
runner=$home/runner-$fp
# The chroot is made in $root.part and renamed when Wine is in it.
root=${_zx_root:-$runner/i386}
qemu=$runner/qemu-i386
cache=$home/cache
mirror=${ZX_WIN32_MIRROR:-http://deb.debian.org/debian}
suite=bookworm
entry=zx-i386-${fp:0:12}
prefix=$here/build/wineprefix32
ready=$runner/i386/.zx-ready
# The prefix's marker names the runner that made it.
prefix_ready=$prefix/.zx-ready
# Other versions' runners unused this many days go at the next setup (never
# one in use).
keep_days=7
# What runners before the fingerprinted ones left directly in $home.
legacy=(i386 qemu dev apt binfmt debootstrap.log wine-install.log)
lock_wait=${ZX_WIN32_LOCK_WAIT:-3600}

die() {
  echo "win32-runner: $*" >&2
  echo "win32-runner: the 32-bit tests cannot run without it (see README, \"The 32-bit runner\")" >&2
  exit 1
}
note() { echo "win32-runner: $*" >&2; }
refuse() { echo "win32-runner: $*" >&2; exit 1; }  # not a missing piece: no pointer to the README

check_root() {
  [ "$(id -u)" -eq 0 ] || die "the runner needs root (chroot, mount namespaces, binfmt_misc); run make test as root"
}

# A path as /proc/self/mounts writes it.
mangle() {
  local s=${1//\\/\\134}
  s=${s// /\\040}
  s=${s//$'\t'/\\011}
  printf '%s' "${s//$'\n'/\\012}"
}

# Mount points at or below PATH (resolved), deepest first, one a line, as
# /proc/self/mounts writes them (printf %b reads them back).
mounts_under() {
  local r m found=()
  r=$(mangle "$1")
  while read -r _ m _; do
    case $m in "$r" | "$r"/*) found=("$m" "${found[@]}") ;; esac
  done </proc/self/mounts
  [ ${#found[@]} -eq 0 ] || printf '%s\n' "${found[@]}"
}

refuse_if_mounted() {  # refuse_if_mounted PATH WHAT
  local m
  m=$(mounts_under "$1")
  [ -z "$m" ] && return 0
  echo "win32-runner: not deleting $2: mounted below $1:" >&2
  printf '%b\n' "$m" | sed 's/^/  /' >&2
  refuse "unmount those first (umount PATH), then try again"
}

# Every folder from PATH up to / is root's and writable by root alone: what
# runs as root from there cannot be swapped by anyone else.
root_only() {
  local p=$1 uid mode
  while :; do
    read -r uid mode < <(stat -c '%u %a' -- "$p") || die "cannot stat $p"
    [ "$uid" -eq 0 ] && (((8#$mode & 8#022) == 0)) || die "$p is writable by others than root: not trusted for $1"
    [ "$p" = / ] && return 0
    p=$(dirname -- "$p")
  done
}

# A mount point inside the chroot must be the very path it names: a symlink in
# the chroot would carry the mount (or a mkdir) elsewhere on the host.
inside_root() {
  local p r
  r=$(realpath -m -- "$@")
  for p; do
    [ "${r%%$'\n'*}" = "$p" ] || die "$p leads out of the chroot (a symlink on the way)"
    r=${r#*$'\n'}
  done
}

# Two locks. $home/.lock covers the whole folder: runs, servers and setups
# share it; remove (and the removal of an older runner) takes it alone. Each
# runner's own .lock: its runs share it, and the setup that makes it or the
# prune that deletes it takes it alone, so nothing is pulled from under a
# running test. Held on fds 9 and 8 by this script; what it starts gets no
# copy (a persistent server would keep them for ever).
lock() {  # lock FD FILE -s|-x WHAT-IT-WAITS-FOR
  local fd=$1 file=$2 mode=$3 why=$4 waited=3
  eval "exec $fd>>\"\$file\""
  flock "$mode" -w 3 "$fd" && return 0
  note "waiting for $why"
  holders "$file"
  until flock "$mode" -w 10 "$fd"; do
    waited=$((waited + 10))
    [ "$waited" -lt "$lock_wait" ] || die "gave up after $lock_wait s waiting for $why"
    [ $((waited % 60)) -ne 3 ] || { note "still waiting ($waited s) for $why"; holders "$file"; }
  done
}
lock_home() { lock 9 "$home/.lock" "$@"; }
lock_runner() { lock 8 "$runner/.lock" "$@"; }

holders() {  # who holds the lock FILE now, from the kernel's list
  local ino pid
  ino=$(stat -c %i "$1")
  for pid in $(awk -v ino="$ino" '$2 == "FLOCK" { n = split($6, f, ":"); if (f[n] == ino) print $5 }' /proc/locks | sort -u); do
    [ -r "/proc/$pid/cmdline" ] || continue
    note "  held by pid $pid: $(tr '\0' ' ' <"/proc/$pid/cmdline") (in $(readlink "/proc/$pid/cwd"))"
  done
}

# Inside the chroot, in a mount namespace of its own (see ns below), with only
# the variables a test needs: the host's PATH and the like mean nothing there.
in_root() {  # in_root DIR CMD...
  inner __ns "$@"
}

# This script again in a mount namespace of its own, on the same runner.
inner() {
  _zx_here=$here _zx_home=$home _zx_fp=$fp _zx_root=$root \
    unshare --mount --propagation private -- "$self" "$@" 9>&- 8>&- 7>&-
}

chroot_env() {
  # No debugger for a crash: Wine's cannot attach under the emulator and
  # would hang the test; the program ends with its exception code instead.
  vars=(HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8
    WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
    WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}${crash_override}")
  [ -n "${DISPLAY:-}" ] && vars+=(DISPLAY="$DISPLAY")
  local name
  while IFS= read -r name; do
    vars+=("$name=${!name}")
  done < <(compgen -e | grep -E '^(ZX|GTEST_)' || true)
}
crash_override=";winedbg.exe="

# The mounts of one run, made in its private namespace: nothing of them
# reaches the host's mount table, and they go when the run's last process does.
ns() {  # ns DIR CMD...
  local dir=$1 m
  shift
  # Copies of host mounts under the chroot (an older runner's) are not this
  # run's: drop them here, in this namespace only.
  while IFS= read -r m; do
    umount -l "$(printf '%b' "$m")" 2>/dev/null || true
  done < <(mounts_under "$root")
  inside_root "$root/proc" "$root/dev" "$root/tmp" "$root/tmp/.X11-unix" "$root$here"
  local mode="" apt_cache=${_zx_apt_cache:-}
  [ -f "$runner/binfmt" ] && read -r mode <"$runner/binfmt"
  [ -d "$runner/dev" ] || die "not set up: $runner/dev is missing (run setup)"
  # A /dev of its own: the nodes Wine and the tests use (copied from
  # $runner/dev), nothing that reaches a host device, a pty instance of its
  # own, and shared memory. The rest in one mount call: each exec costs a run time.
  mount -t tmpfs -o mode=755,size=64k,nosuid,noexec zx-dev "$root/dev"
  cp -a "$runner/dev/." "$root/dev/"
  [ -d "$root$here" ] || mkdir -p "$root$here"
  [ -d "$root/tmp/.X11-unix" ] || mkdir "$root/tmp/.X11-unix"
  [ -z "$apt_cache" ] || inside_root "$root/var/cache/apt/archives"
  local tab=$root/dev/.zx-fstab
  {
    echo "proc $(mangle "$root/proc") proc nosuid,nodev,noexec 0 0"
    echo "zx-devpts $(mangle "$root/dev/pts") devpts newinstance,ptmxmode=0666,mode=0620,nosuid,noexec 0 0"
    echo "zx-shm $(mangle "$root/dev/shm") tmpfs mode=1777,size=64m,nosuid,nodev 0 0"
    # Windows on the host's virtual displays.
    [ "$mode" != own ] || echo "binfmt_misc $B binfmt_misc defaults 0 0"
    [ ! -d /tmp/.X11-unix ] || echo "/tmp/.X11-unix $(mangle "$root/tmp/.X11-unix") none bind 0 0"
    # This checkout at its own (resolved) path, so CTest's paths mean the same inside.
    echo "$(mangle "$here") $(mangle "$root$here") none bind 0 0"
    # Setup's package downloads, kept for the next runner made.
    [ -z "$apt_cache" ] || echo "$(mangle "$apt_cache") $(mangle "$root/var/cache/apt/archives") none bind 0 0"
  } >"$tab"
  mount -a -T "$tab"
  rm "$tab"
  if [ "$mode" = own ]; then
    register_own || die "cannot register the i386 entry for $qemu"
  fi
  chroot_env
  exec chroot "$root" /usr/bin/env -i -C "$dir" "${vars[@]}" "$@"
}

# binfmt_misc is mounted only in namespaces of the runner's own, never on the
# host. Since Linux 6.7 the kernel drops its entries when its last mount goes,
# so where nothing else mounts binfmt_misc the runner's entry lives only while
# a run (or the persistent Wine server) does; each run mounts it and registers
# the entry when it is missing. Where the host mounts binfmt_misc itself, the
# entry stays until remove. $runner/binfmt says what setup found: "own" (runs
# register ours) or "none" (the kernel, or someone else's entry, runs i386).
# Each runner has an entry of its own (zx-i386-<fingerprint>); another
# runner's is never taken for someone else's.
B=/proc/sys/fs/binfmt_misc
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

mount_binfmt() {  # in a namespace of our own only
  mount -t binfmt_misc binfmt_misc "$B" 2>/dev/null || [ -e "$B/register" ]
}

# P keeps argv[0] as the program gave it; F opens the interpreter now, so it
# works inside the chroot. Another run may have registered it a moment ago.
register_own() {
  [ -e "$B/$entry" ] || echo ":$entry:M::$magic:$mask:$qemu:PF" >"$B/register" 2>/dev/null || [ -e "$B/$entry" ]
}

# Each enabled i386 ELF entry: name, interpreter, flags.
i386_entries() {
  local f
  for f in "$B"/*; do
    case ${f##*/} in register | status) continue ;; esac
    grep -Eq '^magic 7f454c4601.{26}0300' "$f" && [ "$(head -n 1 "$f")" = enabled ] || continue
    echo "${f##*/} $(sed -n 's/^interpreter //p' "$f") $(sed -n 's/^flags: //p' "$f")"
  done
}

# A static i386 program that exits with 42, run in an otherwise empty chroot:
# it runs only where the kernel (or an emulator the kernel opened beforehand)
# runs i386 code inside a chroot.
probe() {
  local dir=$home/probe rc=0
  if [ ! -x "$dir/exit42" ]; then
    mkdir -p "$dir"
    printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\003\000\001\000\000\000\124\200\004\010\064\000\000\000\000\000\000\000\000\000\000\000\064\000\040\000\001\000\000\000\000\000\000\000\001\000\000\000\000\000\000\000\000\200\004\010\000\200\004\010\135\000\000\000\135\000\000\000\005\000\000\000\000\020\000\000\270\001\000\000\000\263\052\315\200' >"$dir/exit42"
    chmod 755 "$dir/exit42"
  fi
  chroot "$dir" /exit42 2>/dev/null || rc=$?
  [ "$rc" -eq 42 ]
}

# Setup's part, in a namespace of its own: register nothing where the kernel
# runs i386 itself or an enabled entry of someone else's does; never replace
# such an entry. Other runners' entries answer the probe too, so with one of
# them present ours is registered beside it.
binfmt_setup() {
  mount_binfmt || die "binfmt_misc is not available in this kernel"
  local name interp flags ours="" sibling=""
  while read -r name interp flags; do
    [ -n "$name" ] || continue
    if [ "$name" = "$entry" ] && [ "$interp" = "$qemu" ]; then
      ours=1
    elif [[ $name == zx-i386* && $interp == "$home"/* ]]; then
      sibling=1
    elif probe; then
      echo none >"$runner/binfmt"
      return 0
    else
      die "the kernel's i386 entry $name (interpreter $interp, flags $flags) runs nothing inside a chroot; not replacing someone else's entry"
    fi
  done < <(i386_entries)
  if [ -z "$ours$sibling" ] && probe; then
    echo none >"$runner/binfmt"  # the kernel runs i386 itself
    return 0
  fi
  if [ -n "$ours" ] && ! probe; then
    note "the runner's binfmt entry $entry runs nothing in a chroot: registering it again"
    echo -1 >"$B/$entry"
  fi
  root_only "$qemu"
  register_own || die "binfmt_misc refused the i386 entry for $qemu"
  probe || die "i386 programs do not run even with $qemu registered"
  echo own >"$runner/binfmt"
}

# qemu-i386 from the backports suite: Debian 12's own is far too slow to start
# Wine. Fetched with private apt lists (in the shared cache), so the host's
# sources stay as they are; the package is kept for the next runner.
get_qemu() {
  [ -x "$qemu" ] && return 0
  note "fetching qemu-i386 (qemu-user from $suite-backports)"
  local apt=$cache/backports
  mkdir -p "$apt/lists/partial" "$apt/archives/partial"
  echo "deb $mirror $suite-backports main" >"$apt/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache::Archives="$apt/archives"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Get::List-Cleanup=0)
  apt-get "${opts[@]}" update -qq >/dev/null 2>&1 || die "cannot read the $suite-backports archive at $mirror"
  local version deb
  version=$(apt-cache "${opts[@]}" policy qemu-user 2>/dev/null | awk '$1 == "Candidate:" { print $2 }')
  [ -n "$version" ] && [ "$version" != "(none)" ] || die "no qemu-user in $suite-backports at $mirror"
  deb=$apt/archives/qemu-user_${version//:/%3a}_amd64.deb
  if [ ! -f "$deb" ]; then
    (cd "$apt/archives" && rm -f qemu-user_*.deb && apt-get "${opts[@]}" download "qemu-user/$suite-backports" >/dev/null 2>&1) ||
      die "cannot download qemu-user from $suite-backports at $mirror"
  fi
  [ -f "$deb" ] || die "the download of qemu-user $version made no $deb"
  local unpacked=$runner/unpacked
  rm -rf "$unpacked"
  dpkg-deb -x "$deb" "$unpacked"
  [ -x "$unpacked/usr/bin/qemu-i386" ] || die "the qemu-user package holds no usr/bin/qemu-i386"
  # It must be static: inside the chroot there is no 64-bit loader.
  if file "$unpacked/usr/bin/qemu-i386" 2>/dev/null | grep -q 'dynamically linked'; then
    die "qemu-i386 from $suite-backports is not static"
  fi
  install -m 755 "$unpacked/usr/bin/qemu-i386" "$qemu.part"
  mv -f "$qemu.part" "$qemu"
  rm -rf "$unpacked"
}

# The chroot is made whole in $runner/i386.part and renamed when Wine is in
# it: a setup cut off anywhere leaves no chroot that counts as ready.
make_root() {
  [ -f "$ready" ] && return 0
  root=$runner/i386.part
  if [ -e "$root" ]; then
    note "an unfinished chroot is in $root: starting it again"
    refuse_if_mounted "$root" "the unfinished chroot"
    rm -rf --one-file-system -- "$root"
  fi
  note "making the i386 chroot in $runner/i386 (first run of this runner script, a few minutes)"
  mkdir -p "$cache/debootstrap" "$cache/i386-apt/partial"
  local log=$runner/debootstrap.log
  # debootstrap mounts /proc and /sys in the chroot: in a namespace of its own.
  inner __debootstrap >"$log" 2>&1 ||
    die "debootstrap of i386 $suite from $mirror failed (see $log)"
  mkdir -p "$root/tmp/.X11-unix"
  note "installing Wine in the chroot"
  # Without recommends, but with the X libraries and fonts Wine's windows
  # need. The packages download into the shared cache (autoclean keeps the
  # ones the archive still has).
  _zx_apt_cache=$cache/i386-apt in_root / sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      wine wine32 libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1 libxrandr2 libxrender1 \
      libxxf86vm1 fonts-wine fonts-liberation && apt-get autoclean -qq' >"$runner/wine-install.log" 2>&1 ||
    die "installing wine and wine32 in the chroot failed (see $runner/wine-install.log)"
  touch "$root/.zx-ready"
  mv -T "$root" "$runner/i386"
  root=$runner/i386
}

# The nodes every run copies into its /dev.
make_dev_template() {
  [ -d "$runner/dev" ] && return 0
  local d=$runner/dev.$$
  rm -rf "$d"
  mkdir -m 755 "$d" "$d/pts"
  mkdir -m 1777 "$d/shm"
  mknod -m 666 "$d/null" c 1 3
  mknod -m 666 "$d/zero" c 1 5
  mknod -m 666 "$d/full" c 1 7
  mknod -m 666 "$d/random" c 1 8
  mknod -m 666 "$d/urandom" c 1 9
  mknod -m 666 "$d/tty" c 5 0
  ln -s pts/ptmx "$d/ptmx"
  ln -s /proc/self/fd "$d/fd"
  ln -s /proc/self/fd/0 "$d/stdin"
  ln -s /proc/self/fd/1 "$d/stdout"
  ln -s /proc/self/fd/2 "$d/stderr"
  mv -T "$d" "$runner/dev" 2>/dev/null || rm -rf "$d"  # another clone's setup was first
}

# Ready only after a whole wineboot and the server's end, by this runner: a
# prefix cut off half-made, or made by another version of this script, is
# made again.
make_prefix() {
  [ "$(cat "$prefix_ready" 2>/dev/null)" = "$fp" ] && return 0
  if [ -e "$prefix" ]; then
    note "the 32-bit Wine prefix $prefix is unfinished or another runner's: making it again"
    end_prefix_servers
    refuse_if_mounted "$prefix" "the 32-bit prefix"
    rm -rf --one-file-system -- "$prefix"
  fi
  note "preparing the 32-bit Wine prefix $prefix (first run only)"
  mkdir -p "$prefix"
  in_root "$here" wine wineboot -i >/dev/null 2>&1 || die "wineboot failed in $prefix"
  in_root "$here" wineserver -w >/dev/null 2>&1 || die "the Wine server of $prefix did not end after wineboot"
  [ -f "$prefix/system.reg" ] || die "wineboot made no 32-bit prefix in $prefix"
  echo "$fp" >"$prefix_ready"
}

# Wine servers of this checkout's prefix in any chroot of the folder (one an
# earlier version of the script started lives in its own runner's chroot).
end_prefix_servers() {
  local p r
  for p in $(pgrep -x wineserver || true); do
    r=$(readlink "/proc/$p/root" 2>/dev/null) || continue
    case $r in "$home"/*) ;; *) continue ;; esac
    tr '\0' '\n' <"/proc/$p/environ" 2>/dev/null | grep -qxF "WINEPREFIX=$prefix" && kill "$p" 2>/dev/null
  done
  return 0
}

# Packages setup installed on the host, so remove takes those (and only those) away.
host_packages=(debootstrap file)
install_host_packages() {
  local p missing=()
  for p in "${host_packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  "$here/tools/install-deps.sh" "${missing[@]}"
  printf '%s\n' "${missing[@]}" >>"$home/host-packages"
}

remove_host_packages() {
  [ -f "$home/host-packages" ] || return 0
  local p pkgs=()
  while IFS= read -r p; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" && pkgs+=("$p")
  done < <(sort -u "$home/host-packages")
  [ ${#pkgs[@]} -gt 0 ] || return 0
  # Only when nothing else goes with them: another program may need them now.
  local n
  n=$(apt-get -s remove "${pkgs[@]}" 2>/dev/null | grep -c '^Remv ' || true)
  if [ "$n" -eq ${#pkgs[@]} ]; then
    note "removing the host packages setup installed: ${pkgs[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 remove -y -qq "${pkgs[@]}" >/dev/null
  else
    note "leaving ${pkgs[*]} installed: other packages need them now"
  fi
}

# Processes whose root is at or below a folder (another clone's Wine server, say).
processes_in() {
  local p r
  for p in /proc/[0-9]*; do
    r=$(readlink "$p/root" 2>/dev/null) || continue
    case $r in "$1" | "$1"/*) echo "  pid ${p#/proc/}: $(tr '\0' ' ' <"$p/cmdline" 2>/dev/null)" ;; esac
  done
}

# Unregisters the binfmt entries whose interpreter lies below a folder (where
# the host keeps binfmt_misc mounted, entries outlive runs).
unregister_below() {
  unshare --mount --propagation private -- sh -c '
    mount -t binfmt_misc binfmt_misc "$1" 2>/dev/null || [ -e "$1/register" ] || exit 0
    for f in "$1"/zx-i386*; do
      [ -e "$f" ] || continue
      case $(sed -n "s/^interpreter //p" "$f") in "$2"/*) echo -1 >"$f" ;; esac
    done' sh "$B" "$1" || die "cannot unregister the binfmt entries of $1"
}

# Runners of other versions of this script that no setup has used for
# $keep_days days, and the chroot the runners before them kept in $home: each
# goes when nothing holds it (its lock taken alone at once, no process in it,
# nothing mounted below). A runner in use is left for a later setup.
prune() {
  local d last
  for d in "$home"/runner-*; do
    [ -d "$d" ] && [ "$d" != "$runner" ] || continue
    last=$d/last-used
    [ -e "$last" ] || last=$d
    [ -n "$(find "$last" -maxdepth 0 -mtime +$((keep_days - 1)) 2>/dev/null)" ] || continue
    (
      exec 8>>"$d/.lock"
      flock -x -n 8 || exit 0
      [ -z "$(processes_in "$d")" ] && [ -z "$(mounts_under "$d")" ] || exit 0
      note "removing the runner ${d##*/}, unused for $keep_days days"
      unregister_below "$d"
      rm -rf --one-file-system -- "$d"
    ) || true
  done
  [ -e "$home/i386" ] || return 0
  [ -n "$(find "$home/i386" -maxdepth 0 -mtime +$((keep_days - 1)) 2>/dev/null)" ] || return 0
  # The runners before these shared $home/.lock: ours (fd 9, shared) is
  # turned exclusive for the removal, which fails at once while anyone runs.
  if flock -x -n 9; then
    if [ -z "$(processes_in "$home/i386")" ] && [ -z "$(mounts_under "$home/i386")" ]; then
      note "removing the chroot an older runner script left in $home"
      rm -f "$home/i386/.zx-ready" "$home/i386/.zx-wine-ready"
      unregister_below "$home/qemu"
      for d in "${legacy[@]}"; do rm -rf --one-file-system -- "${home:?}/$d"; done
    fi
  fi
  flock -s 9
}

is_ready() {
  [ -f "$ready" ] && [ "$(cat "$prefix_ready" 2>/dev/null)" = "$fp" ]
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case $cmd in
  setup)
    check_root
    command -v flock >/dev/null || die "flock (util-linux) is missing"
    command -v unshare >/dev/null || die "unshare (util-linux) is missing"
    case $here/ in "$home"/*) die "this checkout lies inside the runner folder $home" ;; esac
    mkdir -p "$home"
    chmod 700 "$home"
    root_only "$home"
    lock_home -s "the runner folder $home: a remove is under way"
    mkdir -p "$runner"
    touch "$runner/last-used"
    # Only a chroot to make, an emulator to fetch or register needs the runner alone.
    lock_runner -s "the runner $runner: another clone is setting it up"
    if ! { [ -f "$ready" ] && [ -x "$qemu" ] && [ -f "$runner/binfmt" ] && [ -d "$runner/dev" ] &&
      { [ "$(cat "$runner/binfmt")" = own ] || probe; }; }; then
      exec 8>&-
      lock_runner -x "other clones' 32-bit programs in $runner to end, to set it up"
      if [ ! -f "$ready" ]; then
        note "no runner made by this version of the runner script yet: making one from nothing in $runner"
      fi
      # Another runner's cold setup may be using the download caches.
      mkdir -p "$cache"
      lock 7 "$cache/.lock" -x "another runner's setup to finish with the download caches"
      install_host_packages
      get_qemu
      # Every run in the chroot (Wine's install among them) copies this /dev.
      make_dev_template
      inner __binfmt
      make_root
      exec 7>&-
      flock -s 8
    fi
    make_prefix
    prune
    ;;
  run | exec)
    [ $# -ge 1 ] || { echo "usage: $0 $cmd PROGRAM [ARGS...]" >&2; exit 2; }
    check_root
    is_ready || die "not set up for $here: run tools/runners/win32-runner.sh setup (make test does)"
    dir=$(pwd -P)
    if [ "$cmd" = run ]; then
      prog=$1
      shift
      case $prog in /*) ;; *) prog=$dir/$prog ;; esac
      prog=$(cd -P "${prog%/*}/" && pwd -P)/${prog##*/}
      case $dir in "$here" | "$here"/*) ;; *) dir=${prog%/*} ;; esac
      case $prog in "$here"/*) ;; *) die "$prog is outside $here: the chroot sees only this checkout" ;; esac
      set -- wine "$prog" "$@"
    fi
    case $dir in "$here" | "$here"/*) ;; *) dir=/ ;; esac
    lock_home -s "the runner folder $home: a remove is under way"
    lock_runner -s "the runner $runner: another clone is setting it up"
    status=0
    if [ "$cmd" = exec ]; then
      in_root "$dir" "$@" || status=$?
      exit $status
    fi
    # Now and then qemu-user itself faults ("illegal instruction" at a plain
    # mov), and the program ends at once with Wine's line for it: such a
    # program is run once more. Its error output is read on the way through.
    errors=$(mktemp)
    trap 'rm -f "$errors"' EXIT
    run_once() {
      { in_root "$dir" "$@" 2>&1 1>&3 3>&- | tee "$errors" >&2; } 3>&1
      return "${PIPESTATUS[0]}"
    }
    run_once "$@" || status=$?
    if [ "$status" -ne 0 ] && grep -q "Unhandled illegal instruction" "$errors"; then
      note "the emulator faulted (an illegal instruction): running ${prog##*/} once more"
      status=0
      run_once "$@" || status=$?
    fi
    exit $status
    ;;
  __ns)
    ns "$@"
    ;;
  __binfmt)
    binfmt_setup
    ;;
  __debootstrap)
    if [ "$(cat "$runner/binfmt")" = own ]; then mount_binfmt && register_own; fi
    exec debootstrap --arch=i386 --variant=minbase --cache-dir="$cache/debootstrap" "$suite" "$root" "$mirror"
    ;;
  server)
    check_root
    is_ready || die "not set up for $here: run tools/runners/win32-runner.sh setup"
    lock_home -s "the runner folder $home: a remove is under way"
    lock_runner -s "the runner $runner: another clone is setting it up"
    touch "$runner/last-used"
    end_prefix_servers
    in_root / wineserver -k >/dev/null 2>&1 || true
    in_root / wineserver -w >/dev/null 2>&1 || true
    # Persistent: without it every program start pays for a new server. The
    # prefix's services start now, detached from the caller's output (a test
    # runner waits until every holder of its pipes has gone).
    in_root / wineserver -p </dev/null >/dev/null 2>&1
    in_root / wine wineboot </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    [ "$(id -u)" -eq 0 ] && [ -d "$home" ] && [ -d "$prefix" ] || exit 0
    lock_home -s "the runner folder $home: a remove is under way"
    if [ -f "$ready" ]; then
      lock_runner -s "the runner $runner: another clone is setting it up"
      in_root / wineserver -k >/dev/null 2>&1 || true
      in_root / wineserver -w >/dev/null 2>&1 || true
    fi
    end_prefix_servers
    ;;
  unmount)
    [ -d "$home" ] || exit 0
    check_root
    "$self" stop || true
    # Runs mount nothing on the host; an older runner bound the checkout here.
    if [ -n "$(mounts_under "$home/i386$here")" ]; then
      lock_home -x "other clones' 32-bit programs in $home to end, to unmount $here"
      while IFS= read -r m; do
        m=$(printf '%b' "$m")
        umount "$m" || umount -l "$m"
      done < <(mounts_under "$home/i386$here")
    fi
    ;;
  remove)
    [ -d "$home" ] || exit 0
    check_root
    "$self" stop || true
    lock_home -x "other clones' 32-bit programs in $home to end, to remove the runner"
    refuse_if_mounted "$home" "the runner folder"
    busy=$(processes_in "$home")
    [ -z "$busy" ] || refuse "programs still run in a chroot of $home (stop them: tools/runners/win32-runner.sh stop in their clone):"$'\n'"$busy"
    # The markers go first: a remove cut off halfway leaves no chroot that
    # counts as ready.
    rm -f "$home"/runner-*/i386/.zx-ready "$home/i386/.zx-ready" "$home/i386/.zx-wine-ready"
    unregister_below "$home"
    remove_host_packages
    rm -rf --one-file-system -- "$home"
    ;;
  where)
    echo "$runner"
    ;;
  *)
    echo "usage: $0 setup|run PROGRAM [ARGS...]|exec COMMAND [ARGS...]|server|stop|unmount|remove|where" >&2
    exit 2
    ;;
esac
