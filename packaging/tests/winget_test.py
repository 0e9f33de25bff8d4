#!/usr/bin/env python3
"""The release's Windows Installer package as authored, and its winget
manifest, as make dist writes them. The manifest: each field checked
against the rules of winget's manifest schema 1.6.0 (the JSON schemas
manifest.version/defaultLocale/installer.1.6.0.json of winget-cli), the
hashes against the installers, and every exit code it names against the
codes the installers return.

Usage: winget_test.py ROOT WORK_DIR
It makes both installers from stand-in files (makensis, msitools), then the
manifest from them, as tools/dist.sh does."""
import hashlib
import pathlib
import re
import shutil
import subprocess
import sys
import unittest

import yaml

ROOT = pathlib.Path(sys.argv[1]).resolve()
WORK = pathlib.Path(sys.argv[2]).resolve()
VERSION = "1.2.3"
ID = "ZXReaders.KWG40"

# The schema's rules for the fields we write ($defs of the 1.6.0 schemas).
ID_RE = r'^[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}(\.[^\.\s\\/:\*\?"<>\|\x01-\x1f]{1,32}){1,7}$'
VERSION_RE = r'^[^\\/:\*\?"<>\|\x01-\x1f]+$'
LOCALE_RE = r"^([a-zA-Z]{2,3}|[iI]-[a-zA-Z]+|[xX]-[a-zA-Z]{1,8})(-[a-zA-Z]{1,8})*$"
MANIFEST_VERSION_RE = r"^(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])(\.(0|[1-9][0-9]{0,3}|[1-5][0-9]{4}|6[0-4][0-9]{3}|65[0-4][0-9]{2}|655[0-2][0-9]|6553[0-5])){2}$"
URL_RE = r"^([Hh][Tt][Tt][Pp][Ss]?)://.+$"
SHA_RE = r"^[A-Fa-f0-9]{64}$"
INSTALLER_TYPES = {"msix", "msi", "appx", "exe", "zip", "inno", "nullsoft", "wix", "burn", "pwa", "portable"}
ARCHITECTURES = {"x86", "x64", "arm", "arm64", "neutral"}
INSTALL_MODES = {"interactive", "silent", "silentWithProgress"}
UPGRADE_BEHAVIORS = {"install", "uninstallPrevious", "deny"}
RETURN_RESPONSES = {
    "packageInUse", "packageInUseByApplication", "installInProgress", "fileInUse", "missingDependency",
    "diskFull", "insufficientMemory", "invalidParameter", "noNetwork", "contactSupport",
    "rebootRequiredToFinish", "rebootRequiredForInstall", "rebootInitiated", "cancelledByUser",
    "alreadyInstalled", "downgrade", "blockedByPolicy", "systemNotSupported", "custom"}
SWITCHES = {"Silent", "SilentWithProgress", "Interactive", "InstallLocation", "Log", "Upgrade", "Custom"}
# Fields each manifest may hold (the schemas' "properties" we use) and must.
ALLOWED = {
    "version": ({"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"},
                {"PackageIdentifier", "PackageVersion", "DefaultLocale", "ManifestType", "ManifestVersion"}),
    "defaultLocale": ({"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PublisherUrl",
                       "PublisherSupportUrl", "PackageName", "PackageUrl", "License", "ShortDescription",
                       "ManifestType", "ManifestVersion"},
                      {"PackageIdentifier", "PackageVersion", "PackageLocale", "Publisher", "PackageName",
                       "License", "ShortDescription", "ManifestType", "ManifestVersion"}),
    "installer": ({"PackageIdentifier", "PackageVersion", "Scope", "InstallModes", "UpgradeBehavior", "Installers",
                   "ManifestType", "ManifestVersion"},
                  {"PackageIdentifier", "PackageVersion", "Installers", "ManifestType", "ManifestVersion"}),
}
INSTALLER_FIELDS = {"Architecture", "InstallerType", "InstallerUrl", "InstallerSha256", "InstallerSwitches",
                    "InstallerSuccessCodes", "ExpectedReturnCodes", "ProductCode", "AppsAndFeaturesEntries", "Scope"}

# What msiexec returns (Microsoft, "MsiExec.exe and InstMsi.exe error
# messages"): the package refuses with 1603 (a launch condition: a newer
# version, a service account), 1602 cancelled, 1618 another install runs.
MSIEXEC_CODES = {0, 1602, 1603, 1618, 1641, 3010}


def nsis_codes():
    """The NSIS setup's exit codes: its EXIT_ defines, and NSIS's own 1
    (cancelled in the window) and 2 (the file is damaged)."""
    script = (ROOT / "packaging/kwg40/KWG40-setup.nsi").read_text(encoding="utf-8")
    codes = {int(n) for n in re.findall(r"^!define EXIT_\w+ (\d+)", script, re.M)}
    return codes | {0, 1, 2}


