#!/usr/bin/env python3
"""Debian's Ardour 7, headless, as a real host of the plug-in in one of its formats.

In a private home folder (Ardour's settings and VST3 scan cache) and with only the bundle
under test on the plug-in path, ardour_session.lua runs three times through ardour7-lua
with the Dummy backend: it creates a session, records two seconds of the backend's
generated input on a stereo track, inserts the plug-in, sets its three values through
Ardour's own controls and saves; then it reloads the session twice, saving each time; then
it reloads it once more, lists the plug-in's presets as Ardour's preset menu does and, for
the LV2 build, applies a factory preset from that list. After each run ardour7-export exports the saved session, and
this checks what Ardour's controls showed, that the export is the reference arithmetic
applied to the recording, and that the plug-in's state in the saved session holds the values.

    ardour_test.py LV2|VST3 PLUGIN CHECKER WORK_DIR SCRIPT PRESETS_JSON VST3_PRESETS

PLUGIN is the folder holding Quendrix.lv2, or the Quendrix.vst3 bundle; CHECKER is
quendrix_ardour_export_check; PRESETS_JSON is presets/FactoryPresets.json, and VST3_PRESETS
the folder of the built .vstpreset files, which go where install.sh puts them.
"""

import base64
import json
import os
import re
import shutil
import subprocess
import sys
import time

URI = "https://ferrowyn.com/plugins/quendrix-bitcrusher"

# The values in the parameters' own units, and as each format's controls show them: LV2
# ports in those units, VST3 parameters normalised.
VALUES = {"bitDepthCrush": 40.0, "bitCrushGain": 12.0, "bitCrushMix": 70.0}
CONTROLS = {"LV2": ([40.0, 12.0, 70.0], [0.0, 0.0, 100.0]),
            "VST3": ([0.4, 0.5, 0.7], [0.0, 0.0, 1.0])}
RANGES = {"bitDepthCrush": 100.0, "bitCrushGain": 24.0, "bitCrushMix": 100.0}

# The factory preset applied, one whose normalised values are exact, in both builds. Ardour
# 7.3 holds the plug-in's process lock while it hands a .vstpreset's component state to the
# controller, so a controller that asked it to re-read the parameters from there (as JUCE's
# does) would never get an answer; this test shows ours does not.
PRESET = {"LV2": "Hard 8-Bit", "VST3": "Hard 8-Bit"}

JUCE_BASE64 = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def fail(message):
    print("ardour_test: " + message, file=sys.stderr)
    sys.exit(1)


