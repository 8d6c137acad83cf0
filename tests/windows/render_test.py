#!/usr/bin/env python3
"""quendrix-render.exe under Wine, against the Linux renderer given the same files and
settings: the same output files, exit codes and messages; and what only Windows has (names
that Windows reserves, UTF-16 names, Ctrl-C through the console handler, a full drive).

    render_test.py --exe quendrix-render.exe --module Quendrix.vst3 --wineprefix PREFIX
                   --scratch FOLDER [--linux-renderer quendrix-render --linux-module Quendrix.vst3]

Runs inside an X session (xvfb-run): JUCE's message thread needs a window, which Wine makes
only with a display. Without the Linux renderer the comparisons are left out, and said so.
"""

import argparse
import math
import os
import shutil
import signal
import struct
import subprocess
import sys
import time

from compare_renders import quantiser_step

failures = []


def fail(case, message):
    failures.append("%s: %s" % (case, message))
    print("FAIL %s: %s" % (case, message), flush=True)


def windows_path(path):
    """A path in the Z: drive, which Wine maps to the root of the file system."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Renderers:
    def __init__(self, options):
        self.options = options
        self.wine = shutil.which("wine64") or "/usr/lib/wine/wine64"
        self.environment = dict(os.environ, WINEPREFIX=options.wineprefix, WINEDEBUG="-all", WINEARCH="win64",
                                WINEDLLOVERRIDES="mscoree,mshtml=")

    def windows_command(self, arguments):
        return [self.wine, self.options.exe, "--plugin", windows_path(self.options.module)] + arguments

    def start(self):
        """Starts the prefix's server and desktop once, before the first case: the first
        program of a prefix starts Wine's own ones, whose stderr it shares."""
        subprocess.run([self.wine, "cmd", "/c", "exit"], env=self.environment, capture_output=True, timeout=300)

    def windows(self, arguments):
        """Runs the .exe, with the built module unless the arguments name one. Lines of
        Wine's own ("wine: ...", from its desktop or debugger processes) are taken out of
        stderr; the exit code still tells whether the program itself failed."""
        plugin = "--plugin" not in arguments
        command = self.windows_command(arguments) if plugin else [self.wine, self.options.exe] + arguments
        result = subprocess.run(command, env=self.environment, capture_output=True, timeout=300)
        wine_lines = [line for line in result.stderr.splitlines(True) if line.startswith(b"wine: ")]
        if wine_lines:
            print("Wine said: %r" % b"".join(wine_lines), flush=True)
            result.stderr = b"".join(line for line in result.stderr.splitlines(True) if not line.startswith(b"wine: "))
        return result

    def linux(self, arguments):
        command = [self.options.linux_renderer, "--plugin", self.options.linux_module] + arguments
        return subprocess.run(command, capture_output=True, timeout=300)


# Input files, written with sox: (name, sox options before the name, seconds, synthesis).
INPUTS = [
    ("stereo16.wav", ["-r", "48000", "-c", "2", "-b", "16"], "0.6", ["sine", "220", "sine", "330"]),
    ("stereo24.wav", ["-r", "44100", "-c", "2", "-b", "24"], "0.5", ["sine", "440", "square", "97"]),
    ("mono.aiff", ["-r", "96000", "-c", "1", "-b", "24"], "0.3", ["sawtooth", "150"]),
    ("float.wav", ["-r", "48000", "-c", "2", "-b", "32", "-e", "floating-point"], "0.4", ["sine", "1000", "sine", "55"]),
    ("take.flac", ["-r", "48000", "-c", "2", "-b", "24"], "0.4", ["sine", "300", "pinknoise"]),
    ("take.ogg", ["-r", "44100", "-c", "2"], "0.5", ["sine", "500", "sine", "700"]),
]


def make_inputs(folder):
    for name, options, seconds, synthesis in INPUTS:
        subprocess.run(["sox", "-n"] + options + [os.path.join(folder, name), "synth", seconds] + synthesis
                       + ["gain", "-3"], check=True)


def samples(path):
    """The file's format and samples as 32-bit floats, through sox."""
    info = subprocess.run(["sox", "--i", path], capture_output=True, text=True, check=True).stdout
    fields = [line for line in info.splitlines() if line.split(":")[0].strip() in
              ("Channels", "Sample Rate", "Precision", "Sample Encoding", "Duration")]
    data = subprocess.run(["sox", path, "-t", "f32", "-"], capture_output=True, check=True).stdout
    return fields, data


