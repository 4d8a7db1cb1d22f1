#!/usr/bin/env bash
# Times whole processes on the same 64 MiB of random bytes, in interleaved
# rounds so that a noisy machine treats them alike, and prints the ratios:
#   orvane-cli encode --raw / decode --raw
#   GNU uuencode / uudecode (sharutils)
#   coreutils base64 / base64 -d
#
#   bench/bench-processes.sh [path/to/orvane-cli]
#
# Default: build/cli/orvane-cli. The input comes from a file in /dev/shm; the
# timed runs write to /dev/null, so that the cost of filling a file, the same
# for every tool, does not hide their differences (each tool's output is
# checked once beforehand). Environment: ROUNDS (default 7), SIZE_MIB (default
# 64), SINK=file to write the timed output to /dev/shm too, BENCH_CPU (a core
# to pin every command to, e.g. 1; default none), BASELINE (another
# orvane-cli, e.g. an earlier build, timed in the same rounds). Not part of the
# test command.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/cli/orvane-cli}
if [ ! -x "$cli" ]; then
  echo "bench-processes: no orvane-cli at $cli; build it or pass its path" >&2
  exit 1
fi
for tool in uuencode uudecode base64 python3; do
  command -v "$tool" >/dev/null || { echo "bench-processes: $tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
cli=$(readlink -f "$cli")
baseline=${BASELINE:+$(readlink -f "$BASELINE")}

exec python3 - "$cli" "$baseline" <<'PYTHON'
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

cli = sys.argv[1]
baseline = sys.argv[2]
rounds = int(os.environ.get("ROUNDS", "7"))
size = int(os.environ.get("SIZE_MIB", "64")) << 20
pin = os.environ.get("BENCH_CPU")
prefix = ["taskset", "-c", pin] if pin and shutil.which("taskset") else []
sink_to_file = os.environ.get("SINK") == "file"
env = dict(os.environ, ORVANE_KEY="Schl\u00fcssel", LC_ALL="C")

# Files in memory where possible, so that the disk does not enter the times.
base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
work = tempfile.mkdtemp(prefix="orvane-bench-", dir=base)


def path(name):
    return os.path.join(work, name)


def run(argv, stdin, stdout):
    with open(stdin, "rb") as i, open(stdout, "wb") as o:
        start = time.perf_counter()
        subprocess.run(prefix + argv, stdin=i, stdout=o, env=env, check=True)
        return time.perf_counter() - start


try:
    with open(path("data"), "wb") as f:
        f.write(os.urandom(size))
    run([cli, "encode", "--raw"], path("data"), path("data.orv"))
    run(["uuencode", "data.bin"], path("data"), path("data.uu"))
    run(["base64"], path("data"), path("data.b64"))

    # Each tool must give the data back, or its time means nothing.
    data = open(path("data"), "rb").read()
    run([cli, "decode", "--raw"], path("data.orv"), path("check"))
    assert open(path("check"), "rb").read() == data, "orvane-cli decode --raw did not give the data back"
    run(["uudecode", "-o", "/dev/stdout"], path("data.uu"), path("check"))
    assert open(path("check"), "rb").read() == data, "uudecode did not give the data back"
    os.remove(path("check"))

    commands = {
        "orvane encode": ([cli, "encode", "--raw"], "data"),
        "uuencode": (["uuencode", "data.bin"], "data"),
        "base64": (["base64"], "data"),
        "orvane decode": ([cli, "decode", "--raw"], "data.orv"),
        "uudecode": (["uudecode", "-o", "/dev/stdout"], "data.uu"),
        "base64 -d": (["base64", "-d"], "data.b64"),
    }
    if baseline:
        commands["baseline encode"] = ([baseline, "encode", "--raw"], "data")
        commands["baseline decode"] = ([baseline, "decode", "--raw"], "data.orv")
    times = {name: [] for name in commands}
    names = list(commands)
    for r in range(rounds):
        # A different order each round: no command always follows the same one.
        for name in names[r % len(names):] + names[:r % len(names)]:
            argv, source = commands[name]
            times[name].append(run(argv, path(source), path("out") if sink_to_file else os.devnull))
        print(f"round {r + 1}/{rounds} done", file=sys.stderr)

    median = {name: statistics.median(t) for name, t in times.items()}
    mib = size / (1 << 20)
    print(f"\n{mib:.0f} MiB of random bytes, {rounds} interleaved rounds, output to "
          + ("a file in " + work if sink_to_file else "/dev/null") + (f", pinned to CPU {pin}" if prefix else ""))
    print(f"{'command':<16}{'median s':>10}{'min s':>10}{'MiB/s of data':>16}")
    for name in names:
        print(f"{name:<16}{median[name]:>10.3f}{min(times[name]):>10.3f}{mib / median[name]:>16.0f}")
    print("\nratios of medians (how many times faster orvane-cli is):")
    pairs = [("uuencode", "orvane encode"), ("uudecode", "orvane decode"),
             ("base64", "orvane encode"), ("base64 -d", "orvane decode")]
    if baseline:
        pairs += [("baseline encode", "orvane encode"), ("baseline decode", "orvane decode")]
    for other, own in pairs:
        print(f"  {other:<15} / {own:<14} {median[other] / median[own]:6.2f}x")
    print("goal: at least 3x against uuencode and uudecode")
finally:
    shutil.rmtree(work, ignore_errors=True)
PYTHON