def from_juce_base64(text):
    """JUCE's MemoryBlock text: a byte count, '.', then 6 bits a character, low bits first."""
    count, _, encoded = text.partition(".")
    data = bytearray(int(count))
    for i, char in enumerate(encoded):
        value = JUCE_BASE64.index(char)
        for bit in range(6):
            at = i * 6 + bit
            if at // 8 < len(data) and (value >> bit) & 1:
                data[at // 8] |= 1 << (at % 8)
    return bytes(data)


def saved_values(fmt, session):
    """The parameter values in the plug-in's state as the saved session holds it."""
    if fmt == "LV2":
        states = []
        for root, _, files in os.walk(os.path.join(session, "plugins")):
            if "state.ttl" in files:
                states.append(os.path.join(root, "state.ttl"))
        if not states:
            fail("the session holds no LV2 state")
        newest = max(states, key=os.path.getmtime)
        match = re.search(re.escape(URI) + r':StateString> "([^"]+)"', open(newest).read())
        blob = from_juce_base64(match.group(1)) if match else b""
    else:
        text = open(os.path.join(session, os.path.basename(session) + ".ardour")).read()
        match = re.search(r'<Processor[^>]*type="vst3".*?<chunk>([^<]+)</chunk>', text, re.S)
        blob = base64.b64decode(match.group(1)) if match else b""
    found = re.findall(rb'<PARAM id="(\w+)" value="([^"]+)"/>', blob)
    return {key.decode(): float(value) for key, value in found}


def run_phase(phase, fmt, env, work, session, script):
    env = dict(env, QUENDRIX_PHASE=phase.split("-")[0], QUENDRIX_SESSION=session, QUENDRIX_FORMAT=fmt,
               QUENDRIX_PLUGIN=URI if fmt == "LV2" else "Quendrix Bitcrusher",
               QUENDRIX_VALUES=" ".join(str(v) for v in CONTROLS[fmt][0]), QUENDRIX_PRESET=PRESET[fmt])
    start = time.monotonic()
    result = subprocess.run(["ardour7-lua", script], env=env, capture_output=True, text=True, timeout=300)
    print("%s: ardour7-lua took %.1f s" % (phase, time.monotonic() - start))
    lines = dict(line.split(": ", 1) for line in result.stdout.splitlines() if re.match(r"^\w+: ", line))
    if result.returncode != 0 or "region" not in lines:
        fail("%s: ardour7-lua (%d):\n%s\n%s" % (phase, result.returncode, result.stdout, result.stderr))

    # The session as saved, loaded and exported by Ardour's own exporter: the master bus as
    # 32-bit float samples.
    # Ardour 7.3's exporter itself now and then corrupts its heap and aborts, with or without
    # any plug-in in the session (seen about once in ten runs on a loaded machine): a run
    # that dies by a signal is tried again, up to three times in all.
    exported = os.path.join(work, "export-" + phase + ".wav")
    for attempt in range(1, 4):
        start = time.monotonic()
        result = subprocess.run(["ardour7-export", "-b", "float", "-o", exported, session, os.path.basename(session)],
                                env=env, capture_output=True, text=True, timeout=300)
        print("%s: ardour7-export took %.1f s" % (phase, time.monotonic() - start))
        if result.returncode >= 0:
            break
        print("%s: ardour7-export died by signal %d (attempt %d)" % (phase, -result.returncode, attempt))
    if result.returncode != 0 or not os.path.exists(exported):
        fail("%s: ardour7-export (%d):\n%s\n%s" % (phase, result.returncode, result.stdout, result.stderr))
    return lines, exported


def expect_controls(phase, shown, expected):
    values = [float(v) for v in shown.split()]
    if len(values) != 3 or any(abs(a - b) > 1e-6 for a, b in zip(values, expected)):
        fail("%s: Ardour's controls read %s, not %s" % (phase, values, expected))
    print("%s: Ardour's controls read %s" % (phase, " / ".join("%g" % v for v in values)))


def main():
    if len(sys.argv) != 8:
        fail("usage: ardour_test.py LV2|VST3 PLUGIN CHECKER WORK_DIR SCRIPT PRESETS_JSON VST3_PRESETS")

    fmt, plugin, checker, work, script, presets_json, vst3_presets = sys.argv[1:]
    presets = {p["name"]: {"bitDepthCrush": float(p["bitDepth"]), "bitCrushGain": float(p["volume"]),
                           "bitCrushMix": float(p["mix"])} for p in json.load(open(presets_json))["presets"]}
    shutil.rmtree(work, ignore_errors=True)
    home = os.path.join(work, "home")
    os.makedirs(home)

    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_CACHE_HOME=os.path.join(home, ".cache"))

    if fmt == "LV2":
        env["LV2_PATH"] = os.path.abspath(plugin)
    else:
        # Ardour lists VST3 modules from its scan cache, which its scanner writes.
        vst3 = os.path.join(home, ".vst3")
        os.makedirs(vst3)
        bundle = os.path.join(vst3, os.path.basename(os.path.normpath(plugin)))
        shutil.copytree(plugin, bundle)
        shutil.copytree(vst3_presets, os.path.join(vst3, "presets", "Ferrowyn", "Quendrix Bitcrusher"))
        env["LV2_PATH"] = os.path.join(work, "no-lv2")
        scan = subprocess.run(["/usr/lib/ardour7/ardour-vst3-scanner", "-f", "-q", bundle],
                              env=dict(env, LD_LIBRARY_PATH="/usr/lib/ardour7"), capture_output=True, text=True)
        if scan.returncode != 0:
            fail("Ardour's VST3 scanner (%d):\n%s%s" % (scan.returncode, scan.stdout, scan.stderr))

    session = os.path.join(work, "session")
    values, defaults = CONTROLS[fmt]

    for phase in ["create", "reload-1", "reload-2", "preset"]:
        lines, exported = run_phase(phase, fmt, env, work, session, script)
        expected = VALUES

        if phase == "create":
            expect_controls(phase + " (inserted)", lines["inserted"], defaults)
        if phase == "preset":
            listed = lines["presets"].split("|")
            if sorted(listed) != sorted(presets):
                fail("Ardour lists the presets %s, not the factory presets %s" % (listed, sorted(presets)))
            print("preset: Ardour lists %s" % " | ".join(listed))
            if PRESET[fmt]:
                expected = presets[PRESET[fmt]]
                values = [expected[k] / (RANGES[k] if fmt == "VST3" else 1.0) for k in RANGES]
        expect_controls(phase, lines["controls"], values)

        start, _, *sources = lines["region"].split()
        check = subprocess.run([checker, exported, str(expected["bitDepthCrush"]), str(expected["bitCrushGain"]),
                                str(expected["bitCrushMix"]), start] + sources, capture_output=True, text=True)
        print("%s: export %s" % (phase, check.stdout.strip()))
        if check.returncode != 0:
            fail("%s: the export is not the reference's:\n%s%s" % (phase, check.stdout, check.stderr))

        held = saved_values(fmt, session)
        if held != expected:
            fail("%s: the saved session's plug-in state holds %s, not %s" % (phase, held, expected))
        print("%s: the saved plug-in state holds %s" % (phase, held))


if __name__ == "__main__":
    main()