def floats(data):
    return struct.unpack("<%df" % (len(data) // 4), data)


def setting(arguments, option, default):
    return float(arguments[arguments.index(option) + 1]) if option in arguments else default


def compare_files(case, windows_file, linux_file, arguments):
    """The same file, or where the plug-in ran, the same samples but for a few: mingw-w64's
    atanf and pow round differently from glibc's for some arguments, and where that moves a
    value across a step of the quantiser, the sample moves by that step (weighted by the mix,
    and rounded to the output's size)."""
    if not os.path.exists(windows_file) or not os.path.exists(linux_file):
        fail(case, "missing output: %s %s" % (os.path.exists(windows_file), os.path.exists(linux_file)))
        return
    extension = os.path.splitext(windows_file)[1]
    with open(windows_file, "rb") as a, open(linux_file, "rb") as b:
        if a.read() == b.read():
            print("%s: the same bytes" % case, flush=True)
            return
    windows_format, windows_samples = samples(windows_file)
    linux_format, linux_samples = samples(linux_file)
    if windows_format != linux_format or len(windows_samples) != len(linux_samples):
        fail(case, "format %r against %r" % (windows_format, linux_format))
        return
    if windows_samples == linux_samples and extension in (".aiff", ".aif", ".ogg"):
        # AIFF's PEAK chunk holds the time it was written; Ogg streams have random serials.
        print("%s: the same samples" % case, flush=True)
        return
    if "--no-plugin" in arguments:
        fail(case, "a copy without the plug-in differs from the Linux renderer's")
        return
    a, b = floats(windows_samples), floats(linux_samples)
    differing = [(x, y) for x, y in zip(a, b) if x != y]
    if extension == ".ogg":
        # The encoder's float maths spreads a difference over the block; within its noise.
        worst = max(abs(x - y) for x, y in differing)
        rms = math.sqrt(sum((x - y) ** 2 for x, y in differing) / len(a))
        print("%s: Ogg samples differ by up to %.3g, %.3g RMS" % (case, worst, rms), flush=True)
        if worst > 0.05 or rms > 1e-3:
            fail(case, "Ogg samples differ by up to %g (%g RMS)" % (worst, rms))
        return
    step = quantiser_step(setting(arguments, "--bit-depth", 0.0) / 100.0, setting(arguments, "--mix", 100.0) / 100.0)
    floating = any("Floating" in field for field in windows_format)
    precision = [int(field.split(":")[1].strip().split("-")[0]) for field in windows_format if "Precision" in field]
    rounding = 0.0 if floating or not precision else 2.0 ** (1 - precision[0])
    print("%s: %d of %d samples differ" % (case, len(differing), len(a)), flush=True)
    if len(differing) > 1e-3 * len(a):
        fail(case, "%d of %d samples differ" % (len(differing), len(a)))
    for x, y in differing:
        if abs(abs(x - y) - step) > rounding + 2 * math.ulp(max(abs(x), abs(y))) + 1e-6 * step:
            fail(case, "a sample differs by %g, not one step of %g" % (abs(x - y), step))
            break


# Renders compared with the Linux renderer's: (case, arguments before INPUT OUTPUT, input, output).
RENDERS = [
    ("copy_wav", ["--no-plugin"], "stereo16.wav", "copy.wav"),
    ("integer_round_trip", ["--no-plugin", "--bits", "24"], "stereo24.wav", "round24.wav"),
    ("crush_wav", ["--bit-depth", "40"], "stereo16.wav", "crush.wav"),
    ("crush_wav_16", ["--bit-depth", "70", "--volume", "6", "--mix", "50", "--bits", "16"], "stereo24.wav", "c16.wav"),
    ("crush_aiff", ["--bit-depth", "55", "--mix", "80"], "mono.aiff", "crush.aiff"),
    ("crush_aiff_float", ["--bit-depth", "20", "--bits", "32", "--no-preroll"], "float.wav", "float.aif"),
    ("crush_flac", ["--bit-depth", "60", "--block-size", "100"], "take.flac", "crush.flac"),
    ("crush_flac_16", ["--bit-depth", "85", "--bits", "16"], "stereo16.wav", "c16.flac"),
    ("crush_ogg", ["--bit-depth", "30"], "stereo16.wav", "crush.ogg"),
    ("ogg_input", ["--bit-depth", "50"], "take.ogg", "from-ogg.wav"),
    ("preset", ["--preset", "Lo-Fi Memo"], "stereo16.wav", "preset.wav"),
]


def check_renders(renderers, scratch):
    for case, arguments, source, output in RENDERS:
        folder = os.path.join(scratch, "renders", case)
        os.makedirs(folder)
        windows_out = os.path.join(folder, "windows-" + output)
        linux_out = os.path.join(folder, "linux-" + output)
        source_path = os.path.join(scratch, source)
        win = renderers.windows(arguments + [windows_path(source_path), windows_path(windows_out)])
        lin = renderers.linux(arguments + [source_path, linux_out])
        if win.returncode != lin.returncode:
            fail(case, "exit code %d against %d: %r %r" % (win.returncode, lin.returncode, win.stderr, lin.stderr))
            continue
        if win.returncode != 0:
            fail(case, "both failed: %r" % lin.stderr)
            continue
        if win.stdout.decode() != windows_path(windows_out).replace("\\", "\\\\") + "\n":
            fail(case, "listing %r" % win.stdout)
        compare_files(case, windows_out, linux_out, arguments)
        if case == "integer_round_trip" and samples(windows_out) != samples(source_path):
            fail(case, "a 24-bit file copied at 24 bits is not the same samples")

    # A batch of every input into one folder, two at a time, and the demo.
    batch = os.path.join(scratch, "renders", "batch")
    for side in ("windows", "linux"):
        os.makedirs(os.path.join(batch, side))
    sources = [os.path.join(scratch, name) for name, *_ in INPUTS]
    win = renderers.windows(["-j", "2", "--bit-depth", "45", "-o", windows_path(os.path.join(batch, "windows"))]
                            + [windows_path(s) for s in sources])
    lin = renderers.linux(["-j", "2", "--bit-depth", "45", "-o", os.path.join(batch, "linux")] + sources)
    if win.returncode != 0 or lin.returncode != 0:
        fail("batch", "exit codes %d and %d: %r" % (win.returncode, lin.returncode, win.stderr))
    else:
        for name in sorted(os.listdir(os.path.join(batch, "linux"))):
            compare_files("batch " + name, os.path.join(batch, "windows", name), os.path.join(batch, "linux", name),
                          ["--bit-depth", "45"])
        if sorted(os.listdir(os.path.join(batch, "windows"))) != sorted(os.listdir(os.path.join(batch, "linux"))):
            fail("batch", "other files: %r" % os.listdir(os.path.join(batch, "windows")))

    demo = os.path.join(scratch, "renders", "demo")
    os.makedirs(demo)
    win = renderers.windows(["--demo", windows_path(os.path.join(demo, "windows.wav"))])
    lin = renderers.linux(["--demo", os.path.join(demo, "linux.wav")])
    if win.returncode != 0 or lin.returncode != 0:
        fail("demo", "exit codes %d and %d: %r" % (win.returncode, lin.returncode, win.stderr))
    else:
        compare_files("demo", os.path.join(demo, "windows.wav"), os.path.join(demo, "linux.wav"), [])


def snapshot(folder):
    """Every name under the folder with its bytes."""
    result = {}
    for root, folders, files in os.walk(folder):
        for name in folders:
            result[os.path.relpath(os.path.join(root, name), folder) + "/"] = None
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                result[os.path.relpath(path, folder)] = f.read()
    return result


def make_refusal_files(folder):
    os.makedirs(folder)
    make_inputs(folder)
    with open(os.path.join(folder, "garbage.wav"), "w") as f:
        f.write("not audio at all")
    with open(os.path.join(folder, "existing.wav"), "w") as f:
        f.write("an earlier render")
    with open(os.path.join(folder, "stereo16.wav"), "rb") as f:
        wav = f.read()
    with open(os.path.join(folder, "truncated.wav"), "wb") as f:
        f.write(wav[:60])
    # A header that claims twice the samples there are, and one that claims 9 channels.
    data = wav.find(b"data")
    lying = bytearray(wav)
    struct.pack_into("<I", lying, data + 4, 2 * struct.unpack_from("<I", wav, data + 4)[0])
    with open(os.path.join(folder, "lying-length.wav"), "wb") as f:
        f.write(lying)
    channels = bytearray(wav)
    struct.pack_into("<H", channels, wav.find(b"fmt ") + 10, 9)
    with open(os.path.join(folder, "lying-channels.wav"), "wb") as f:
        f.write(channels)
    with open(os.path.join(folder, "take.ogg"), "rb") as f:
        ogg = f.read()
    with open(os.path.join(folder, "chained.ogg"), "wb") as f:
        f.write(ogg + ogg)
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "3", os.path.join(folder, "three.wav"), "synth", "0.01",
                    "sine", "100"], check=True)
    os.makedirs(os.path.join(folder, "sub"))
    os.symlink(os.path.join(folder, "stereo16.wav"), os.path.join(folder, "link.wav"))


