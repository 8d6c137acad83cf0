#!/usr/bin/env python3
"""Prints the ratio table of one benchmark run, or the spread over several.

    quendrix_benchmarks --benchmark_format=json > run.json   (or --benchmark_out=run.json)
    bench/ratios.py run.json
    bench/ratios.py run1.json run2.json ...   (the module's table over the runs)

Per benchmark: the time per block (or per call), the time per sample, how many times
faster than the plain per-sample reference `naive/steady` it is, and how its time
compares with the loop that only calls atanf per sample (1.00 = as fast as that loop,
below 1 = faster). The denormal rows are also compared with the normal block of the same
floating-point mode, and the vector powers of a ramp with powf and pow. A second table
covers the built module through the raw host: per path (steady, ramping, and both again
with a host thread that flushes denormals, as most hosts' audio threads do), channel count
and block size, its time per sample, its speed against the plain formula on the same
blocks, and its time per sample against its own at 512-sample blocks. All ratios come
from the same run, on the same machine. Given several runs, the module's table shows each
figure's median over the runs and, in brackets, their lowest and highest; each run's
ratios are taken within that run.
"""
import json
import statistics
import sys


def load(path):
    with open(path) as f:
        run = json.load(f)

    rows = {}
    for b in run["benchmarks"]:
        if b.get("run_type", "iteration") != "iteration":
            continue
        unit = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[b.get("time_unit", "ns")]
        rows[b["name"]] = {
            "ns": b["real_time"] * unit,
            "per_sample": 1e9 / b["items_per_second"] if b.get("items_per_second") else None,
            "label": b.get("label", ""),
        }

    return run, rows


def main(path):
    run, rows = load(path)
    context = run.get("context", {})
    print(f"host: {context.get('host_name', '?')}, {context.get('num_cpus', '?')} cores, "
          f"{context.get('mhz_per_cpu', '?')} MHz, {context.get('date', '')}")

    naive = rows.get("naive/steady", {}).get("ns")
    floor = rows.get("atanfFloor", {}).get("ns")
    kept = rows.get("denormals/normal_kept", {}).get("ns")
    flushed = rows.get("denormals/normal_flushed", {}).get("ns")

    header = f"{'benchmark':44} {'time':>12} {'ns/sample':>10} {'x faster than naive':>20} {'/ atanf loop':>13}"
    print(header)
    print("-" * len(header))

    for name, row in rows.items():
        time = row["ns"]
        shown = f"{time / 1e3:.2f} us" if time < 1e6 else f"{time / 1e6:.2f} ms"
        per_sample = f"{row['per_sample']:.2f}" if row["per_sample"] else ""
        versus_naive = f"{naive / time:.2f}" if naive and row["per_sample"] else ""
        versus_floor = f"{time / floor:.2f}" if floor and row["per_sample"] else ""
        label = f"  [{row['label']}]" if row["label"] else ""
        print(f"{name:44} {shown:>12} {per_sample:>10} {versus_naive:>20} {versus_floor:>13}{label}")

    for power in ("drive", "trim", "grid_scale"):
        vector = rows.get(f"powers/{power}_vector", {}).get("ns")
        runtime = rows.get(f"powers/{power}_runtime", {}).get("ns")
        if vector and runtime:
            print(f"{power}, 64 ramp values: vector {vector / 64:.2f} ns per value, runtime {runtime / 64:.2f} ns "
                  f"per value, vector / runtime: {vector / runtime:.2f}")

    for mode, normal in (("flushed", flushed), ("kept", kept)):
        denormal = rows.get(f"denormals/subnormal_{mode}", {}).get("ns")
        if normal and denormal:
            print(f"subnormal block / normal block, denormals {mode}: {denormal / normal:.2f}")

    print_module_table(rows)


def module_figures(rows):
    """Per (path, layout, block size) of the module's benchmarks: its time per sample, the
    plain formula's on the same blocks, how many times faster the module is, and its time
    per sample against its own at 512-sample blocks, all from one run."""
    def per_sample(name):
        return rows.get(name, {}).get("per_sample")

    figures = {}
    sizes = sorted({int(name.rsplit(":", 1)[1]) for name in rows if name.startswith("module/")})

    # The paths whose host thread flushes denormals have the same baseline as the others.
    for path in ("steady", "ramping", "steady_flushing_host", "ramping_flushing_host"):
        baseline = path.split("_")[0]
        for channels, layout in ((1, "mono"), (2, "stereo")):
            at512 = per_sample(f"module/{path}/channels:{channels}/block:512")
            for size in sizes:
                suffix = f"channels:{channels}/block:{size}"
                module = per_sample(f"module/{path}/{suffix}")
                naive = per_sample(f"naiveBlocks/{baseline}/{suffix}")
                if module:
                    figures[(path, layout, size)] = (module, naive, naive / module if naive else None,
                                                     module / at512 if at512 else None)
    return figures


def print_module_table(rows):
    """The built module through the raw host, per path, channel count and block size."""
    print_module_spread([module_figures(rows)])


def print_module_spread(runs):
    keys = [key for key in runs[0] if all(key in figures for figures in runs)]
    if not keys:
        return

    def shown(values, digits=2):
        values = [v for v in values if v is not None]
        if not values:
            return ""
        median = f"{statistics.median(values):.{digits}f}"
        if len(values) == 1:
            return median
        return f"{median} [{min(values):.{digits}f}-{max(values):.{digits}f}]"

    print()
    if len(runs) > 1:
        print(f"through the module, over {len(runs)} runs: median [lowest-highest]")
    header = (f"{'through the module':29} {'block':>6} {'ns/sample':>20} {'naive ns/sample':>20} "
              f"{'x faster than naive':>20} {'/ cost at 512':>20}")
    print(header)
    print("-" * len(header))

    for key in keys:
        path, layout, size = key
        columns = [shown([figures[key][i] for figures in runs]) for i in range(4)]
        print(f"{path + ', ' + layout:29} {size:>6} " + " ".join(f"{c:>20}" for c in columns))


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    if len(sys.argv) == 2:
        main(sys.argv[1])
    else:
        print_module_spread([module_figures(load(path)[1]) for path in sys.argv[1:]])
