#!/usr/bin/env bash
# Writes the winget manifest of a release (schema 1.6.0): the version, the
# default locale and the installer files, for both installers.
# Usage: packaging/make-winget.sh VERSION SETUP.exe PACKAGE.msi OUT_DIR
# The installers' SHA-256 and the package's product code are read from the
# files themselves; their download addresses are RELEASES_URL/VERSION/<name>.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
[ $# -eq 4 ] || { echo "usage: $0 VERSION SETUP.exe PACKAGE.msi OUT_DIR" >&2; exit 2; }
version=$1 setup=$2 msi=$3 out=$4
. "$here/kwg40/product.sh"
command -v msiinfo >/dev/null || { echo "make-winget: msiinfo not found (tools/install-deps.sh)" >&2; exit 1; }
product_code=$(msiinfo export "$msi" Property | tr -d '\r' | awk -F'\t' '$1 == "ProductCode" { print $2 }')
[ -n "$product_code" ] || { echo "make-winget: $msi has no ProductCode" >&2; exit 1; }
sha() { sha256sum "$1" | cut -c1-64 | tr a-f A-F; }
id=ZXReaders.KWG40
mkdir -p "$out"
cat >"$out/$id.yaml" <<YAML
# yaml-language-server: \$schema=https://aka.ms/winget-manifest.version.1.6.0.schema.json
PackageIdentifier: $id
PackageVersion: $version
DefaultLocale: en-US
ManifestType: version
ManifestVersion: 1.6.0
YAML
cat >"$out/$id.locale.en-US.yaml" <<YAML
# yaml-language-server: \$schema=https://aka.ms/winget-manifest.defaultLocale.1.6.0.schema.json
PackageIdentifier: $id
PackageVersion: $version
PackageLocale: en-US
Publisher: $PUBLISHER
PublisherUrl: $URL_ABOUT
PublisherSupportUrl: $URL_HELP
PackageName: KWG40 Card Typer
PackageUrl: $URL_ABOUT
License: Proprietary
ShortDescription: Types the number of each contactless card laid on a ZX-D25 reader into the window in front.
ManifestType: defaultLocale
ManifestVersion: 1.6.0
YAML
# Exit codes: docs/sites.md ("Return codes by tool"). The NSIS setup's own
# besides 0; the package's are msiexec's.
cat >"$out/$id.installer.yaml" <<YAML
# yaml-language-server: \$schema=https://aka.ms/winget-manifest.installer.1.6.0.schema.json
PackageIdentifier: $id
PackageVersion: $version
Scope: user
InstallModes:
  - interactive
  - silent
UpgradeBehavior: install
Installers:
  - Architecture: x64
    InstallerType: nullsoft
    InstallerUrl: $RELEASES_URL/$version/$(basename "$setup")
    InstallerSha256: $(sha "$setup")
    InstallerSwitches:
      Silent: /S
      SilentWithProgress: /S
      Log: '"/LOG=<LOGPATH>"'
    InstallerSuccessCodes:
      - 3
    ExpectedReturnCodes:
      - InstallerReturnCode: 1
        ReturnResponse: cancelledByUser
      - InstallerReturnCode: 4
        ReturnResponse: contactSupport
      - InstallerReturnCode: 5
        ReturnResponse: downgrade
      - InstallerReturnCode: 6
        ReturnResponse: invalidParameter
      - InstallerReturnCode: 7
        ReturnResponse: packageInUse
      - InstallerReturnCode: 8
        ReturnResponse: custom
        ReturnResponseUrl: $URL_HELP
      - InstallerReturnCode: 9
        ReturnResponse: alreadyInstalled
    AppsAndFeaturesEntries:
      - DisplayName: KWG40 Card Typer
        Publisher: $PUBLISHER
        DisplayVersion: $version
  - Architecture: x64
    InstallerType: msi
    InstallerUrl: $RELEASES_URL/$version/$(basename "$msi")
    InstallerSha256: $(sha "$msi")
    ProductCode: '$product_code'
    ExpectedReturnCodes:
      - InstallerReturnCode: 1602
        ReturnResponse: cancelledByUser
      - InstallerReturnCode: 1603
        ReturnResponse: contactSupport
      - InstallerReturnCode: 1618
        ReturnResponse: installInProgress
    AppsAndFeaturesEntries:
      - ProductCode: '$product_code'
        UpgradeCode: '$UPGRADE_CODE'
ManifestType: installer
ManifestVersion: 1.6.0
YAML
