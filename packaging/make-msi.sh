#!/usr/bin/env bash
# Builds the card typer's Windows Installer package, per user.
# Usage: packaging/make-msi.sh VERSION FILES_DIR ACTIONS.dll OUT.msi
#   FILES_DIR holds KWG40.exe, KWG40.lc3, ZXD25.dll and ZXx12.dll (64-bit);
#   ACTIONS.dll is the package's custom actions (KWG40-msi-actions.dll).
# wixl (msitools) writes the package from kwg40/KWG40.wxs; what wixl cannot
# write (component conditions, launch conditions, the hand-over from an NSIS
# install, the actions' order) is added as table rows with msibuild.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 4 ] || { echo "usage: $0 VERSION FILES_DIR ACTIONS.dll OUT.msi" >&2; exit 2; }
version=$1 files=$2 actions=$3 out=$4
[ -f "$actions" ] || { echo "make-msi: $actions is missing" >&2; exit 1; }
actions=$(realpath "$actions")
[[ $version =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || { echo "make-msi: version '$version' is not N.N.N" >&2; exit 1; }
for f in KWG40.exe KWG40.lc3 ZXD25.dll ZXx12.dll; do
  [ -f "$files/$f" ] || { echo "make-msi: $files/$f is missing" >&2; exit 1; }
done
for t in wixl msibuild msiinfo; do
  command -v $t >/dev/null || { echo "make-msi: $t not found (tools/install-deps.sh)" >&2; exit 1; }
done
. "$here/kwg40/product.sh"
mkdir -p "$(dirname "$out")"
files=$(cd "$files" && pwd)
out="$(cd "$(dirname "$out")" && pwd)/$(basename "$out")"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# Every code is derived, never drawn: the same version from the same files is
# the same package. A new version is a new product (a major upgrade); the
# package code changes with any byte of the files.
guid() { python3 -c 'import sys, uuid; print("{%s}" % str(uuid.uuid5(uuid.UUID(sys.argv[1].strip("{}")), sys.argv[2])).upper())' "$UPGRADE_CODE" "$1"; }
product_code=$(guid "product $version")
package_code=$(guid "package $version $(cd "$files" && sha256sum KWG40.exe KWG40.lc3 ZXD25.dll ZXx12.dll "$actions" | sha256sum | cut -c1-64)")

# wixl takes sources by relative paths only.
ln -s "$files" "$stage/files"
cp "$actions" "$stage/actions.dll"
(cd "$stage" && wixl -a x64 -o kwg40.msi \
  -D "Version=$version" -D "ProductCode=$product_code" -D "UpgradeCode=$UPGRADE_CODE" \
  -D "Publisher=$PUBLISHER" -D "UrlAbout=$URL_ABOUT" -D "UrlHelp=$URL_HELP" -D Files=files -D Actions=actions.dll \
  -D "GuidTyper=$(guid component-typer)" -D "GuidStartMenu=$(guid component-startmenu)" \
  -D "GuidLogonStart=$(guid component-logonstart)" "$here/kwg40/KWG40.wxs")
msi=$stage/kwg40.msi

# Rows appended to a table wixl made (its export, the rows, imported back),
# or a table of its own (header and rows).
append() {
  local table=$1
  shift
  (cd "$stage" && msiinfo export "$msi" "$table" >"$table.idt")
  printf '%s\r\n' "$@" >>"$stage/$table.idt"
  (cd "$stage" && msibuild "$msi" -i "$table.idt")
}
new_table() {
  local table=$1
  shift
  printf '%s\r\n' "$@" >"$stage/$table.idt"
  (cd "$stage" && msibuild "$msi" -i "$table.idt")
}
T=$'\t'
uninst_key='Software\Microsoft\Windows\CurrentVersion\Uninstall\KWG40'
run_key='Software\Microsoft\Windows\CurrentVersion\Run'

# What is there before: the logon start, an NSIS install's folder, a settings
# file in the folder this package installs to.
append AppSearch "OLDRUN${T}RunSig" "NSISDIR${T}NsisSig" "HAVESET${T}SetSig"
append RegLocator "RunSig${T}1${T}${run_key}${T}KWG40${T}2" "NsisSig${T}1${T}${uninst_key}${T}InstallLocation${T}2"
append Signature "SetSig${T}KWG40.set${T}${T}${T}${T}${T}${T}${T}"
new_table DrLocator "Signature_${T}Parent${T}Path${T}Depth" "s72${T}S72${T}S255${T}I2" "DrLocator${T}Signature_${T}Parent${T}Path" \
  "SetSig${T}${T}[LocalAppDataFolder]Programs\\KWG40\\${T}0"

# A service account has no desk: refused (1603), as older over newer is
# (the MajorUpgrade element's condition).
# ACCOUNTSID is the installing account's SID (tests only: another, as Wine's
# is always an ordinary user's).
append LaunchCondition \
  "Installed OR REMOVE OR (ACCOUNTSID <> \"S-1-5-18\" AND ACCOUNTSID <> \"S-1-5-19\" AND ACCOUNTSID <> \"S-1-5-20\")${T}The KWG40 Card Typer is installed for the user who runs the installation, and this is a service account (SYSTEM, LocalService or NetworkService), which has no desk. Install it in the user's context. Nothing was installed."

# STARTUP: 1 starts the typer at logon, 0 not; unset, a first install turns
# it on and an upgrade (also from the NSIS setup) keeps the earlier choice.
append CustomAction "SetAccount${T}51${T}ACCOUNTSID${T}${KWG40_MSI_TEST_SID:-[UserSID]}${T}" "SetStartup${T}51${T}STARTUP${T}1${T}" "SetDefaultDir${T}51${T}DEFAULTDIR${T}[LocalAppDataFolder]Programs\\KWG40${T}"
for seq in InstallUISequence InstallExecuteSequence; do
  append $seq "AppSearch${T}${T}50" "SetAccount${T}${T}20" "SetDefaultDir${T}${T}960" \
    "SetStartup${T}NOT STARTUP AND (OLDRUN OR NOT (WIX_UPGRADE_DETECTED OR NSISDIR))${T}970"
done

# Components of rows only, in the install folder: the hand-over from an NSIS
# install. Its uninstall entry, logon start and uninstaller go (this
# package's take their place); in another folder, its program files too, and
# the folder once empty. (Its settings come along by CopySettings.)
append Component \
  "Handover${T}$(guid component-handover)${T}InstallDir${T}0${T}NSISDIR${T}" \
  "HandoverElsewhere${T}$(guid component-handover-elsewhere)${T}InstallDir${T}0${T}NSISDIR AND NOT (NSISDIR ~= DEFAULTDIR)${T}"
append FeatureComponents "Complete${T}Handover" "Complete${T}HandoverElsewhere"
new_table RemoveRegistry "RemoveRegistry${T}Root${T}Key${T}Name${T}Component_" \
  "s72${T}i2${T}l255${T}L255${T}s72" "RemoveRegistry${T}RemoveRegistry" \
  "NsisEntry${T}1${T}${uninst_key}${T}-${T}Handover" \
  "NsisRun${T}1${T}${run_key}${T}KWG40${T}Handover"
append RemoveFile \
  "NsisUninstaller${T}Handover${T}Uninstall.exe${T}NSISDIR${T}1" \
  "NsisTyper${T}HandoverElsewhere${T}KWG40.exe${T}NSISDIR${T}1" \
  "NsisLc3${T}HandoverElsewhere${T}KWG40.lc3${T}NSISDIR${T}1" \
  "NsisZxd25${T}HandoverElsewhere${T}ZXD25.dll${T}NSISDIR${T}1" \
  "NsisFolder${T}HandoverElsewhere${T}${T}NSISDIR${T}1"
# The older version goes first, before anything of this one is in place (wixl
# would put it last once the sequence has actions of its own).
msibuild "$msi" -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = 1401 WHERE \`Action\` = 'RemoveExistingProducts'"
# Once everything is in place: the settings, then the typer an upgrade ended.
for a in "CheckSettings 1202" "CopySettings 6601" "StartTyper 6602"; do
  msibuild "$msi" -q "UPDATE \`InstallExecuteSequence\` SET \`Sequence\` = ${a#* } WHERE \`Action\` = '${a% *}'"
done
msibuild "$msi" -q "UPDATE \`Component\` SET \`Condition\` = 'STARTUP = \"1\"' WHERE \`Component\` = 'LogonStart'"

# The package code, and the commit's time in the summary: reproducible.
msibuild "$msi" -s "KWG40 Card Typer $version" "$PUBLISHER" "x64;1033" "$package_code"
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git -C "$here" log -1 --format=%ct 2>/dev/null || echo 0)} \
  python3 "$here/kwg40/msi-fix-times.py" "$msi"
mv "$msi" "$out"