# Refusals, the same on both: (case, arguments, exit code). "@name" is a file in the folder.
SHARED_REFUSALS = [
    ("missing_input", ["@missing.wav", "@o.wav"], 3),
    ("not_audio", ["@garbage.wav", "@o.wav"], 3),
    ("truncated", ["@truncated.wav", "@o.wav"], None),
    ("lying_length", ["@lying-length.wav", "@o.wav"], None),
    ("lying_channels", ["@lying-channels.wav", "@o.wav"], 3),
    ("chained_ogg", ["@chained.ogg", "@o.wav"], 3),
    ("three_channels", ["@three.wav", "@o.wav"], 3),
    ("input_is_a_folder", ["@sub", "@o.wav"], 3),
    ("output_exists", ["@stereo16.wav", "@existing.wav"], 4),
    ("output_is_the_input", ["-f", "@stereo16.wav", "@stereo16.wav"], 4),
    ("output_links_to_the_input", ["-f", "@stereo16.wav", "@link.wav"], 4),
    ("output_is_a_folder", ["-f", "@stereo16.wav", "@sub"], 4),
    ("output_folder_missing", ["@stereo16.wav", "@nowhere/o.wav"], 4),
    ("unknown_extension", ["@stereo16.wav", "@o.mp3"], 4),
    ("flac_has_no_float", ["--bits", "32", "@stereo16.wav", "@o.flac"], 4),
    ("ogg_takes_no_bits", ["--bits", "16", "@stereo16.wav", "@o.ogg"], 4),
    ("batch_into_the_inputs_folder", ["-f", "-o", "@", "@stereo16.wav"], 4),
    ("batch_names_collide", ["-o", "@sub", "@stereo16.wav", "@sub/../stereo16.wav"], 4),
    ("one_bad_input_of_a_batch", ["-o", "@sub", "@stereo16.wav", "@missing.wav"], 3),
    ("missing_state", ["--state", "@none.vstpreset", "@stereo16.wav", "@o.wav"], 3),
    ("unknown_option", ["--crunch", "@stereo16.wav", "@o.wav"], 2),
    ("bit_depth_above_range", ["--bit-depth", "100.5", "@stereo16.wav", "@o.wav"], 2),
    ("empty_argument", ["@stereo16.wav", ""], 2),
    ("unknown_preset", ["--preset", "Nothing", "@stereo16.wav", "@o.wav"], 2),
]

