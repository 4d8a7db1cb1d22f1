#!/usr/bin/env bash
# Times `orvane-cli decode` on mails whose block went through transport,
# each against the block as written, in interleaved pairs of runs so that a
# noisy machine treats both alike, and prints the ratios:
#   verbatim     the block as Encode wrote it (the floor)
#   blank        an empty line after each line (web mail, some chat programs)
#   quoted-qp    "> " before every line, then quoted-printable as Python's
#                email writes it (a reply sent through a 7-bit relay)
#   rules        1,000 rules of dashes ("----------"), "Hallo,", an empty
#                line, then the block
#   html         the block with its "<", ">", "&", '"' and "'" escaped as
#                Python's html.escape does (a web mail's source)
#
#   bench/bench-readings.sh [path/to/orvane-cli]
#
# Default: build/cli/orvane-cli. The text is 16 MiB of base64 of random
# bytes (SIZE_MIB to change it), encoded once; every mail must decode to it
# (exit 0, the same bytes) before anything is timed. The files are in
# /dev/shm where it can be written, the timed output goes to /dev/null.
# Environment: ROUNDS (pairs per mail, default 5), SIZE_MIB (default 16),
# BENCH_CPU (a core to pin every command to, e.g. 1; default none), ONLY
# (names of mails to time, separated by commas), KEEP (a folder to write the
# mails to and leave them in, for a profiler). Goal: the worst mail at
# most 4x the verbatim block. Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
cli=${1:-build/cli/orvane-cli}
if [ ! -x "$cli" ]; then
  echo "bench-readings: no orvane-cli at $cli; build it or pass its path" >&2
  exit 1
fi
command -v python3 >/dev/null || { echo "bench-readings: python3 is missing: run scripts/setup.sh" >&2; exit 1; }
cli=$(readlink -f "$cli")

exec python3 - "$cli" <<'PYTHON'
import base64
import email.quoprimime
import html
import itertools
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

cli = sys.argv[1]
rounds = int(os.environ.get("ROUNDS", "5"))
size = int(os.environ.get("SIZE_MIB", "16")) << 20
pin = os.environ.get("BENCH_CPU")
prefix = ["taskset", "-c", pin] if pin and shutil.which("taskset") else []
only = [name for name in os.environ.get("ONLY", "").split(",") if name]
env = dict(os.environ, ORVANE_KEY="Schl\u00fcssel", LC_ALL="C")

base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
keep = os.environ.get("KEEP")
work = keep or tempfile.mkdtemp(prefix="orvane-bench-", dir=base)
os.makedirs(work, exist_ok=True)


def path(name):
    return os.path.join(work, name)


def run(source, sink):
    with open(source, "rb") as i, open(sink, "wb") as o:
        start = time.perf_counter()
        done = subprocess.run(prefix + [cli, "decode"], stdin=i, stdout=o, env=env)
        return time.perf_counter() - start, done.returncode


def quoted_printable(text):
    # As Python's email writes a body in quoted-printable: rows of at most
    # 76 characters with soft breaks, "=" and characters beyond ASCII
    # escaped, CR LF between lines.
    return email.quoprimime.body_encode(text, maxlinelen=76, eol="\r\n")


try:
    def encode(plain):
        with open(path("plain"), "wb") as f:
            f.write(plain)
        with open(path("plain"), "rb") as i, open(path("verbatim"), "wb") as o:
            subprocess.run(prefix + [cli, "encode"], stdin=i, stdout=o, env=env, check=True)
        return open(path("verbatim"), "rb").read().decode("ascii")

    def quoted_qp(lines):
        return quoted_printable("".join("> " + line + "\n" for line in lines))

    plain = bytearray(base64.b64encode(os.urandom(size * 3 // 4 + 3))[:size])
    block = encode(plain)
    # Where quoted-printable's soft break puts a ">" of the data first on a
    # row, that row reads as quoted too, and Decode refuses the mail as
    # damaged: a few lines in 16 MiB of random data. The text's characters
    # for such a line are drawn again (the keystream depends on the
    # position only, 45 bytes a line) until no row is read two ways.
    for _ in range(20):
        lines = block.splitlines()
        rows = quoted_qp(lines).split("\r\n")
        starts = list(itertools.accumulate(row.startswith("> ") for row in rows))
        bad = [starts[r] - 1 for r, row in enumerate(rows) if row.startswith(">") and not row.startswith("> ")]
        if not bad:
            break
        for line in bad:
            plain[45 * line:45 * line + 45] = base64.b64encode(os.urandom(34))[:len(plain[45 * line:45 * line + 45])]
        block = encode(plain)
    plain = bytes(plain)

    mails = {
        "verbatim": block,
        "blank": "".join(line + "\n\n" for line in lines),
        "quoted-qp": quoted_qp(lines),
        "rules": "----------\n" * 1000 + "Hallo,\n\n" + block,
        "html": html.escape(block),
    }
    names = [name for name in mails if name != "verbatim" and (not only or name in only)]
    for name, text in mails.items():
        with open(path(name), "wb") as f:
            f.write(text.encode("ascii"))
        # Each mail must give the text back, or its time means nothing.
        _, code = run(path(name), path("check"))
        if code != 0 or open(path("check"), "rb").read() != plain:
            sys.exit(f"bench-readings: the {name} mail does not decode to the text (exit {code})")
    os.remove(path("check"))

    print(f"{size / (1 << 20):.0f} MiB of text, {len(block) / (1 << 20):.1f} MiB as a block, "
          f"{rounds} pairs per mail" + (f", pinned to CPU {pin}" if prefix else ""))
    print(f"{'mail':<12}{'MiB':>7}{'median s':>10}{'verbatim s':>12}{'ratio':>8}{'min':>7}{'max':>7}")
    for name in names:
        own, floor, ratios = [], [], []
        run(path(name), os.devnull)  # a warm-up of each
        run(path("verbatim"), os.devnull)
        for r in range(rounds):
            # Alternate which of the two runs first.
            order = [name, "verbatim"] if r % 2 == 0 else ["verbatim", name]
            t = {n: run(path(n), os.devnull)[0] for n in order}
            own.append(t[name])
            floor.append(t["verbatim"])
            ratios.append(t[name] / t["verbatim"])
        print(f"{name:<12}{os.path.getsize(path(name)) / (1 << 20):>7.1f}{statistics.median(own):>10.3f}"
              f"{statistics.median(floor):>12.3f}{statistics.median(ratios):>7.1f}x"
              f"{min(ratios):>6.1f}x{max(ratios):>6.1f}x")
    print("ratio: median of the pairs' ratios, the mail's time over the verbatim block's; goal: at most 4x")
finally:
    if not keep:
        shutil.rmtree(work, ignore_errors=True)
PYTHON
