#!/usr/bin/env python3
"""Checks the Windows zip: exactly the bundle folder, the factory presets in the folders
Windows hosts search, quendrix-render.exe, INSTALL.txt and LICENSE.txt, the module, the
presets and the renderer byte for byte as built, the texts as staged, and entries that carry
nothing of the machine that made them (one time stamp, no extra fields).

    zip_test.py ZIP STAGE MODULE RENDERER PRESETS
"""

import os
import sys
import zipfile

PRESET_FOLDER = "VST3 Presets/Ferrowyn/Quendrix Bitcrusher/"


def listing(presets):
    return ([
        "Quendrix.vst3/",
        "Quendrix.vst3/Contents/",
        "Quendrix.vst3/Contents/x86_64-win/",
        "Quendrix.vst3/Contents/x86_64-win/Quendrix.vst3",
        "VST3 Presets/",
        "VST3 Presets/Ferrowyn/",
        PRESET_FOLDER,
    ] + [PRESET_FOLDER + name for name in sorted(presets)]
      + ["quendrix-render.exe", "INSTALL.txt", "LICENSE.txt"])


def problems(archive, stage, module, renderer, preset_dir):
    found = []
    entries = archive.infolist()
    names = [entry.filename for entry in entries]
    presets = [name for name in os.listdir(preset_dir) if name.endswith(".vstpreset")]
    if not presets:
        found.append("no .vstpreset files in %s" % preset_dir)
    expected = listing(presets)
    if names != expected:
        found.append("listing %s, expected %s" % (names, expected))
    for name in presets:
        with open(os.path.join(preset_dir, name), "rb") as f:
            if PRESET_FOLDER + name in names and archive.read(PRESET_FOLDER + name) != f.read():
                found.append("the preset %s differs from the built one" % name)
    if archive.testzip() is not None:
        found.append("damaged entry %s" % archive.testzip())

    with open(module, "rb") as f:
        built = f.read()
    if "Quendrix.vst3/Contents/x86_64-win/Quendrix.vst3" in names:
        if archive.read("Quendrix.vst3/Contents/x86_64-win/Quendrix.vst3") != built:
            found.append("the module differs from the built one")
    with open(renderer, "rb") as f:
        if "quendrix-render.exe" in names and archive.read("quendrix-render.exe") != f.read():
            found.append("the renderer differs from the built one")
    for name in ("INSTALL.txt", "LICENSE.txt"):
        with open("%s/%s" % (stage, name), "rb") as f:
            if name in names and archive.read(name) != f.read():
                found.append("%s differs from the staged one" % name)

    if len({entry.date_time for entry in entries}) != 1:
        found.append("entries carry different times: %s" % sorted({e.date_time for e in entries}))
    for entry in entries:
        if entry.extra:
            found.append("%s has extra fields %r" % (entry.filename, entry.extra))
    return found


def main(arguments):
    if len(arguments) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, stage, module, renderer, preset_dir = arguments
    with zipfile.ZipFile(path) as archive:
        for entry in archive.infolist():
            print("%10d  %04d-%02d-%02d %02d:%02d  %s" % ((entry.file_size,) + entry.date_time[:5] + (entry.filename,)))
        found = problems(archive, stage, module, renderer, preset_dir)
    for problem in found:
        print("FAILED:", problem, file=sys.stderr)
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
