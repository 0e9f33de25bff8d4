# What both installers of the card typer (NSIS and Windows Installer) say
# about the product; sourced by make-installer.sh and make-msi.sh.
# The web addresses are placeholders under the reserved .example domain until
# the maker names its pages.
PUBLISHER="ZX readers"
URL_ABOUT="https://zx-readers.example/kwg40"
URL_HELP="https://zx-readers.example/kwg40/help"
# Fixed for every version: the Windows Installer finds earlier versions by it
# (major upgrades), and the NSIS setup finds an MSI install by it.
UPGRADE_CODE="{8D6EF626-F999-4692-9FCF-281F83A661C8}"
RELEASES_URL="https://zx-readers.example/kwg40/releases"