# What only Windows refuses: (case, arguments, exit code, a part of the message).
WINDOWS_REFUSALS = [
    ("device_name", ["@stereo16.wav", "@CON.wav"], 4, "CON is a name that Windows keeps for a device"),
    ("device_name_lower_case", ["@stereo16.wav", "@nul.flac"], 4, "nul is a name that Windows keeps"),
    ("serial_port_in_a_batch", ["-o", "@sub", "@COM1.wav"], 4, "COM1 is a name that Windows keeps"),
    ("serial_port_output", ["@stereo16.wav", "@com9.wav"], 4, "com9 is a name that Windows keeps"),
    ("trailing_dot", ["@stereo16.wav", "@out.wav."], 4, "ends in a dot or a space"),
    ("trailing_space", ["@stereo16.wav", "@out.wav "], 4, "ends in a dot or a space"),
    ("stream_name", ["@stereo16.wav", "@out.wav:hidden"], 4, "does not take in names"),
    ("missing_module", ["--plugin", "@Missing.vst3", "@stereo16.wav", "@o.wav"], 5, "no such file"),
    ("standard_input", ["-", "@o.wav"], 2, "reads files only, not standard input (-)"),
    ("device_input", ["@NUL", "@o.wav"], 3, "NUL is a name that Windows keeps for a device"),
]


