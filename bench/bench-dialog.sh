#!/usr/bin/env bash
# Measures the dialog on a 16 MiB clipboard text in its own Xvfb with openbox:
#  - the time from pressing Encode, and Decode, until the clipboard holds the
#    result (its owner changes to the dialog);
#  - as the baseline, the time that xclip needs to take the same text off the
#    clipboard and put it back, measured the same way;
#  - the dialog's peak memory (VmHWM) above its resident size before the
#    command, against the text's size.
# Each measurement runs in a fresh dialog, in interleaved rounds.
#
#   bench/bench-dialog.sh [path/to/orvane]
#
# Default: build/app/orvane. Environment: ROUNDS (default 3), SIZE_MIB
# (default 16). Needs xvfb, openbox, xclip, xdotool (scripts/setup.sh).
# Not part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."
app=${1:-build/app/orvane}
if [ ! -x "$app" ]; then
  echo "bench-dialog: no dialog at $app; build it or pass its path" >&2
  exit 1
fi
for tool in Xvfb openbox xclip xdotool python3; do
  command -v "$tool" >/dev/null || { echo "bench-dialog: $tool is missing: run scripts/setup.sh" >&2; exit 1; }
done
app=$(readlink -f "$app")

exec python3 - "$app" <<'PYTHON'
import ctypes
import ctypes.util
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

app = sys.argv[1]
rounds = int(os.environ.get("ROUNDS", "3"))
size = int(os.environ.get("SIZE_MIB", "16")) << 20
key = "Schluessel"
base = "/dev/shm" if os.path.isdir("/dev/shm") and os.access("/dev/shm", os.W_OK) else None
work = tempfile.mkdtemp(prefix="orvane-dialog-", dir=base)
started = []


def path(name):
    return os.path.join(work, name)


def start(argv, **kw):
    p = subprocess.Popen(argv, **kw)
    started.append(p)
    return p


def stop(p):
    if p.poll() is None:
        p.send_signal(signal.SIGTERM)
        try:
            p.wait(timeout=10)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()


x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x11.XGetSelectionOwner.restype = ctypes.c_ulong
x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]


def start_x_server():
    """Our own X server, on a display number that it picks itself. Another
    server starting at the same moment can take the same number, so try again."""
    for attempt in range(5):
        read_end, write_end = os.pipe()
        server = start(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                        "-ac"], pass_fds=[write_end], stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        while not number.endswith(b"\n"):  # the whole line, or the server fails writing its end
            chunk = os.read(read_end, 64)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        number = number.decode().strip()
        time.sleep(0.2)
        connection = x11.XOpenDisplay((":" + number).encode()) if number and server.poll() is None else None
        if connection:
            return ":" + number, connection
        stop(server)
    raise RuntimeError("cannot start Xvfb")


def run(argv, **kw):
    return subprocess.run(argv, env=env, check=True, **kw)


def owner():
    return x11.XGetSelectionOwner(dpy, clipboard)


def wait_for_new_owner(previous, timeout=300.0):
    """Polls the clipboard's owner until another window than previous holds it."""
    deadline = time.perf_counter() + timeout
    while True:
        now = owner()
        if now not in (0, previous):
            return time.perf_counter()
        if time.perf_counter() > deadline:
            raise RuntimeError("the clipboard never changed hands")
        time.sleep(0.0005)


def put_on_clipboard(source):
    before = owner()
    with open(source, "rb") as f:
        run(["xclip", "-selection", "clipboard", "-i"], stdin=f)
    wait_for_new_owner(before)


def take_off_clipboard(target):
    with open(target, "wb") as f:
        run(["xclip", "-selection", "clipboard", "-o"], stdout=f)


def status(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field + " missing")


def dialog_command(presses, source, target):
    """Starts a dialog, types the key, presses a button with the clipboard
    holding source, and returns (seconds, bytes of peak memory above idle)."""
    put_on_clipboard(source)
    p = start([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Orvane$"],
                     capture_output=True, text=True).stdout.split()[0]
        run(["xdotool", "windowactivate", "--sync", window])
        time.sleep(0.3)
        # The key field has the focus at start; Tab goes to Encode, then Decode.
        run(["xdotool", "type", "--delay", "20", key])
        run(["xdotool", "key", "--delay", "50"] + ["Tab"] * presses)
        time.sleep(0.5)
        idle = status(p.pid, "VmRSS")
        before = owner()
        start_time = time.perf_counter()
        run(["xdotool", "key", "space"])
        seconds = wait_for_new_owner(before) - start_time
        take_off_clipboard(target)
        peak = status(p.pid, "VmHWM")
        return seconds, peak - idle
    finally:
        stop(p)


def xclip_round_trip(source):
    put_on_clipboard(source)
    before = owner()
    start_time = time.perf_counter()
    take_off_clipboard(path("baseline"))
    with open(path("baseline"), "rb") as f:
        run(["xclip", "-selection", "clipboard", "-i"], stdin=f)
    return wait_for_new_owner(before) - start_time


try:
    display, dpy = start_x_server()
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    clipboard = x11.XInternAtom(dpy, b"CLIPBOARD", 0)
    wm = start(["openbox"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)

    # German prose, all of it in Windows-1252, as UTF-8.
    paragraph = ("Sehr geehrte Damen und Herren, anbei die \u00dcbersicht f\u00fcr das dritte Quartal. "
                 "Die Kosten f\u00fcr \u201eWartung\u201c stiegen um 12 % auf 4.380 \u20ac \u2013 "
                 "haupts\u00e4chlich wegen der Gr\u00f6\u00dfe des neuen Lagers in K\u00f6ln.\n").encode()
    text = (paragraph * (size // len(paragraph) + 1))[:size]
    while text[-1] & 0xC0 == 0x80 or text[-1] >= 0xC0:  # end on a whole character
        text = text[:-1]
    with open(path("plain"), "wb") as f:
        f.write(text)

    times = {"encode": [], "decode": [], "xclip": []}
    memory = {"encode": [], "decode": []}
    for r in range(rounds):
        seconds, above = dialog_command(1, path("plain"), path("encoded"))
        times["encode"].append(seconds)
        memory["encode"].append(above)
        times["xclip"].append(xclip_round_trip(path("plain")))
        seconds, above = dialog_command(2, path("encoded"), path("decoded"))
        times["decode"].append(seconds)
        memory["decode"].append(above)
        if open(path("decoded"), "rb").read() != text:
            raise RuntimeError("Decode did not give the text back: the times mean nothing")
        print(f"round {r + 1}/{rounds} done", file=sys.stderr)

    mib = len(text) / (1 << 20)
    median = {k: statistics.median(v) for k, v in times.items()}
    print(f"\n{mib:.1f} MiB of UTF-8 text, {rounds} rounds, display {display}")
    print(f"{'':<28}{'median s':>10}{'min s':>10}{'x xclip':>10}")
    for name, label in [("xclip", "xclip off and back on"), ("encode", "Encode until clipboard"),
                        ("decode", "Decode until clipboard")]:
        print(f"{label:<28}{median[name]:>10.3f}{min(times[name]):>10.3f}{median[name] / median['xclip']:>10.2f}")
    print("\npeak memory above idle, against the text's size:")
    for name in ("encode", "decode"):
        worst = max(memory[name])
        print(f"  {name}: {worst / (1 << 20):8.1f} MiB  {worst / len(text):5.2f}x")
    print("goals: Encode and Decode within 2x xclip; memory at most 4x the text")
finally:
    for p in reversed(started):
        stop(p)
    shutil.rmtree(work, ignore_errors=True)
PYTHON
