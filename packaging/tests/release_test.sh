#!/usr/bin/env bash
# A release as the maker makes one, checked as a site and a reviewer would:
# tools/dist.sh once without a certificate and once with a throwaway CA's
# code-signing certificate made here, then
#   - every shipped PE file (both widths, the SDK's, the installer, and the
#     uninstaller after a silent install under Wine) verifies against that CA,
#     signed with SHA-256; a file changed after signing does not;
#   - the unsigned run says so, and the signed files with their signatures
#     removed equal the unsigned ones;
#   - the password shows in no argument of the tools run and in no output;
#   - SHA256SUMS lists every file and checks with sha256sum -c;
#   - ZXD25.dll is at most 250 KB and imports only Windows' DLLs and the driver.
# Usage: release_test.sh WORK_DIR
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
[ $# -eq 1 ] || { echo "usage: $0 WORK_DIR" >&2; exit 2; }
work=$1

# The silent install under Wine wants a display: one of the test's own. On
# the display make test shares, the installer's windows in a prefix of their
# own would take the X focus from the window tests running beside them.
if [ -z "${_zx_own_display:-}" ]; then
  _zx_own_display=1 exec xvfb-run -a -n 180 -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" "$@"
fi

case $work in */release-test) ;; *) echo "release_test: unexpected work folder $work" >&2; exit 2 ;; esac
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
status=0
fail() { echo "FAIL: $*" >&2; status=1; }

# The maker's certificate, made for this run only: a CA, and a code-signing
# certificate it issued, in a PKCS#12 file whose password is in a file.
keys=$work/keys
mkdir -m 700 "$keys"
(
  cd "$keys"
  umask 077
  openssl rand -base64 24 >password
  openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 \
    -subj "/CN=ZX release test CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -subj "/CN=ZX release test signer" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n' >signer.ext
  openssl x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 1 \
    -extfile signer.ext -out signer.pem 2>/dev/null
  openssl pkcs12 -export -inkey signer.key -in signer.pem -certfile ca.pem \
    -passout file:password -out signer.p12
  rm -f ca.key signer.key
)
password=$(cat "$keys/password")

# Every run of the signing and packing tools leaves its arguments here.
mkdir "$work/shims"
for tool in osslsigncode makensis; do
  real=$(command -v $tool) || { echo "release_test: $tool not found (tools/install-deps.sh)" >&2; exit 1; }
  printf '#!/bin/sh\nprintf "%%s\\n" "$*" >>"%s"\nexec "%s" "$@"\n' "$work/arguments.log" "$real" >"$work/shims/$tool"
  chmod +x "$work/shims/$tool"
done
touch "$work/arguments.log"

echo "== unsigned"
if ! env -u SIGN_PKCS12 -u SIGN_PASSWORD_FILE -u SIGN_TIMESTAMP_URL DIST_DIR="$work/unsigned" \
    "$root/tools/dist.sh" >"$work/unsigned.log" 2>&1; then
  cat "$work/unsigned.log"
  echo "release_test: tools/dist.sh without a certificate failed" >&2
  exit 1
fi
grep -q 'NOT signed' "$work/unsigned.log" || fail "an unsigned dist does not say that its files are unsigned"

echo "== signed"
if ! PATH="$work/shims:$PATH" SIGN_PKCS12="$keys/signer.p12" SIGN_PASSWORD_FILE="$keys/password" \
    DIST_DIR="$work/signed" "$root/tools/dist.sh" >"$work/signed.log" 2>&1; then
  cat "$work/signed.log"
  echo "release_test: tools/dist.sh with a certificate failed" >&2
  exit 1
fi
grep -q 'NOT signed' "$work/signed.log" && fail "a signed dist says that it is unsigned"
grep -q -- '-readpass' "$work/arguments.log" || fail "osslsigncode was not given the password file"
grep -q -- 'SIGN_UNINSTALLER' "$work/arguments.log" || fail "makensis was not told to sign the uninstaller"
for log in "$work/arguments.log" "$work/signed.log"; do
  grep -q -F -- "$password" "$log" && fail "the password shows in $(basename "$log")"
done

verify() {  # verify FILE: signed with SHA-256 by our CA's signer
  local out
  out=$(osslsigncode verify -CAfile "$keys/ca.pem" -in "$1" 2>&1) || return 1
  grep -q 'Signature verification: ok' <<<"$out" && grep -q 'Message digest algorithm *: *SHA256' <<<"$out" &&
    grep -q 'Subject: /CN=ZX release test signer' <<<"$out"
}

version=$(sed -n 's/^#define ZX_VERSION_STR "\(.*\)"$/\1/p' "$root/build/win64/generated/zx_version.h")
setup=KWG40-setup-$version.exe
sdk=ZXD25-sdk-$version.zip
mapfile -t pe < <(cd "$work/signed" && find win64 win32 -type f \( -name '*.exe' -o -name '*.dll' \) | LC_ALL=C sort)
for want in win64/ZXD25.dll win32/ZXD25.dll win64/KWG40.exe win32/IdFixer.exe win64/zxd25-tool.exe win32/zxd25-tool.exe; do
  [[ " ${pe[*]} " == *" $want "* ]] || fail "dist has no $want"
done
[ -f "$work/signed/$setup" ] || fail "dist has no $setup"
msi=KWG40-$version.msi
[ -f "$work/signed/$msi" ] || fail "dist has no $msi"