def expand(arguments, folder, to_path):
    result = []
    for argument in arguments:
        if argument.startswith("@"):
            name = argument[1:]
            result.append(to_path(os.path.join(folder, name)) if name else to_path(folder))
        else:
            result.append(argument)
    return result


def windows_argument_path(path):
    # os.path.join keeps a trailing dot or space, which abspath would keep too.
    return "Z:" + path.replace("/", "\\")


def check_refusals(renderers, scratch, compare_with_linux):
    folder = os.path.join(scratch, "refusals")
    make_refusal_files(folder)
    before = snapshot(folder)

    def check_unchanged(case, result):
        if result.stdout:
            fail(case, "stdout %r" % result.stdout)
        if snapshot(folder) != before:
            fail(case, "the folder changed: %r" % sorted(set(snapshot(folder)) ^ set(before)))
            for name in set(snapshot(folder)) - set(before):
                path = os.path.join(folder, name)
                os.rmdir(path) if os.path.isdir(path) else os.remove(path)

    for case, arguments, code in SHARED_REFUSALS:
        win = renderers.windows(expand(arguments, folder, windows_argument_path))
        message = win.stderr.decode("utf-8", "replace")
        if code is not None and win.returncode != code:
            fail(case, "exit code %d, not %d: %r" % (win.returncode, code, message))
        if win.returncode == 0:
            fail(case, "not refused")
        if message.count("\n") != 1 or not message.startswith("quendrix-render: "):
            fail(case, "not one line: %r" % message)
        check_unchanged(case, win)
        if compare_with_linux:
            lin = renderers.linux(expand(arguments, folder, lambda p: p))
            # The same words, with the paths spelt as each system spells them.
            linux_message = lin.stderr.decode("utf-8", "replace")
            spelt = message.replace(windows_argument_path(folder), folder).replace("\\", "/")
            if lin.returncode != win.returncode or spelt != linux_message:
                fail(case, "Linux: %d %r; Windows: %d %r" % (lin.returncode, linux_message, win.returncode, message))
            check_unchanged(case + " (Linux)", lin)

    for case, arguments, code, part in WINDOWS_REFUSALS:
        win = renderers.windows(expand(arguments, folder, windows_argument_path))
        message = win.stderr.decode("utf-8", "replace")
        if win.returncode != code or part not in message:
            fail(case, "exit code %d, %r" % (win.returncode, message))
        check_unchanged(case, win)


def check_unicode_names(renderers, scratch):
    folder = os.path.join(scratch, "unicode")
    os.makedirs(os.path.join(folder, "輸出"))
    shutil.copy(os.path.join(scratch, "stereo16.wav"), os.path.join(folder, "über.wav"))
    shutil.copy(os.path.join(scratch, "take.flac"), os.path.join(folder, "音声テイク.flac"))
    cases = [
        ("umlaut", ["--bit-depth", "50", windows_path(os.path.join(folder, "über.wav")),
                    windows_path(os.path.join(folder, "résumé.wav"))], [os.path.join(folder, "résumé.wav")]),
        ("cjk_batch", ["-o", windows_path(os.path.join(folder, "輸出")),
                       windows_path(os.path.join(folder, "音声テイク.flac")), windows_path(os.path.join(folder, "über.wav"))],
         [os.path.join(folder, "輸出", "音声テイク.flac"), os.path.join(folder, "輸出", "über.wav")]),
    ]
    for case, arguments, outputs in cases:
        win = renderers.windows(arguments)
        if win.returncode != 0:
            fail(case, "exit code %d: %r" % (win.returncode, win.stderr.decode("utf-8", "replace")))
            continue
        expected = "".join(windows_path(o).replace("\\", "\\\\") + "\n" for o in outputs)
        if win.stdout.decode("utf-8", "replace") != expected:
            fail(case, "listing %r, not %r" % (win.stdout.decode("utf-8", "replace"), expected))
        for output in outputs:
            if not os.path.isfile(output):
                fail(case, "no %s" % output)

    # The message names the file as it was given, in UTF-8 through the pipe.
    win = renderers.windows([windows_path(os.path.join(folder, "fehlt-ä-音.wav")), windows_path(os.path.join(folder, "o.wav"))])
    expected = "quendrix-render: %s: no such file\n" % windows_path(os.path.join(folder, "fehlt-ä-音.wav"))
    if win.returncode != 3 or win.stderr.decode("utf-8", "replace") != expected:
        fail("unicode_message", "%d %r" % (win.returncode, win.stderr.decode("utf-8", "replace")))


