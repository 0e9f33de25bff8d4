#!/usr/bin/env bash
# Builds the card typer's installer.
# Usage: packaging/make-installer.sh VERSION FILES_DIR OUT.exe
#   FILES_DIR holds KWG40.exe, KWG40.lc3, ZXD25.dll and ZXx12.dll (64-bit).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 3 ] || { echo "usage: $0 VERSION FILES_DIR OUT.exe" >&2; exit 2; }
version=$1 files=$2 out=$3
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-installer: version '$version' is not N.N.N" >&2; exit 1; }
for f in KWG40.exe KWG40.lc3 ZXD25.dll ZXx12.dll; do
  [ -f "$files/$f" ] || { echo "make-installer: $files/$f is missing" >&2; exit 1; }
done
command -v makensis >/dev/null || { echo "make-installer: makensis not found (tools/install-deps.sh)" >&2; exit 1; }
mkdir -p "$(dirname "$out")"
files=$(cd "$files" && pwd)
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
# With the maker's certificate in the environment (tools/sign-pe.sh), NSIS has
# the uninstaller signed as it makes it; the caller signs the installer.
# The plug-in DLLs the installer unpacks and loads at install time are signed
# first: makensis packs them from a copy of its data folder (NSISDIR) whose
# plug-ins for this target are the signed ones.
sign=()
if [ -n "${SIGN_PKCS12:-}" ]; then
  sign_pe=$(cd "$here/.." && pwd)/tools/sign-pe.sh
  sign=("-DSIGN_UNINSTALLER=$sign_pe")
  nsis_data=$(makensis -HDRINFO 2>/dev/null | tr ' ,' '\n\n' | sed -n 's/^NSISDIR=//p')
  [ -d "$nsis_data/Plugins/amd64-unicode" ] || { echo "make-installer: no NSIS plug-ins in '$nsis_data'" >&2; exit 1; }
  nsisdir=$(mktemp -d)
  trap 'rm -rf "$nsisdir"' EXIT
  cp -a "$nsis_data/." "$nsisdir/"
  chmod -R u+w "$nsisdir"
  "$sign_pe" "$nsisdir"/Plugins/amd64-unicode/*.dll
  export NSISDIR=$nsisdir
fi
. "$here/kwg40/product.sh"
product=("-DPUBLISHER=$PUBLISHER" "-DURL_ABOUT=$URL_ABOUT" "-DURL_HELP=$URL_HELP" "-DUPGRADE_CODE=$UPGRADE_CODE")
# Tests only: the account SID the installer takes for its own (Wine's is
# always an ordinary user's).
[ -n "${KWG40_SETUP_TEST_SID:-}" ] && product+=("-DTEST_ACCOUNT_SID=$KWG40_SETUP_TEST_SID")
makensis -V2 -WX -INPUTCHARSET UTF8 "-DVERSION=$version" "-DFILES=$files" "-DOUTFILE=$out" "${sign[@]}" "${product[@]}" \
  "$here/kwg40/KWG40-setup.nsi"
