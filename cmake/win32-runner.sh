#!/usr/bin/env bash
# The 32-bit Windows runner: this machine's kernel runs no 32-bit code and the
# host's Wine has no 32-bit half, so 32-bit programs run in an i386 Debian
# chroot with its own Wine, every i386 binary there emulated by qemu-i386
# through binfmt_misc. The host's packages and architectures stay untouched.
#
#   setup        make or reuse the chroot, register qemu, mount, make this
#                checkout's 32-bit prefix (needs root; idempotent)
#   run PROG ..  run a 32-bit Windows program with its folder and environment
#   server       (re)start this checkout's persistent Wine server on $DISPLAY
#   stop         end this checkout's Wine server
#   unmount      stop, and take this checkout's folder out of the chroot
#   remove       stop, unmount everything, then delete the chroot
#
# The chroot lives outside the work tree (ZX_WIN32_HOME, /var/lib/zx-win32), so
# every clone on the machine shares it; each clone has its own prefix in build/.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
home=${ZX_WIN32_HOME:-/var/lib/zx-win32}
root=$home/i386
qemu=$home/qemu/qemu-i386
mirror=${ZX_WIN32_MIRROR:-http://deb.debian.org/debian}
suite=bookworm
binfmt=/proc/sys/fs/binfmt_misc
entry=zx-i386
prefix=$here/build/wineprefix32
ready=$root/.zx-wine-ready

die() {
  echo "win32-runner: $*" >&2
  echo "win32-runner: the 32-bit tests cannot run without it (see README, \"The 32-bit runner\")" >&2
  exit 1
}
note() { echo "win32-runner: $*" >&2; }

# Everything that changes the shared chroot runs under one lock: clones on the
# machine may set up at the same time.
with_lock() {
  mkdir -p "$home"
  exec 9>"$home/.lock"
  flock 9
}

# Inside the chroot, with only the variables a test needs: the host's PATH and
# the like mean nothing there.
in_root() {
  local vars=(HOME=/root PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8
    WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all
    WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}")
  [ -n "${DISPLAY:-}" ] && vars+=(DISPLAY="$DISPLAY")
  local name
  while IFS= read -r name; do
    vars+=("$name=${!name}")
  done < <(compgen -e | grep -E '^(ZX|GTEST_)' || true)
  chroot "$root" /usr/bin/env -i "${vars[@]}" "$@"
}

check_root() {
  [ "$(id -u)" -eq 0 ] || die "setting up needs root (chroot, mount, binfmt_misc); run make test as root"
}

# qemu-i386 from the backports suite: Debian 12's own is far too slow to start
# Wine. Fetched with private apt lists, so the host's sources stay as they are.
get_qemu() {
  [ -x "$qemu" ] && return 0
  note "fetching qemu-i386 (qemu-user from $suite-backports)"
  local apt=$home/apt
  mkdir -p "$apt/lists/partial" "$apt/archives/partial" "$home/qemu"
  echo "deb $mirror $suite-backports main" >"$apt/sources.list"
  local opts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o Dir::State::Lists="$apt/lists" -o Dir::Cache::Archives="$apt/archives"
    -o Dir::Cache::pkgcache= -o Dir::Cache::srcpkgcache= -o APT::Get::List-Cleanup=0)
  apt-get "${opts[@]}" update -qq >/dev/null 2>&1 || die "cannot read the $suite-backports archive at $mirror"
  (cd "$apt/archives" && rm -f qemu-user_*.deb && apt-get "${opts[@]}" download "qemu-user/$suite-backports" >/dev/null 2>&1) ||
    die "cannot download qemu-user from $suite-backports at $mirror"
  local unpacked=$apt/unpacked
  rm -rf "$unpacked"
  dpkg-deb -x "$apt"/archives/qemu-user_*.deb "$unpacked"
  [ -x "$unpacked/usr/bin/qemu-i386" ] || die "the qemu-user package holds no usr/bin/qemu-i386"
  # It must be static: inside the chroot there is no 64-bit loader.
  if file "$unpacked/usr/bin/qemu-i386" 2>/dev/null | grep -q 'dynamically linked'; then
    die "qemu-i386 from $suite-backports is not static"
  fi
  install -m 755 "$unpacked/usr/bin/qemu-i386" "$qemu"
  rm -rf "$unpacked" "$apt"/archives/qemu-user_*.deb
}

