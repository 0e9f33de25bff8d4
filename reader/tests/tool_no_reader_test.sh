#!/usr/bin/env bash
# The Linux tool when it finds no reader, as a user meets it: which driver
# library the library and the tool each find (the library's RUNPATH, the
# tool's probe of the driver's functions), and, with the driver loaded, why
# each attached reader is not listed, read from a fake sysfs tree
# (ZXD25_TOOL_TEST_ROOT). The exit codes stay those of "no reader".
# Usage: tool_no_reader_test.sh TOOL LIBDIR SIMDRIVER INCOMPLETE SCENARIO WORK [RUN...]
#   LIBDIR holds libzxd25.so*, SIMDRIVER and INCOMPLETE a libftd2xx.so each
#   (the simulated driver, a library of that name without the driver's
#   functions); RUN is the emulator command of an ARM build.
set -euo pipefail
tool=$1 libdir=$2 sim=$3 incomplete=$4 scenario=$5 work=$6
shift 6
run_cmd=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }
umask 022
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

# run WANT_RC [env...] -- args: the tool from the staged tree; its stdout in
# $out, its stderr in $err.
as=()
run() {
  local want=$1 rc=0
  shift
  local envs=()
  while [ "$1" != -- ]; do envs+=("$1"); shift; done
  shift
  out=$(env -u LD_LIBRARY_PATH -u ZXSIM_SCENARIO "${envs[@]}" "${as[@]}" "${run_cmd[@]}" "$t/bin/zxd25-tool" "$@" \
    2>"$work/stderr") || rc=$?
  err=$(cat "$work/stderr")
  printf '$ %s zxd25-tool %s\n%s\n%s\n' "${envs[*]}" "$*" "$out" "$err"
  [ "$rc" -eq "$want" ] || fail "exit code $rc, expected $want"
}
expect_err() { grep -qF -- "$1" <<<"$err" || fail "stderr lacks: $1"; }
refuse_err() { ! grep -qF -- "$1" <<<"$err" || fail "stderr says: $1"; }

# A tree laid out as installed: bin/zxd25-tool finds lib/ by its own RUNPATH.
t=$work/tree
stage() {
  rm -rf "$t"
  mkdir -p "$t/bin" "$t/lib"
  cp "$tool" "$t/bin/"
  cp -P "$libdir"/libzxd25.so* "$t/lib/"
}

echo "== the driver beside the library is found (RUNPATH)"
stage
cp "$sim/libftd2xx.so" "$t/lib/"
run 0 ZXSIM_SCENARIO="$scenario" -- list
grep -q '^Readers found: 2$' <<<"$out" || fail "the library did not load the driver beside it"

echo "== LD_LIBRARY_PATH still comes first"
stage
cp "$incomplete/libftd2xx.so" "$t/lib/"
run 0 LD_LIBRARY_PATH="$sim" ZXSIM_SCENARIO="$scenario" -- list
grep -q '^Readers found: 2$' <<<"$out" || fail "the driver beside the library won over LD_LIBRARY_PATH"

echo "== a complete driver only the tool finds: not called incomplete"
stage
cp "$sim/libftd2xx.so" "$t/bin/"
run 0 -- list
grep -q '^Readers found: 0$' <<<"$out" || fail "a reader was listed"
expect_err "$t/bin/libftd2xx.so was found by this tool, but not by libzxd25.so"
refuse_err "lacks"

echo "== a library of that name without the driver's functions"
cp "$incomplete/libftd2xx.so" "$t/bin/"
run 1 -- read 0
expect_err "lacks the driver's functions: FT_Open, FT_OpenEx, FT_Close"
expect_err "FT_EE_Program"
refuse_err "FT_ListDevices,"

# The driver loaded, an empty bus (no scenario): each case a fake tree.
stage
fake=$work/root
device() {  # device NAME BUS NUM PRODUCT: a USB device with our vendor id
  local d=$fake/sys/bus/usb/devices/$1
  mkdir -p "$d" "$fake/dev/bus/usb/$(printf %03d "$2")"
  echo 0403 >"$d/idVendor"
  echo "$4" >"$d/idProduct"
  echo "$2" >"$d/busnum"
  echo "$3" >"$d/devnum"
  node=$fake/dev/bus/usb/$(printf %03d/%03d "$2" "$3")
  : >"$node"
  chmod 0666 "$node"
}
interface() {  # interface DEVICE IFACE DRIVER
  mkdir -p "$fake/sys/bus/usb/devices/$1/$2"
  ln -s "../../../../bus/usb/drivers/$3" "$fake/sys/bus/usb/devices/$1/$2/driver"
}
fresh() { rm -rf "$fake"; mkdir -p "$fake/sys/bus/usb/devices" "$fake/proc"; }
probe() { run "$1" LD_LIBRARY_PATH="$sim" ZXD25_TOOL_TEST_ROOT="$fake" -- "${@:2}"; }

echo "== no device with our ids"
fresh
mkdir -p "$fake/sys/bus/usb/devices/1-1"
echo 046d >"$fake/sys/bus/usb/devices/1-1/idVendor"
echo c52b >"$fake/sys/bus/usb/devices/1-1/idProduct"
probe 0 list
expect_err "No USB device with vendor 0403 and product E3B5 or E3B6 is attached"

echo "== its device node is not writable by this user"
fresh
device 1-1.2 1 5 e3b5
chmod 0444 "$node"
# Root may write any file: the case runs as nobody then.
[ "$(id -u)" -ne 0 ] || as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
probe 0 list
as=()
expect_err "USB device 1-1.2 (0403:e3b5, /dev/bus/usb/001/005):"
expect_err "its device node is not writable by this user"
expect_err "60-zxd25.rules"
expect_err "plugdev"

echo "== an interface bound to the kernel's serial driver"
fresh
device 3-2 3 17 e3b6
interface 3-2 3-2:1.0 ftdi_sio
probe 1 read 0
expect_err "USB device 3-2 (0403:e3b6, /dev/bus/usb/003/017):"
expect_err "interface 3-2:1.0 is bound to the kernel's ftdi_sio driver"
expect_err "echo -n 3-2:1.0 | sudo tee /sys/bus/usb/drivers/ftdi_sio/unbind"
expect_err "Linux 4.14"
refuse_err "not writable"

echo "== held by another process"
fresh
device 1-4 1 9 e3b5
interface 1-4 1-4:1.0 usbfs
mkdir -p "$fake/proc/4242/fd" "$fake/proc/77/fd"
echo kiosk-app >"$fake/proc/4242/comm"
ln -s /dev/bus/usb/001/009 "$fake/proc/4242/fd/7"
echo bash >"$fake/proc/77/comm"
ln -s /dev/pts/0 "$fake/proc/77/fd/0"
probe 0 list
expect_err "interface 1-4:1.0 is held by another program: kiosk-app (pid 4242)"
refuse_err "bash"
refuse_err "bound to the kernel"
echo "tool_no_reader_test: all passed"
