#!/usr/bin/env bash
# A release as the maker makes one, checked as a site and a reviewer would:
# tools/dist.sh once without a certificate and once with a throwaway CA's
# code-signing certificate made here, then
#   - a release (SIGN_REQUIRED=1) without a certificate fails;
#   - every shipped PE file (both widths, the installer, the uninstaller after
#     a silent install under Wine) and every PE file inside the installer (its
#     plug-ins) and the packages (SDK, wheels, NuGet with its managed
#     assembly) verifies against that CA, signed with SHA-256 and time-stamped
#     by the test's own time-stamping service; a file changed after signing
#     does not;
#   - SHA256SUMS.p7s verifies SHA256SUMS with openssl cms and with .NET's
#     SignedCms (Mono here, as PowerShell on Windows), and fails once
#     SHA256SUMS is changed;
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

# A time-stamping service (RFC 3161) of the test's own, on a local port: its
# certificate is issued by the same CA, for time stamping only.
(
  cd "$keys"
  umask 077
  openssl req -newkey rsa:2048 -nodes -keyout tsa.key -out tsa.csr -subj "/CN=ZX release test TSA" 2>/dev/null
  printf 'basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=critical,timeStamping\n' >tsa.ext
  # The CA's key is gone: the TSA certificate is issued by a CA of its own,
  # added to what the checks trust.
  openssl req -x509 -newkey rsa:2048 -nodes -keyout tsaca.key -out tsaca.pem -days 2 \
    -subj "/CN=ZX release test TSA CA" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl x509 -req -in tsa.csr -CA tsaca.pem -CAkey tsaca.key -CAcreateserial -days 1 -extfile tsa.ext \
    -out tsa.pem 2>/dev/null
  rm -f tsaca.key
  cat >tsa.cnf <<CNF
[tsa]
default_tsa = zx
[zx]
dir = $keys
serial = $keys/tsa.serial
signer_cert = $keys/tsa.pem
certs = $keys/tsaca.pem
signer_key = $keys/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha1
accuracy = secs:1
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
  echo 01 >tsa.serial
)
cat "$keys/ca.pem" "$keys/tsaca.pem" >"$keys/trusted.pem"
tsa_port_file=$work/tsa.port
python3 - "$keys" "$tsa_port_file" >"$work/tsa.log" 2>&1 <<'PY' &
import http.server, os, subprocess, sys, tempfile
keys, port_file = sys.argv[1], sys.argv[2]
class Tsa(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers["Content-Length"]))
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "q.tsq"), "wb") as f:
                f.write(query)
            subprocess.run(["openssl", "ts", "-reply", "-config", os.path.join(keys, "tsa.cnf"),
                            "-queryfile", os.path.join(d, "q.tsq"), "-out", os.path.join(d, "r.tsr")],
                           check=True, capture_output=True)
            reply = open(os.path.join(d, "r.tsr"), "rb").read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)
server = http.server.HTTPServer(("127.0.0.1", 0), Tsa)
with open(port_file + ".new", "w") as f:
    f.write(str(server.server_port))
os.rename(port_file + ".new", port_file)
server.serve_forever()
PY
tsa_pid=$!
trap 'kill $tsa_pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -f "$tsa_port_file" ] && break; sleep 0.1; done
[ -f "$tsa_port_file" ] || { echo "release_test: the time-stamping service did not start" >&2; exit 1; }
tsa_url=http://127.0.0.1:$(cat "$tsa_port_file")/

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

echo "== a signature that does not verify"
# A certificate whose issuer nothing trusts: osslsigncode signs with it, the
# check after signing refuses it, and the file stays as it was.
(
  cd "$keys"
  umask 077
  openssl req -x509 -newkey rsa:2048 -nodes -keyout stray.key -out stray.pem -days 1 -subj "/CN=ZX stray signer" \
    -addext extendedKeyUsage=codeSigning 2>/dev/null
  # Only the key and a certificate issued by a CA it leaves out.
  openssl req -newkey rsa:2048 -nodes -keyout lone.key -out lone.csr -subj "/CN=ZX lone signer" 2>/dev/null
  openssl x509 -req -in lone.csr -CA stray.pem -CAkey stray.key -CAcreateserial -days 1 -extfile signer.ext \
    -out lone.pem 2>/dev/null
  openssl pkcs12 -export -inkey lone.key -in lone.pem -passout file:password -out lone.p12
  rm -f stray.key lone.key
)
cp "$root/build/win64/bin/ZXD25.dll" "$work/lone.dll"
if SIGN_PKCS12="$keys/lone.p12" SIGN_PASSWORD_FILE="$keys/password" SSL_CERT_FILE=/dev/null \
    "$root/tools/sign-pe.sh" "$work/lone.dll" >"$work/lone.log" 2>&1; then
  fail "sign-pe.sh kept a signature that does not verify"
