#!/usr/bin/env bash
# Signs PE files in place with the maker's Authenticode certificate (SHA-256)
# and verifies each one after signing it.
# Usage: tools/sign-pe.sh FILE...
# From the environment: SIGN_PKCS12 (the certificate and key), SIGN_PASSWORD_FILE
# (a file holding its password), optionally SIGN_TIMESTAMP_URL (an RFC 3161
# time-stamping service). The password reaches osslsigncode through the file
# only: never through an argument, where ps would show it, nor through a log.
# makensis runs this for the uninstaller it makes (!uninstfinalize).
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: $0 FILE..." >&2; exit 2; }
: "${SIGN_PKCS12:?sign-pe: SIGN_PKCS12 is not set}"
: "${SIGN_PASSWORD_FILE:?sign-pe: SIGN_PASSWORD_FILE is not set (the password of $SIGN_PKCS12)}"
[ -r "$SIGN_PKCS12" ] || { echo "sign-pe: cannot read $SIGN_PKCS12" >&2; exit 1; }
[ -r "$SIGN_PASSWORD_FILE" ] || { echo "sign-pe: cannot read $SIGN_PASSWORD_FILE" >&2; exit 1; }
command -v osslsigncode >/dev/null || { echo "sign-pe: osslsigncode not found (tools/install-deps.sh)" >&2; exit 1; }

args=(-pkcs12 "$SIGN_PKCS12" -readpass "$SIGN_PASSWORD_FILE" -h sha256 -n "ZX-D25 reader host software")
[ -n "${SIGN_TIMESTAMP_URL:-}" ] && args+=(-ts "$SIGN_TIMESTAMP_URL")

# What a signature is checked against: the certificates of the PKCS#12 file
# (the signer and its chain) and the system's trusted roots (OpenSSL's
# SSL_CERT_FILE, else Debian's bundle), which also hold the time-stamping
# service's root. The signer's own certificate names whom each signature must
# name.
certs=$(mktemp)
trap 'rm -f "$certs"' EXIT
openssl pkcs12 -in "$SIGN_PKCS12" -passin "file:$SIGN_PASSWORD_FILE" -nokeys -out "$certs" 2>/dev/null ||
  { echo "sign-pe: cannot read the certificates of $SIGN_PKCS12" >&2; exit 1; }
signer=$(openssl pkcs12 -in "$SIGN_PKCS12" -passin "file:$SIGN_PASSWORD_FILE" -nokeys -clcerts 2>/dev/null |
  openssl x509 -noout -subject -nameopt compat 2>/dev/null | sed 's/^subject=//')
[ -n "$signer" ] || { echo "sign-pe: $SIGN_PKCS12 holds no signing certificate" >&2; exit 1; }
roots=${SSL_CERT_FILE:-/etc/ssl/certs/ca-certificates.crt}
[ -r "$roots" ] && cat "$roots" >>"$certs"

# verified FILE: signed with SHA-256 by the signer, the signature intact and
# its chain trusted; time-stamped when a service was named.
verified() {
  local out
  out=$(osslsigncode verify -CAfile "$certs" -TSA-CAfile "$certs" -in "$1" 2>&1) || { echo "$out"; return 1; }
  grep -q 'Signature verification: ok' <<<"$out" && grep -q 'Message digest algorithm *: *SHA256' <<<"$out" &&
    grep -q -F "Subject: $signer" <<<"$out" || { echo "$out"; return 1; }
  if [ -n "${SIGN_TIMESTAMP_URL:-}" ] && ! grep -q 'Timestamp Server Signature verification: ok' <<<"$out"; then
    echo "$out"
    echo "(no valid time stamp)"
    return 1
  fi
}

for file in "$@"; do
  [ -f "$file" ] || { echo "sign-pe: $file not found" >&2; exit 1; }
  tmp="$file.signing"
  rm -f "$tmp"
  # Its own output names the file only; a failure leaves the unsigned file.
  if ! osslsigncode sign "${args[@]}" -in "$file" -out "$tmp" >"$tmp.log" 2>&1; then
    echo "sign-pe: signing $file failed:" >&2
    cat "$tmp.log" >&2
    rm -f "$tmp" "$tmp.log"
    exit 1
  fi
  rm -f "$tmp.log"
  if ! report=$(verified "$tmp"); then
    echo "sign-pe: $file does not verify after signing:" >&2
    echo "$report" >&2
    rm -f "$tmp"
    exit 1
  fi
  # Keep the file's mode and time: the packages made from it stay reproducible.
  chmod --reference="$file" "$tmp"
  touch --reference="$file" "$tmp"
  mv -f "$tmp" "$file"
done
