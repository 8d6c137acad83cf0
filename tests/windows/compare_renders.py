#!/usr/bin/env python3
"""Compares two renders written by quendrix_module_render (the Linux and the Windows module
for the same input and settings) and reports how many samples differ and by how much.

    compare_renders.py LINUX_RENDER WINDOWS_RENDER

The Windows C runtime's atanf and pow round differently from glibc's for some arguments, so
a few samples may differ: where a last-bit difference in the clipper moves a value across a
step of the quantiser, the output moves by one quantiser step weighted by the mix (give or
take the rounding of the output itself). Any other difference, a different non-finite
sample, or more than MAX_FRACTION of the samples differing, fails.
"""

import math
import struct
import sys
from array import array

MAX_FRACTION = 1e-3


def read_render(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"QRND":
        raise ValueError("%s is not a render" % path)
    (count,) = struct.unpack_from("<I", data, 4)
    offset = 8
    cases = []
    for _ in range(count):
        bit_depth, gain, mix, channels, samples = struct.unpack_from("<dddII", data, offset)
        offset += 32
        values = array("f")
        values.frombytes(data[offset:offset + 4 * channels * samples])
        offset += 4 * channels * samples
        cases.append(((bit_depth, gain, mix), values))
    return cases


def quantiser_step(bit_depth, mix):
    """The output size of one step of the quantiser at these normalised settings."""
    exponent = 16.0 - bit_depth * 16.0
    return mix / math.pow(2.0, exponent)


def compare(linux, windows):
    """Returns (total samples, differing samples, largest difference, problems)."""
    problems = []
    total = differing = 0
    largest = 0.0
    if len(linux) != len(windows):
        return 0, 0, 0.0, ["%d cases against %d" % (len(linux), len(windows))]
    for (settings, a), (other_settings, b) in zip(linux, windows):
        if settings != other_settings or len(a) != len(b):
            problems.append("case %r does not match %r" % (settings, other_settings))
            continue
        step = quantiser_step(settings[0], settings[2])
        case_differing = 0
        for i, (x, y) in enumerate(zip(a, b)):
            total += 1
            if x == y or (math.isnan(x) and math.isnan(y)):
                continue
            differing += 1
            case_differing += 1
            if not (math.isfinite(x) and math.isfinite(y)):
                problems.append("settings %r sample %d: %r against %r" % (settings, i, x, y))
                continue
            difference = abs(x - y)
            largest = max(largest, difference)
            rounding = 2 * math.ulp(max(abs(x), abs(y))) + 1e-6 * step
            if abs(difference - step) > rounding:
                problems.append("settings %r sample %d: %r against %r" % (settings, i, x, y))
        if case_differing:
            print("settings (bit depth, gain, mix) %r: %d of %d samples differ" % (settings, case_differing, len(a)))
    if total and differing > MAX_FRACTION * total:
        problems.append("%d of %d samples differ, more than %g of them" % (differing, total, MAX_FRACTION))
    return total, differing, largest, problems


def main(arguments):
    if len(arguments) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    total, differing, largest, problems = compare(read_render(arguments[0]), read_render(arguments[1]))
    print("%d of %d samples differ; largest difference %.3g" % (differing, total, largest))
    for problem in problems[:20]:
        print("MISMATCH " + problem, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