fi
cmp -s "$work/lone.dll" "$root/build/win64/bin/ZXD25.dll" || fail "a signing that did not verify changed the file"
grep -q 'does not verify' "$work/lone.log" || fail "sign-pe.sh does not say that the signature does not verify"

echo "== a release without a certificate"
if env -u SIGN_PKCS12 -u SIGN_PASSWORD_FILE SIGN_REQUIRED=1 DIST_DIR="$work/refused" \
    "$root/tools/dist.sh" >"$work/refused.log" 2>&1; then
  fail "a release without a certificate was made"
fi
grep -q 'SIGN_PKCS12' "$work/refused.log" || fail "a refused release does not say what it needs"
[ -e "$work/refused" ] && fail "a refused release left $work/refused"

echo "== signed, time-stamped"
if ! PATH="$work/shims:$PATH" SIGN_PKCS12="$keys/signer.p12" SIGN_PASSWORD_FILE="$keys/password" \
    SIGN_TIMESTAMP_URL="$tsa_url" SIGN_REQUIRED=1 SSL_CERT_FILE="$keys/trusted.pem" \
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

verify() {  # verify FILE: signed with SHA-256 by our CA's signer, time-stamped by our service
  local out
  out=$(osslsigncode verify -CAfile "$keys/ca.pem" -TSA-CAfile "$keys/tsaca.pem" -in "$1" 2>&1) || return 1
  grep -q 'Signature verification: ok' <<<"$out" && grep -q 'Message digest algorithm *: *SHA256' <<<"$out" &&
    grep -q 'Subject: /CN=ZX release test signer' <<<"$out" &&
    grep -q 'Timestamp Server Signature verification: ok' <<<"$out"
}
# every_pe_verifies DIR WHAT: every PE file under DIR, by its first bytes,
# but the language file: a resource-only image the typer maps as data.
every_pe_verifies() {
  local f n=0
  while IFS= read -r f; do
    [ "$(head -c 2 "$f")" = MZ ] || continue
    [[ $f == *.lc3 ]] && continue
    n=$((n + 1))
    verify "$f" || fail "${f#"$1/"} in $2 does not verify against the CA"
  done < <(find "$1" -type f)
  echo "$2: $n PE files"
  [ $n -gt 0 ] || fail "$2 holds no PE file"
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
# The ARM trees (make test builds them first): their folders, wheels and NuGet runtimes.
if [ -d "$root/build/linux-aarch64/bin" ] || [ -d "$root/build/linux-armhf/bin" ]; then
  python3 "$root/packaging/tests/linux_arm_packages.py" "$work/signed" || fail "the ARM boards' packages"
fi

echo "== signatures (${#pe[@]} files, the installers, the SDK's)"
for f in "${pe[@]}" "$setup" "$msi"; do
  verify "$work/signed/$f" || fail "$f does not verify against the CA"
done
mkdir "$work/sdk"
(cd "$work/sdk" && unzip -q "$work/signed/$sdk")
every_pe_verifies "$work/sdk" "the SDK"
# The installer's own files, its plug-ins among them, as 7-Zip unpacks them.
mkdir "$work/setup-files"
7zz x -y -o"$work/setup-files" "$work/signed/$setup" >/dev/null || fail "7-Zip cannot unpack $setup"
ls "$work/setup-files/\$PLUGINSDIR"/*.dll >/dev/null 2>&1 || fail "$setup holds no plug-in"
every_pe_verifies "$work/setup-files" "the installer"
for pkg in "$work/signed"/python/*.whl "$work/signed"/nuget/*.nupkg; do
  [ -f "$pkg" ] || { fail "dist has no $(basename "$(dirname "$pkg")") package"; continue; }
  # Only the Windows wheels hold a library of their own for Windows.
  case $(basename "$pkg") in *.whl) [[ $(basename "$pkg") == *-win* ]] || continue ;; esac
  d=$work/unpacked-$(basename "$pkg")
  mkdir "$d"
  (cd "$d" && unzip -q "$pkg")
  every_pe_verifies "$d" "$(basename "$pkg")"
done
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
[ -e "$work/unsigned/SHA256SUMS.p7s" ] && fail "the unsigned dist has a signature of SHA256SUMS"
for d in unsigned signed; do
  [ -f "$work/$d/SHA256SUMS" ] || { fail "$d has no SHA256SUMS"; continue; }
  (cd "$work/$d" && sha256sum -c --quiet --strict SHA256SUMS) || fail "$d/SHA256SUMS does not check"
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$work/$d/SHA256SUMS" | LC_ALL=C sort)
  present=$(cd "$work/$d" && find . -type f ! -name SHA256SUMS ! -name SHA256SUMS.p7s | sed 's|^\./||' | LC_ALL=C sort)
  [ "$listed" = "$present" ] || fail "$d/SHA256SUMS does not list exactly the files of dist: $(diff <(echo "$listed") <(echo "$present") | grep '^[<>]' | tr '\n' ' ')"
done
# The signature of the checksums, as a site checks it: on Linux with openssl
# (the commands of docs/sites.md), on Windows with .NET's SignedCms (Mono's
# here), both against the maker's CA; a changed SHA256SUMS fails both.
sums_verify() {  # sums_verify SUMS: 0 when SHA256SUMS.p7s signs SUMS for our signer
  openssl cms -verify -binary -inform DER -in "$work/signed/SHA256SUMS.p7s" -content "$1" \
    -CAfile "$keys/ca.pem" -purpose any -out /dev/null 2>/dev/null || return 1
  mono "$work/signedcms.exe" "$1" "$work/signed/SHA256SUMS.p7s" "$keys/ca.pem" >/dev/null || return 2
}
if [ -f "$work/signed/SHA256SUMS.p7s" ]; then
  cat >"$work/signedcms.cs" <<'CS'
// What PowerShell runs on Windows (docs/sites.md): SignedCms over the file,
// detached; the signer's chain is checked against the given CA here, where
// Windows checks it against its own trusted roots.
using System;
using System.IO;
using System.Security.Cryptography.Pkcs;
using System.Security.Cryptography.X509Certificates;
class SignedCmsCheck {
  static int Main(string[] a) {
    var cms = new SignedCms(new ContentInfo(File.ReadAllBytes(a[0])), true);
    try {
      cms.Decode(File.ReadAllBytes(a[1]));
      cms.CheckSignature(true);
    } catch (Exception e) {
      Console.WriteLine(e.Message);
      return 1;
    }
    var signer = cms.SignerInfos[0].Certificate;
    var chain = new X509Chain();
    chain.ChainPolicy.RevocationMode = X509RevocationMode.NoCheck;
    chain.ChainPolicy.VerificationFlags = X509VerificationFlags.AllowUnknownCertificateAuthority;
    chain.ChainPolicy.ExtraStore.Add(new X509Certificate2(a[2]));
    chain.ChainPolicy.ExtraStore.AddRange(cms.Certificates);
    if (!chain.Build(signer)) return 2;
    var root = chain.ChainElements[chain.ChainElements.Count - 1].Certificate;
    if (root.Thumbprint != new X509Certificate2(a[2]).Thumbprint) return 3;
    Console.WriteLine(signer.Subject);
    return 0;
  }
}
CS
  mcs -nologo -out:"$work/signedcms.exe" -r:System.Security "$work/signedcms.cs" >/dev/null ||
    fail "the SignedCms check does not build"
  rc=0
  sums_verify "$work/signed/SHA256SUMS" || rc=$?
  [ $rc -eq 0 ] || fail "SHA256SUMS.p7s does not verify SHA256SUMS (check $rc: 1 openssl, 2 SignedCms)"
  # One digit of the first checksum changed: the list a forger would ship.
  python3 -c 'import sys
t = open(sys.argv[1]).read(); open(sys.argv[2], "w").write(("1" if t[0] == "0" else "0") + t[1:])' \
    "$work/signed/SHA256SUMS" "$work/SHA256SUMS.changed"
  openssl cms -verify -binary -inform DER -in "$work/signed/SHA256SUMS.p7s" -content "$work/SHA256SUMS.changed" \
    -CAfile "$keys/ca.pem" -purpose any -out /dev/null 2>/dev/null && fail "a changed SHA256SUMS verifies with openssl"
  mono "$work/signedcms.exe" "$work/SHA256SUMS.changed" "$work/signed/SHA256SUMS.p7s" "$keys/ca.pem" >/dev/null &&
    fail "a changed SHA256SUMS verifies with SignedCms"
else
  fail "the signed dist has no SHA256SUMS.p7s"
fi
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
trap '"$root/tools/runners/wine-server.sh" -k >/dev/null 2>&1 || true; kill $tsa_pid 2>/dev/null || true' EXIT
"$root/tools/runners/wine-run.sh" wineboot -i >/dev/null 2>&1
# This prefix has no reader driver: 3 is the installer's "installed, but no
# driver" code, a complete install.
rc=0
"$root/tools/runners/wine-run.sh" "$work/signed/$setup" /S /NOSTARTUP '/D=C:\kwg40' >/dev/null 2>&1 || rc=$?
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