def make_release():
    shutil.rmtree(WORK, ignore_errors=True)
    files = WORK / "files"
    files.mkdir(parents=True)
    for name in ("KWG40.exe", "KWG40.lc3", "ZXD25.dll", "ZXx12.dll"):
        (files / name).write_bytes(b"MZ stand-in " + name.encode())
    setup = WORK / f"KWG40-setup-{VERSION}.exe"
    msi = WORK / f"KWG40-{VERSION}.msi"
    subprocess.run([ROOT / "packaging/make-installer.sh", VERSION, files, setup], check=True)
    actions = WORK / "actions.dll"
    actions.write_bytes(b"MZ stand-in actions")
    subprocess.run([ROOT / "packaging/make-msi.sh", VERSION, files, actions, msi], check=True)
    subprocess.run([ROOT / "packaging/make-winget.sh", VERSION, setup, msi, WORK / "winget"], check=True)
    return setup, msi


_release = None


def release():
    global _release
    if _release is None:
        _release = make_release()
    return _release


def msi_table(msi, table):
    """The rows of a package's table, as dicts by column name."""
    text = subprocess.run(["msiinfo", "export", msi, table], check=True, capture_output=True, text=True).stdout
    lines = text.replace("\r", "").split("\n")
    names = lines[0].split("\t")
    return [dict(zip(names, line.split("\t"))) for line in lines[3:] if line]


class Package(unittest.TestCase):
    """The Windows Installer package as authored: per user and without
    elevation (Wine runs as an administrator and ignores MSIINSTALLPERUSER,
    so only the package itself shows it), the fixed folder, key paths under
    HKEY_CURRENT_USER, the fixed UpgradeCode."""

    @classmethod
    def setUpClass(cls):
        cls.msi = release()[1]

    def test_per_user_without_elevation(self):
        info = subprocess.run(["msiinfo", "suminfo", self.msi], check=True, capture_output=True, text=True).stdout
        word_count = int(re.search(r"^Source: (\d+)", info, re.M).group(1))
        # Word Count bit 3: elevated privileges are not required (UAC compliant).
        self.assertTrue(word_count & 8, info)
        props = {r["Property"]: r["Value"] for r in msi_table(self.msi, "Property")}
        for per_machine in ("ALLUSERS", "MSIINSTALLPERUSER"):
            self.assertNotIn(per_machine, props)
        product = (ROOT / "packaging/kwg40/product.sh").read_text()
        self.assertIn(f'UPGRADE_CODE="{props["UpgradeCode"]}"', product)

    def test_fixed_folder_in_the_profile_and_key_paths_under_hkcu(self):
        dirs = {r["Directory"]: r for r in msi_table(self.msi, "Directory")}
        self.assertEqual(dirs["InstallDir"]["Directory_Parent"], "ProgramsDir")
        self.assertEqual(dirs["ProgramsDir"]["Directory_Parent"], "LocalAppDataFolder")
        registry = {r["Registry"]: r for r in msi_table(self.msi, "Registry")}
        for c in msi_table(self.msi, "Component"):
            with self.subTest(c["Component"]):
                if c["KeyPath"]:
                    self.assertIn(c["KeyPath"], registry, "a key path that is no HKCU value")
                    self.assertEqual(registry[c["KeyPath"]]["Root"], "1")
        # The settings file is never part of the package: no upgrade writes it.
        self.assertNotIn("KWG40.set", [r["FileName"].split("|")[-1] for r in msi_table(self.msi, "File")])


