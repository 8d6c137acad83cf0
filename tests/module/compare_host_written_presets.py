#!/usr/bin/env python3
"""The factory presets against preset files a host writes for the same values.

quendrix-render hosts the module through JUCE's VST3 hosting, whose --save-state writes the
preset with the VST3 SDK's own PresetFile code. For each factory preset it saves one with
the preset's values; the two files must agree byte for byte wherever the format fixes the
bytes: the header up to the chunk list's offset, the component and controller chunks, and
where the list puts those two. The host writes no metadata chunk, so the list's offset and
length differ.

    compare_host_written_presets.py RENDERER MODULE_BUNDLE PRESET_FOLDER PRESETS_JSON WORK_DIR
"""

import json
import os
import shutil
import struct
import subprocess
import sys


def chunks(path):
    data = open(path, "rb").read()
    if data[:4] != b"VST3":
        raise ValueError(path + ": no VST3 preset header")
    (offset,) = struct.unpack_from("<q", data, 40)
    if data[offset:offset + 4] != b"List":
        raise ValueError(path + ": no chunk list")
    (count,) = struct.unpack_from("<i", data, offset + 4)
    listed = []
    for i in range(count):
        at = offset + 8 + 20 * i
        chunk_id = data[at:at + 4].decode("ascii")
        start, size = struct.unpack_from("<qq", data, at + 4)
        listed.append((chunk_id, start, data[start:start + size]))
    return data[:40], listed


def main():
    renderer, bundle, folder, table, work = sys.argv[1:]
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    presets = json.load(open(table))["presets"]
    failures = 0

    for preset in presets:
        ours = os.path.join(folder, preset["name"] + ".vstpreset")
        theirs = os.path.join(work, preset["name"] + ".vstpreset")
        subprocess.run([renderer, "--quiet", "--plugin", bundle, "--bit-depth", str(preset["bitDepth"]),
                        "--volume", str(preset["volume"]), "--mix", str(preset["mix"]), "--save-state", theirs],
                       check=True, env=dict(os.environ, HOME=work))

        our_header, our_chunks = chunks(ours)
        their_header, their_chunks = chunks(theirs)
        problems = []
        if our_header != their_header:
            problems.append("headers differ: %r / %r" % (our_header, their_header))
        if [c[0] for c in their_chunks] != ["Comp", "Cont"]:
            problems.append("the host wrote the chunks %s" % [c[0] for c in their_chunks])
        elif our_chunks[:2] != their_chunks:
            problems.append("the component or controller chunk differs, or lies elsewhere")

        if problems:
            failures += 1
            print("FAIL %s: %s" % (preset["name"], "; ".join(problems)))

    if failures:
        sys.exit(1)
    print("%d factory presets: header, component and controller chunks as the host writes them" % len(presets))


if __name__ == "__main__":
    main()
