#!/usr/bin/env python3
"""Runs orvane_bench pinned to one core and prints each case's GB/s of input
(the median of three repetitions) with its ratio to memcpy of the same size
from the same run.

    bench/report.py [path/to/orvane_bench] [extra benchmark flags...]

Default binary: build-bench/bench/orvane_bench. Extra flags go to the
binary, e.g. --benchmark_filter='Keyed|Memcpy' or --benchmark_repetitions=5.
"""
import json
import os
import shutil
import subprocess
import sys


def main():
    args = sys.argv[1:]
    binary = args.pop(0) if args and not args[0].startswith("-") else "build-bench/bench/orvane_bench"
    command = [binary, "--benchmark_format=json", "--benchmark_repetitions=3",
               "--benchmark_report_aggregates_only=true"] + args
    if shutil.which("taskset"):
        # One core: the second one, away from the interrupts that core 0 takes.
        core = str(max(0, (os.cpu_count() or 1) - 1))
        command = ["taskset", "-c", core] + command
    report = json.loads(subprocess.run(command, check=True, capture_output=True, text=True).stdout)

    rates = {}
    order = []
    for b in report["benchmarks"]:
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        if b.get("run_type") == "iteration" and any(x.get("run_type") == "aggregate" for x in report["benchmarks"]):
            continue
        name, size = b["run_name"].rsplit("/", 1)
        name = name[3:] if name.startswith("BM_") else name
        rates[(name, int(size))] = b["bytes_per_second"]
        if name not in order:
            order.append(name)
    sizes = sorted({s for _, s in rates})

    def label(size):
        return f"{size >> 20} MiB" if size >= 1 << 20 else f"{size >> 10} KiB"

    print(f"{'case':<26}" + "".join(f"{label(s):>22}" for s in sizes))
    for name in order:
        cells = []
        for s in sizes:
            rate = rates.get((name, s))
            base = rates.get(("Memcpy", s))
            if rate is None or not base:
                cells.append(f"{'-':>22}")
            else:
                cells.append(f"{rate / 1e9:>10.2f} GB/s {rate / base:>6.3f}x")
        print(f"{name:<26}" + "".join(cells))
    print("\nGB/s of input; the ratio is to memcpy of the same size in this run.")


if __name__ == "__main__":
    main()