class Manifest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.setup, cls.msi = release()
        cls.docs = {}
        for path in sorted((WORK / "winget").iterdir()):
            cls.docs[path.name] = yaml.safe_load(path.read_text(encoding="utf-8"))

    def doc(self, kind):
        found = [d for d in self.docs.values() if d.get("ManifestType") == kind]
        self.assertEqual(len(found), 1, kind)
        return found[0]

    def test_files_are_named_after_the_package_and_agree(self):
        self.assertEqual(sorted(self.docs), sorted([f"{ID}.yaml", f"{ID}.installer.yaml", f"{ID}.locale.en-US.yaml"]))
        for name, d in self.docs.items():
            with self.subTest(name):
                self.assertEqual(d["PackageIdentifier"], ID)
                self.assertEqual(str(d["PackageVersion"]), VERSION)
                self.assertEqual(d["ManifestVersion"], "1.6.0")
        self.assertEqual(self.doc("version")["DefaultLocale"], self.doc("defaultLocale")["PackageLocale"])

    def test_fields_follow_the_schema(self):
        for kind, (allowed, required) in ALLOWED.items():
            d = self.doc(kind)
            with self.subTest(kind):
                self.assertLessEqual(set(d), allowed, "fields the schema does not know")
                self.assertLessEqual(required, set(d), "required fields missing")
                self.assertRegex(d["PackageIdentifier"], ID_RE)
                self.assertLessEqual(len(d["PackageIdentifier"]), 128)
                self.assertRegex(str(d["PackageVersion"]), VERSION_RE)
                self.assertRegex(d["ManifestVersion"], MANIFEST_VERSION_RE)
        loc = self.doc("defaultLocale")
        self.assertRegex(loc["PackageLocale"], LOCALE_RE)
        for field, low, high in (("Publisher", 2, 256), ("PackageName", 2, 256), ("License", 3, 512),
                                 ("ShortDescription", 3, 256)):
            self.assertTrue(low <= len(loc[field]) <= high, field)
        for field in ("PublisherUrl", "PublisherSupportUrl", "PackageUrl"):
            self.assertRegex(loc[field], URL_RE)

        inst = self.doc("installer")
        self.assertEqual(inst["Scope"], "user")
        self.assertLessEqual(set(inst["InstallModes"]), INSTALL_MODES)
        self.assertIn(inst["UpgradeBehavior"], UPGRADE_BEHAVIORS)
        self.assertTrue(1 <= len(inst["Installers"]) <= 1024)
        for i in inst["Installers"]:
            with self.subTest(i["InstallerType"]):
                self.assertLessEqual(set(i), INSTALLER_FIELDS)
                self.assertIn(i["Architecture"], ARCHITECTURES)
                self.assertIn(i["InstallerType"], INSTALLER_TYPES)
                self.assertRegex(i["InstallerUrl"], URL_RE)
                self.assertLessEqual(len(i["InstallerUrl"]), 2048)
                self.assertRegex(i["InstallerSha256"], SHA_RE)
                for name, value in i.get("InstallerSwitches", {}).items():
                    self.assertIn(name, SWITCHES)
                    self.assertTrue(1 <= len(value) <= (2048 if name == "Custom" else 512))
                codes = i.get("InstallerSuccessCodes", [])
                self.assertLessEqual(len(codes), 16)
                self.assertEqual(len(set(codes)), len(codes))
                expected = i.get("ExpectedReturnCodes", [])
                self.assertLessEqual(len(expected), 128)
                for c in codes + [e["InstallerReturnCode"] for e in expected]:
                    self.assertIsInstance(c, int)
                    self.assertNotEqual(c, 0)
                    self.assertTrue(-2147483648 <= c <= 4294967295)
                for e in expected:
                    self.assertLessEqual(set(e), {"InstallerReturnCode", "ReturnResponse", "ReturnResponseUrl"})
                    self.assertIn(e["ReturnResponse"], RETURN_RESPONSES)
                    if "ReturnResponseUrl" in e:
                        self.assertRegex(e["ReturnResponseUrl"], URL_RE)
                for entry in i.get("AppsAndFeaturesEntries", []):
                    for v in entry.values():
                        self.assertTrue(1 <= len(str(v)) <= 256)

    def test_both_installers_with_their_hashes_and_silent_switches(self):
        by_type = {i["InstallerType"]: i for i in self.doc("installer")["Installers"]}
        self.assertEqual(sorted(by_type), ["msi", "nullsoft"])
        for kind, path in (("nullsoft", self.setup), ("msi", self.msi)):
            with self.subTest(kind):
                i = by_type[kind]
                self.assertTrue(i["InstallerUrl"].endswith("/" + path.name), i["InstallerUrl"])
                self.assertEqual(i["InstallerSha256"].lower(), hashlib.sha256(path.read_bytes()).hexdigest())
        self.assertEqual(by_type["nullsoft"]["InstallerSwitches"]["Silent"], "/S")
        self.assertIn("<LOGPATH>", by_type["nullsoft"]["InstallerSwitches"]["Log"])
        props = subprocess.run(["msiinfo", "export", self.msi, "Property"], check=True, capture_output=True,
                               text=True).stdout
        code = re.search(r"^ProductCode\t(\S+)", props, re.M).group(1)
        self.assertEqual(by_type["msi"]["ProductCode"], code)

    def test_every_code_named_is_one_the_installer_returns(self):
        returns = {"nullsoft": nsis_codes(), "msi": MSIEXEC_CODES}
        for i in self.doc("installer")["Installers"]:
            named = set(i.get("InstallerSuccessCodes", [])) | {e["InstallerReturnCode"] for e in
                                                                i.get("ExpectedReturnCodes", [])}
            with self.subTest(i["InstallerType"]):
                self.assertLessEqual(named, returns[i["InstallerType"]])
        # And the NSIS setup's codes are all named: winget fails on any other.
        nsis = next(i for i in self.doc("installer")["Installers"] if i["InstallerType"] == "nullsoft")
        named = set(nsis["InstallerSuccessCodes"]) | {e["InstallerReturnCode"] for e in nsis["ExpectedReturnCodes"]}
        self.assertEqual(nsis_codes() - {0, 2}, named)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=1)
