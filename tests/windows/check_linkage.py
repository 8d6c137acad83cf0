#!/usr/bin/env python3
"""Checks what a Windows module exports and imports, from `objdump -p`: it must be a 64-bit
DLL named Quendrix.dll in its export directory, export exactly the three VST3 entry points
and import only DLLs that come with Windows (no MinGW runtime DLL). With --program, the file
is a 64-bit program instead, which must import only DLLs that come with Windows.

    check_linkage.py OBJDUMP MODULE
    check_linkage.py --program OBJDUMP PROGRAM
"""

import re
import subprocess
import sys

EXPECTED_EXPORTS = ["ExitDll", "GetPluginFactory", "InitDll"]

# DLLs every Windows installation has; a runtime DLL such as libstdc++-6.dll,
# libgcc_s_seh-1.dll or libwinpthread-1.dll is not among them.
SYSTEM_DLLS = {
    "advapi32.dll", "comdlg32.dll", "dxgi.dll", "gdi32.dll", "imm32.dll", "kernel32.dll",
    "msvcrt.dll", "ole32.dll", "oleaut32.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "version.dll", "wininet.dll", "winmm.dll", "ws2_32.dll", "wsock32.dll", "uuid.dll",
    "comctl32.dll", "rpcrt4.dll", "d2d1.dll", "dwrite.dll", "opengl32.dll", "dwmapi.dll",
}


def parse(listing):
    exports, imports = [], []
    name = None
    in_names = False
    for line in listing.splitlines():
        match = re.match(r"\s*DLL Name: (\S+)", line)
        if match:
            imports.append(match.group(1))
        match = re.match(r"Name\s+[0-9a-fA-F]+ (\S+)", line)
        if match:
            name = match.group(1)
        if line.startswith("[Ordinal/Name Pointer] Table"):
            in_names = True
            continue
        if in_names:
            match = re.match(r"\s*\[\s*\d+\] (\S+)", line)
            if match:
                exports.append(match.group(1))
            else:
                in_names = False
    return name, sorted(exports), imports


def main(arguments):
    program = arguments[:1] == ["--program"]
    if program:
        arguments = arguments[1:]
    if len(arguments) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    objdump, module = arguments
    listing = subprocess.run([objdump, "-p", module], check=True, capture_output=True, text=True).stdout
    name, exports, imports = parse(listing)
    print("format: %s" % ("pei-x86-64" if "file format pei-x86-64" in listing else "other"))
    if not program:
        print("export directory name: %s" % name)
        print("exports: %s" % " ".join(exports))
    print("imports: %s" % " ".join(imports))
    problems = []
    if "file format pei-x86-64" not in listing:
        problems.append("not a 64-bit PE file")
    characteristics = re.search(r"^Characteristics 0x([0-9a-fA-F]+)", listing, re.MULTILINE)
    is_dll = characteristics is not None and int(characteristics.group(1), 16) & 0x2000
    if program and is_dll:
        problems.append("flagged as a DLL, not a program")
    if not program and not is_dll:
        problems.append("not flagged as a DLL")
    if not program and name != "Quendrix.dll":
        problems.append("export directory names %r" % name)
    if not program and exports != EXPECTED_EXPORTS:
        problems.append("exports %r, expected %r" % (exports, EXPECTED_EXPORTS))
    foreign = [dll for dll in imports if dll.lower() not in SYSTEM_DLLS]
    if foreign:
        problems.append("imports DLLs that Windows does not provide: %s" % " ".join(foreign))
    for problem in problems:
        print("MISMATCH " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
