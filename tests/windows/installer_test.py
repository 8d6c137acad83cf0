#!/usr/bin/env python3
"""The Windows installer under Wine, as a user and an administrator meet it: silent install,
the installed files (the factory presets included) and the uninstall entry, the module host
test against the installed copy and presets, installs over itself and over an older version's
entry, and silent uninstalls that leave nothing of ours and keep what is not ours (a user's
preset in the presets' folder among it). Also checks the version resources of the
installer and of the uninstaller it writes.

    installer_test.py SETUP STAGE MODULE MODULE_TESTS WINE_RUN WINEPREFIX

STAGE is the folder the installer was made from, MODULE the built module, MODULE_TESTS the
cross-built module host test and WINE_RUN scripts/windows/wine-run.sh.
"""

import os
import re
import shutil
import subprocess
import sys

import version_resource as vr

PRODUCT = "Quendrix Bitcrusher"
VERSION = "1.0.1"
UNINSTALL = r"Software\Microsoft\Windows\CurrentVersion\Uninstall"
KEY = UNINSTALL + "\\" + PRODUCT

PROGRAM_DIR = r"C:\Program Files\Ferrowyn" + "\\" + PRODUCT
UNINSTALLER = PROGRAM_DIR + r"\Uninstall.exe"
VST3_DIR = r"C:\Program Files\Common Files\VST3"
MODULE_IN_BUNDLE = ("Quendrix.vst3", "Contents", "x86_64-win", "Quendrix.vst3")
INSTALLED_MODULE = "\\".join((VST3_DIR,) + MODULE_IN_BUNDLE)
PRESETS_DIR = r"C:\ProgramData\VST3 Presets"
PRESET_DIR = PRESETS_DIR + r"\Ferrowyn" + "\\" + PRODUCT

# The installer's strings name the product; company, copyright and version are the module's.
_module_strings = dict(vr.EXPECTED["StringTables"][0][1])
INSTALLER_RESOURCE = {
    "FileVersion": VERSION + ".0",
    "ProductVersion": VERSION + ".0",
    "FileFlagsMask": 0,
    "FileFlags": 0,
    "FileOS": 4,
    "FileType": 1,
    "FileSubtype": 0,
    "FileDate": 0,
    "StringTables": [("040904b0", [
        ("CompanyName", _module_strings["CompanyName"]),
        ("FileDescription", "%s %s Setup" % (PRODUCT, VERSION)),
        ("FileVersion", VERSION),
        ("LegalCopyright", _module_strings["LegalCopyright"]),
        ("ProductName", PRODUCT),
        ("ProductVersion", VERSION),
    ])],
    "Translation": [(0x0409, 0x04B0)],
}


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


class Prefix:
    """The Wine prefix: its C: drive seen from here, its registry file, and runs in it."""

    def __init__(self, folder, wine_run):
        self.folder = folder
        self.wine_run = wine_run

    def path(self, windows_path):
        drive, rest = windows_path.split(":", 1)
        expect(drive.upper() == "C", windows_path)
        return os.path.join(self.folder, "drive_c", *rest.strip("\\").split("\\"))

    def run(self, *arguments, environment=None):
        env = dict(os.environ, WINEPREFIX=self.folder, **(environment or {}))
        return subprocess.run([self.wine_run] + list(arguments), env=env).returncode

    def registry(self):
        """HKEY_LOCAL_MACHINE as Wine saved it when its server stopped: {key: {name: value}}
        with lower-case key paths, strings as str, DWORDs as int."""
        keys, values = {}, None
        with open(os.path.join(self.folder, "system.reg"), encoding="utf-8", errors="replace") as f:
            for line in f:
                line = line.rstrip("\n")
                heading = re.match(r"^\[(.*)\] \d+$", line)
                if heading:
                    values = keys.setdefault(unescape(heading.group(1)).lower(), {})
                    continue
                entry = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
                if entry and values is not None:
                    values[unescape(entry.group(1))] = registry_value(entry.group(2))
        return keys


_ESCAPES = {"n": "\n", "r": "\r", "t": "\t", "0": "\0"}


def unescape(text):
    """Wine's escapes in registry files: a backslash and x with hex digits for a character
    code, \\n, \\r, \\t and \\0, and a backslash before any other character for itself."""
    def one(match):
        code = match.group(1)
        if code.startswith("x") and len(code) > 1:
            return chr(int(code[1:], 16))
        return _ESCAPES.get(code, code)
    return re.sub(r"\\(x[0-9a-fA-F]{1,4}|.)", one, text)


def registry_value(text):
    if text.startswith('"') and text.endswith('"'):
        return unescape(text[1:-1])
    if text.startswith("dword:"):
        return int(text[6:], 16)
    return text


def tree(folder):
    """Every file under a folder: {relative path: bytes}."""
    files = {}
    for parent, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(parent, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder)] = f.read()
    return files