def temporary_files(folder):
    return [name for name in os.listdir(folder) if "_temp" in name]


def check_interruption(renderers, scratch):
    """SIGINT to the Wine process reaches the console handler as Ctrl-C."""
    folder = os.path.join(scratch, "interrupted")
    os.makedirs(folder)
    long_input = os.path.join(folder, "long.wav")
    subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", long_input, "synth", "30", "sine", "220"],
                   check=True)
    for case, signals in (("ctrl_c", 1), ("ctrl_c_twice", 2)):
        output = os.path.join(folder, case + ".wav")
        # Blocks of 8 samples make the render slow enough to be caught halfway.
        process = subprocess.Popen(renderers.windows_command(["--block-size", "8", windows_path(long_input),
                                                              windows_path(output)]),
                                   env=renderers.environment, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while not temporary_files(folder) and process.poll() is None and time.time() < deadline:
            time.sleep(0.05)
        if not temporary_files(folder):
            process.kill()
            fail(case, "no temporary file appeared")
            continue
        for _ in range(signals):
            process.send_signal(signal.SIGINT)
            time.sleep(0.2)
        try:
            stdout, stderr = process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            fail(case, "did not stop")
            continue
        if process.returncode != 130:
            fail(case, "exit code %d: %r" % (process.returncode, stderr))
        if signals == 1 and b"interrupted" not in stderr:
            fail(case, "stderr %r" % stderr)
        if stdout:
            fail(case, "stdout %r" % stdout)
        if os.path.exists(output) or temporary_files(folder):
            fail(case, "left %r" % os.listdir(folder))


def check_full_drive(renderers, scratch):
    """A small drive, Q:, on a tmpfs: the render fails as a write, the old output stays."""
    mount = os.path.join(scratch, "small-drive")
    os.makedirs(mount)
    if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=512k", "tmpfs", mount], capture_output=True).returncode:
        print("SKIP full_drive: cannot mount a tmpfs here (needs root or CAP_SYS_ADMIN)", flush=True)
        return
    drive = os.path.join(renderers.options.wineprefix, "dosdevices", "q:")
    try:
        if os.path.lexists(drive):
            os.remove(drive)
        os.symlink(mount, drive)
        old = os.path.join(mount, "take.wav")
        with open(old, "wb") as f:
            f.write(b"the old output, kept")
        big = os.path.join(scratch, "big.wav")
        subprocess.run(["sox", "-n", "-r", "48000", "-c", "2", "-b", "16", big, "synth", "3", "sine", "220"], check=True)
        win = renderers.windows(["--force", windows_path(big), "Q:\\take.wav"])
        message = win.stderr.decode("utf-8", "replace")
        if win.returncode != 4 or "Q:\\take.wav" not in message:
            fail("full_drive", "exit code %d: %r" % (win.returncode, message))
        with open(old, "rb") as f:
            if f.read() != b"the old output, kept":
                fail("full_drive", "the old output changed")
        if os.listdir(mount) != ["take.wav"]:
            fail("full_drive", "left %r" % os.listdir(mount))
        print("full_drive: %s" % message.strip(), flush=True)
    finally:
        if os.path.lexists(drive):
            os.remove(drive)
        subprocess.run(["umount", mount])


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--exe", required=True)
    parser.add_argument("--module", required=True)
    parser.add_argument("--wineprefix", required=True)
    parser.add_argument("--scratch", required=True)
    parser.add_argument("--linux-renderer", default="")
    parser.add_argument("--linux-module", default="")
    options = parser.parse_args()

    shutil.rmtree(options.scratch, ignore_errors=True)
    os.makedirs(options.scratch)
    make_inputs(options.scratch)
    renderers = Renderers(options)
    renderers.start()
    compare_with_linux = bool(options.linux_renderer and options.linux_module)

    try:
        if compare_with_linux:
            check_renders(renderers, options.scratch)
        else:
            print("SKIP the comparisons with the Linux renderer: give --linux-renderer and --linux-module", flush=True)
        check_refusals(renderers, options.scratch, compare_with_linux)
        check_unicode_names(renderers, options.scratch)
        check_interruption(renderers, options.scratch)
        check_full_drive(renderers, options.scratch)
    finally:
        subprocess.run(["wineserver", "-w"], env=renderers.environment)

    if failures:
        print("%d failures" % len(failures))
        return 1
    print("all passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