# i386 ELF programs go to qemu-i386. P keeps argv[0] as the program gave it;
# F opens the interpreter now, so it works inside the chroot too.
register_binfmt() {
  if [ ! -e "$binfmt/register" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" 2>/dev/null ||
      die "binfmt_misc is not available (mount -t binfmt_misc binfmt_misc $binfmt failed)"
  fi
  if [ -e "$binfmt/$entry" ]; then
    grep -q "interpreter $qemu" "$binfmt/$entry" && grep -q '^flags: PF' "$binfmt/$entry" && return 0
    echo -1 >"$binfmt/$entry"
  fi
  local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
  local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
  echo ":$entry:M::$magic:$mask:$qemu:PF" >"$binfmt/register" ||
    die "binfmt_misc refused the i386 entry for $qemu"
}

mount_one() {  # mount_one SOURCE TARGET [mount options...]
  local src=$1 dst=$2
  shift 2
  mkdir -p "$dst"
  mountpoint -q "$dst" || mount "$@" "$src" "$dst" || die "cannot mount $src on $dst"
}

mount_all() {
  mount_one proc "$root/proc" -t proc
  mount_one /dev "$root/dev" --bind
  mount_one /dev/pts "$root/dev/pts" --bind
  # Windows on the host's virtual displays.
  [ -d /tmp/.X11-unix ] || { mkdir -p /tmp/.X11-unix && chmod 1777 /tmp/.X11-unix; }
  mount_one /tmp/.X11-unix "$root/tmp/.X11-unix" --bind
  # This checkout at its own path, so CTest's paths mean the same inside.
  mount_one "$here" "$root$here" --bind
}

unmount_all() {
  local m
  # Deepest first; a delete through a mounted /dev would reach the host's.
  for m in $(awk -v r="$root" '$2 == r || index($2, r "/") == 1 { print $2 }' /proc/self/mounts | sort -r); do
    umount "$m" 2>/dev/null || umount -l "$m" || die "cannot unmount $m"
  done
}

make_root() {
  [ -f "$ready" ] && return 0
  if [ -d "$root" ]; then
    note "an unfinished chroot is in $root: starting it again"
    unmount_all
    rm -rf --one-file-system "$root"
  fi
  note "making the i386 chroot in $root (first run only, several minutes)"
  local log=$home/debootstrap.log
  debootstrap --arch=i386 --variant=minbase "$suite" "$root" "$mirror" >"$log" 2>&1 ||
    die "debootstrap of i386 $suite from $mirror failed (see $log)"
  mount_all
  note "installing Wine in the chroot"
  # Without recommends, but with the X libraries and fonts Wine's windows need.
  in_root sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
      wine wine32 libxcomposite1 libxcursor1 libxfixes3 libxi6 libxinerama1 libxrandr2 libxrender1 \
      libxxf86vm1 fonts-wine fonts-liberation && apt-get clean' >"$home/wine-install.log" 2>&1 ||
    die "installing wine and wine32 in the chroot failed (see $home/wine-install.log)"
  touch "$ready"
}

make_prefix() {
  [ -f "$prefix/system.reg" ] && return 0
  note "preparing the 32-bit Wine prefix $prefix (first run only)"
  mkdir -p "$prefix"
  in_root wine wineboot -i >/dev/null 2>&1 || true
  in_root wineserver -w >/dev/null 2>&1 || true
  [ -f "$prefix/system.reg" ] || die "wineboot made no 32-bit prefix in $prefix"
}

is_ready() {
  [ -f "$ready" ] && [ -e "$binfmt/$entry" ] && mountpoint -q "$root/proc" && mountpoint -q "$root$here" &&
    [ -f "$prefix/system.reg" ]
}

cmd=${1:-}
[ $# -gt 0 ] && shift
case $cmd in
  setup)
    check_root
    command -v flock >/dev/null || die "flock (util-linux) is missing"
    "$here/tools/install-deps.sh" debootstrap file
    with_lock
    get_qemu
    register_binfmt
    make_root
    mount_all
    exec 9>&-
    make_prefix
    ;;
  run)
    [ $# -ge 1 ] || { echo "usage: $0 run PROGRAM [ARGS...]" >&2; exit 2; }
    is_ready || die "not set up for $here: run cmake/win32-runner.sh setup (make test does)"
    prog=$1
    shift
    case $prog in /*) ;; *) prog=$(pwd)/$prog ;; esac
    dir=$(pwd)
    case $dir in "$here" | "$here"/*) ;; *) dir=$(dirname "$prog") ;; esac
    in_root sh -c 'cd "$1" && shift && exec wine "$@"' sh "$dir" "$prog" "$@"
    ;;
  server)
    is_ready || die "not set up for $here: run cmake/win32-runner.sh setup"
    in_root wineserver -k >/dev/null 2>&1 || true
    in_root wineserver -w >/dev/null 2>&1 || true
    # Persistent: without it every program start pays for a new server. The
    # prefix's services start now, detached from the caller's output (a test
    # runner waits until every holder of its pipes has gone).
    in_root wineserver -p </dev/null >/dev/null 2>&1
    in_root wine wineboot </dev/null >/dev/null 2>&1 || true
    ;;
  stop)
    [ -f "$ready" ] && mountpoint -q "$root$here" || exit 0
    in_root wineserver -k >/dev/null 2>&1 || true
    in_root wineserver -w >/dev/null 2>&1 || true
    ;;
  unmount)
    [ -d "$root" ] || exit 0
    "$0" stop
    if mountpoint -q "$root$here"; then umount "$root$here" || umount -l "$root$here"; fi
    ;;
  remove)
    [ -d "$root" ] || exit 0
    check_root
    "$0" stop
    with_lock
    unmount_all
    if awk -v r="$root" 'index($2, r) == 1 { found = 1 } END { exit !found }' /proc/self/mounts; then
      die "something is still mounted under $root: not deleting it"
    fi
    rm -rf --one-file-system "$root"
    ;;
  *)
    echo "usage: $0 setup|run PROGRAM [ARGS...]|server|stop|unmount|remove" >&2
    exit 2
    ;;
esac