def our_entries(registry):
    """Uninstall keys in either registry view that name the product."""
    views = (UNINSTALL.lower(), UNINSTALL.lower().replace("software\\", "software\\wow6432node\\", 1))
    return sorted(key for key, values in registry.items()
                  if key.rsplit("\\", 1)[0] in views
                  and ("quendrix" in key.rsplit("\\", 1)[1] or "Quendrix" in str(values.get("DisplayName"))))


class Scenario:
    def __init__(self, setup, stage, module, module_tests, prefix):
        self.setup = setup
        self.stage = stage
        self.module = module
        self.module_tests = module_tests
        self.prefix = prefix
        self.vst3_dir = prefix.path(VST3_DIR)
        self.bundle_dir = os.path.join(self.vst3_dir, "Quendrix.vst3")
        self.program_dir = prefix.path(PROGRAM_DIR)
        self.company_dir = os.path.dirname(self.program_dir)
        self.presets_dir = prefix.path(PRESETS_DIR)
        self.preset_dir = prefix.path(PRESET_DIR)

    def step(self, text):
        print("--", text, flush=True)

    def start_clean(self):
        """Removes what an interrupted earlier run may have left in the prefix."""
        for folder in (self.bundle_dir, self.company_dir):
            shutil.rmtree(folder, ignore_errors=True)
        shutil.rmtree(self.vst3_dir, ignore_errors=True)
        shutil.rmtree(self.presets_dir, ignore_errors=True)
        if os.path.exists(os.path.join(self.prefix.folder, "system.reg")) and our_entries(self.prefix.registry()):
            expect(self.prefix.run("reg", "delete", "HKLM\\" + KEY, "/f") == 0, "could not delete the old entry")

    def install(self):
        expect(self.prefix.run(self.setup, "/S") == 0, "the silent install failed")

    def uninstall(self):
        values = self.prefix.registry()[KEY.lower()]
        command = re.match(r'^"([^"]+)" (/S)$', values["QuietUninstallString"])
        expect(command, "QuietUninstallString is %r" % values["QuietUninstallString"])
        # The uninstaller starts a copy of itself and returns; wine-run.sh waits for both.
        expect(self.prefix.run(command.group(1), command.group(2)) == 0, "the silent uninstall failed")

    def check_installed(self, created_vst3_dir, created_company_dir):
        built = tree(os.path.dirname(os.path.dirname(os.path.dirname(self.module))))
        installed = tree(self.bundle_dir)
        expect(sorted(installed) == sorted(built), "installed bundle holds %s, built %s" % (sorted(installed), sorted(built)))
        for name in built:
            expect(installed[name] == built[name], "installed %s differs from the built one" % name)

        staged_presets = tree(os.path.join(self.stage, "presets"))
        presets = tree(self.preset_dir)
        expect(len(staged_presets) >= 8, "the stage holds the presets %s" % sorted(staged_presets))
        expect(presets == staged_presets, "the preset folder holds %s, the stage %s" % (sorted(presets), sorted(staged_presets)))

        program = tree(self.program_dir)
        expect(sorted(program) == ["LICENSE.txt", "README.txt", "Uninstall.exe"], "program folder holds %s" % sorted(program))
        for name in ("LICENSE.txt", "README.txt"):
            with open(os.path.join(self.stage, name), "rb") as f:
                expect(program[name] == f.read(), "installed %s differs from the staged one" % name)

        registry = self.prefix.registry()
        expect(our_entries(registry) == [KEY.lower()], "uninstall entries: %s" % our_entries(registry))
        values = registry[KEY.lower()]
        for name, value in sorted(values.items()):
            print("   %-21s %r" % (name, value))
        # makensis counts each file's size rounded up to a whole KB.
        files = list(installed.values()) + list(presets.values()) + [program["LICENSE.txt"], program["README.txt"]]
        size_kb = sum(len(data) for data in files) / 1024
        expect(size_kb <= values.get("EstimatedSize", 0) <= size_kb + len(files), "EstimatedSize for %.1f KB" % size_kb)
        expected = {
            "DisplayName": PRODUCT,
            "DisplayVersion": VERSION,
            "Publisher": _module_strings["CompanyName"],
            "InstallLocation": PROGRAM_DIR,
            "UninstallString": '"%s"' % UNINSTALLER,
            "QuietUninstallString": '"%s" /S' % UNINSTALLER,
            "EstimatedSize": values.get("EstimatedSize"),
            "NoModify": 1,
            "NoRepair": 1,
        }
        if created_vst3_dir:
            expected["CreatedVST3Folder"] = 1
        if created_company_dir:
            expected["CreatedCompanyFolder"] = 1
        expected["CreatedPresetsFolder"] = 1
        expected["CreatedPresetCompanyFolder"] = 1
        expect(values == expected, "the uninstall entry is %r, expected %r" % (values, expected))

    def check_nothing_of_ours(self):
        for folder in (self.bundle_dir, self.program_dir):
            expect(not os.path.exists(folder), "%s is still there" % folder)
        for name in os.listdir(os.path.join(self.stage, "presets")):
            expect(not os.path.exists(os.path.join(self.preset_dir, name)), "the preset %s is still there" % name)
        entries = our_entries(self.prefix.registry())
        expect(entries == [], "uninstall entries left: %s" % entries)

    def run(self):
        self.step("version resource of the installer")
        check_resource(self.setup)

        # No VST3 folder yet, and an empty company folder that the uninstaller must keep.
        self.start_clean()
        os.makedirs(self.company_dir)
        self.step("silent install into a fresh prefix")
        self.install()
        self.check_installed(created_vst3_dir=True, created_company_dir=False)

        self.step("version resource of the uninstaller")
        check_resource(self.prefix.path(UNINSTALLER))

        self.step("module host test against the installed copy and presets")
        status = self.prefix.run(self.module_tests, "--gtest_brief=1",
                                 environment={"QUENDRIX_VST3_MODULE": INSTALLED_MODULE,
                                              "QUENDRIX_FACTORY_PRESET_DIR": PRESET_DIR})
        # The status tells a test failure (1) from Wine failing to start the program.
        expect(status == 0, "the module host test failed against %s with exit status %d"
               % (INSTALLED_MODULE, status))

        self.step("install over the same version")
        self.install()
        self.check_installed(created_vst3_dir=True, created_company_dir=False)

        self.step("silent uninstall: the VST3 and preset folders it made go, the company folder stays")
        self.uninstall()
        self.check_nothing_of_ours()
        expect(not os.path.exists(self.vst3_dir), "%s is still there" % self.vst3_dir)
        expect(not os.path.exists(self.presets_dir), "%s is still there" % self.presets_dir)
        expect(os.path.isdir(self.company_dir) and os.listdir(self.company_dir) == [],
               "%s is not as it was" % self.company_dir)
        os.rmdir(self.company_dir)

        self.step("install over an older version's entry and files")
        self.older_version()
        self.install()
        self.check_installed(created_vst3_dir=False, created_company_dir=True)

        self.step("silent uninstall keeps a user's file in the VST3 folder and a preset of theirs")
        user_file = os.path.join(self.vst3_dir, "Other.vst3")
        with open(user_file, "wb") as f:
            f.write(b"a user's plug-in")
        user_preset = os.path.join(self.preset_dir, "My Vocal.vstpreset")
        with open(user_preset, "wb") as f:
            f.write(b"a user's preset")
        self.uninstall()
        expect(os.listdir(self.preset_dir) == ["My Vocal.vstpreset"], "the preset folder holds %s" % os.listdir(self.preset_dir))
        self.check_nothing_of_ours()
        expect(os.path.exists(user_file), "the user's file is gone")
        with open(user_file, "rb") as f:
            expect(f.read() == b"a user's plug-in", "the user's file changed")
        expect(os.listdir(self.vst3_dir) == ["Other.vst3"], "the VST3 folder holds %s" % os.listdir(self.vst3_dir))
        expect(not os.path.exists(self.company_dir), "%s is still there" % self.company_dir)
        self.start_clean()

    def older_version(self):
        """An older version's module and uninstall entry, with a value the new one does not
        write."""
        older_module = os.path.join(self.vst3_dir, *MODULE_IN_BUNDLE)
        os.makedirs(os.path.dirname(older_module))
        with open(older_module, "wb") as f:
            f.write(b"an older module")
        reg_file = os.path.join(self.prefix.folder, "older-version.reg")
        with open(reg_file, "w", encoding="ascii", newline="\r\n") as f:
            f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\%s]\n" % KEY)
            f.write('"DisplayName"="%s"\n"DisplayVersion"="1.0.0"\n' % PRODUCT)
            f.write('"DisplayIcon"="C:\\\\Quendrix 1.0.0\\\\Quendrix.ico"\n')
            f.write('"UninstallString"="C:\\\\Quendrix 1.0.0\\\\Uninstall.exe"\n')
        expect(self.prefix.run("reg", "import", "Z:" + reg_file.replace("/", "\\")) == 0, "reg import failed")
        values = self.prefix.registry().get(KEY.lower(), {})
        expect(values.get("DisplayVersion") == "1.0.0", "the older entry is %r" % values)


def check_resource(path):
    with open(path, "rb") as f:
        info = vr.parse_version_info(vr.version_resource_of_pe(f.read()))
    print(vr.describe(info))
    problems = vr.differences(info, INSTALLER_RESOURCE)
    expect(not problems, "%s: %s" % (path, "; ".join(problems)))


def main(arguments):
    if len(arguments) != 6:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    setup, stage, module, module_tests, wine_run, wineprefix = arguments
    try:
        Scenario(setup, stage, module, module_tests, Prefix(wineprefix, wine_run)).run()
    except Failure as failure:
        print("FAILED:", failure, file=sys.stderr)
        return 1
    print("All installer checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
