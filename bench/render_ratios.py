#!/usr/bin/env python3
"""Prints the renderer's ratio table of one run of quendrix_render_benchmarks.

    taskset -c 2,3 quendrix_render_benchmarks --benchmark_repetitions=9 \
        --benchmark_enable_random_interleaving=true --benchmark_out=run.json
    bench/render_ratios.py run.json

Per input and program: the median wall time over the repetitions, the fastest and slowest,
the median as a multiple of sox's and of libsndfile's copy of the same file in the same run
(below 1 = faster than the copy), and the program's peak resident memory.
"""
import json
import statistics
import sys
from collections import defaultdict


def main(path):
    with open(path) as f:
        run = json.load(f)

    times = defaultdict(list)
    rss = {}
    for b in run["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        name = b.get("run_name", b["name"]).split("/iterations")[0]
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
        times[name].append(b["real_time"] * unit)
        if "rss_MiB" in b:
            rss[name] = max(rss.get(name, 0.0), b["rss_MiB"])

    context = run.get("context", {})
    print(f"host: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} cores, {context.get('date', '')}")
    header = (f"{'benchmark':30} {'median':>9} {'fastest':>9} {'slowest':>9} {'/ sox copy':>11} "
              f"{'/ libsndfile copy':>18} {'RSS':>9}")
    print(header)
    print("-" * len(header))

    programs = ["plugin", "no_plugin", "sox_copy", "libsndfile_copy"]
    order = lambda name: (name.split("/")[1], programs.index(name.split("/")[2])
                          if name.split("/")[2] in programs else len(programs))

    for name in sorted(times, key=order):
        values = times[name]
        median = statistics.median(values)
        input_name = name.split("/")[1]
        sox = times.get(f"render/{input_name}/sox_copy")
        copy = times.get(f"render/{input_name}/libsndfile_copy")
        versus_sox = f"{median / statistics.median(sox):.2f}" if sox else ""
        versus_copy = f"{median / statistics.median(copy):.2f}" if copy else ""
        memory = f"{rss[name]:.1f} MiB" if name in rss else ""
        print(f"{name:30} {median:7.1f}ms {min(values):7.1f}ms {max(values):7.1f}ms {versus_sox:>11} "
              f"{versus_copy:>18} {memory:>9}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "/dev/stdin")