echo "== signatures (${#pe[@]} files, the installers, the SDK's)"
for f in "${pe[@]}" "$setup" "$msi"; do
  verify "$work/signed/$f" || fail "$f does not verify against the CA"
done
mkdir "$work/sdk"
(cd "$work/sdk" && unzip -q "$work/signed/$sdk")
while IFS= read -r f; do
  verify "$f" || fail "${f#"$work/sdk/"} in the SDK does not verify against the CA"
done < <(find "$work/sdk" -type f \( -name '*.exe' -o -name '*.dll' \))
for width in win64 win32; do
  cmp -s "$work/sdk/ZXD25-sdk-$version/$width/ZXD25.dll" "$work/signed/$width/ZXD25.dll" ||
    fail "the SDK's $width/ZXD25.dll is not the signed one"
done

echo "== changed after signing"
changed() {  # changed FILE OFFSET: a copy of FILE with the byte at OFFSET flipped
  local copy=$work/changed-$(basename "$1")
  cp "$1" "$copy"
  python3 -c 'import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2])); b = f.read(1)[0]; f.seek(-1, 1); f.write(bytes([b ^ 0xFF]))' "$copy" "$2"
  echo "$copy"
}
for case in "win64/ZXD25.dll:4096" "win32/ZXD25.dll:4096" "$setup:$(($(stat -c %s "$work/signed/$setup") / 2))"; do
  file=${case%:*} offset=${case##*:}
  copy=$(changed "$work/signed/$file" "$offset")
  cmp -s "$copy" "$work/signed/$file" && fail "the copy of $file was not changed"
  verify "$copy" && fail "$file changed at byte $offset still verifies"
done

echo "== signatures removed"
for f in "${pe[@]}"; do
  osslsigncode remove-signature -in "$work/signed/$f" -out "$work/unsigned-again" >/dev/null 2>&1 ||
    { fail "cannot remove the signature of $f"; continue; }
  cmp -s "$work/unsigned-again" "$work/unsigned/$f" || fail "$f without its signature differs from the unsigned build"
  rm -f "$work/unsigned-again"
  verify "$work/unsigned/$f" && fail "the unsigned build's $f verifies"
done

echo "== SHA256SUMS"
for d in unsigned signed; do
  [ -f "$work/$d/SHA256SUMS" ] || { fail "$d has no SHA256SUMS"; continue; }
  (cd "$work/$d" && sha256sum -c --quiet --strict SHA256SUMS) || fail "$d/SHA256SUMS does not check"
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$work/$d/SHA256SUMS" | LC_ALL=C sort)
  present=$(cd "$work/$d" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | LC_ALL=C sort)
  [ "$listed" = "$present" ] || fail "$d/SHA256SUMS does not list exactly the files of dist: $(diff <(echo "$listed") <(echo "$present") | grep '^[<>]' | tr '\n' ' ')"
done
if [ -f "$work/signed/SHA256SUMS" ]; then
  copy=$(changed "$work/signed/$sdk" 100)
  mv "$copy" "$work/signed/$sdk"
  (cd "$work/signed" && sha256sum -c --quiet SHA256SUMS >/dev/null 2>&1) && fail "a changed download still checks"
fi

echo "== ZXD25.dll"
for width in win64 win32; do
  dll=$work/unsigned/$width/ZXD25.dll
  size=$(stat -c %s "$dll")
  echo "$width/ZXD25.dll: $size bytes"
  [ "$size" -le $((250 * 1024)) ] || fail "$width/ZXD25.dll is $size bytes, more than 250 KB"
  prefix=x86_64-w64-mingw32-
  [ $width = win32 ] && prefix=i686-w64-mingw32-
  while read -r name; do
    case ${name,,} in
      kernel32.dll | msvcrt.dll | winmm.dll | user32.dll | advapi32.dll | ftd2xx.dll) ;;
      *) fail "$width/ZXD25.dll needs $name" ;;
    esac
  done < <("${prefix}objdump" -p "$dll" | sed -n 's/^\s*DLL Name: //p')
done

echo "== the uninstaller, after a silent install under Wine"
export WINEPREFIX=$work/prefix
# Wine's menu builder would turn the installer's Start menu shortcut into a
# menu entry and icons in the host user's home: not on a test run.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
trap '"$root/cmake/wine-server.sh" -k >/dev/null 2>&1 || true' EXIT
"$root/cmake/wine-run.sh" wineboot -i >/dev/null 2>&1
# This prefix has no reader driver: 3 is the installer's "installed, but no
# driver" code, a complete install.
rc=0
"$root/cmake/wine-run.sh" "$work/signed/$setup" /S /NOSTARTUP '/D=C:\kwg40' >/dev/null 2>&1 || rc=$?
[ $rc -eq 0 ] || [ $rc -eq 3 ] || fail "the silent install failed (exit code $rc)"
installed=$WINEPREFIX/drive_c/kwg40
for f in Uninstall.exe KWG40.exe ZXD25.dll ZXx12.dll; do
  if [ -f "$installed/$f" ]; then
    verify "$installed/$f" || fail "the installed $f does not verify against the CA"
  else
    fail "the installer did not write $f"
  fi
done

[ $status -eq 0 ] && echo "release test passed"
exit $status
