#!/usr/bin/python3
"""The web edition's speed against orvane-cli, in the same run: Encode and
Decode of 1 and 16 MiB of text (umlauts, "€", CR LF), in interleaved rounds
so that a noisy machine treats both alike.

    bench/bench-web.py [PAGE [ORVANE-CLI]]     (defaults: build/web/orvane.html,
                                                build/cli/orvane-cli)

For orvane-cli the whole process, input from /dev/shm and output to
/dev/null. For the page, in headless Chromium, two figures from the page's
own User Timing marks:
  worker  the command in the worker: the text handed over, turned into UTF-8,
          encoded or decoded by the WebAssembly module, and the result back;
  press   the whole button press, with reading and writing the clipboard.
And the floor: what the browser alone takes, in the same page, to move the
text in and the result out with nothing done in between: the input string
made UTF-8 straight into a WebAssembly memory (encodeInto), and the
result's bytes made a string straight from that memory (TextDecoder). No
page that takes and returns JavaScript strings as UTF-8 can be faster than
that. A result with characters beyond ASCII (Decode's) the page takes as
UTF-16, which the browser makes a string of faster: "floor16" is the floor
with that, and so the floor of the page as it is.
Medians; ROUNDS (default 5) rounds each. Each result is checked against the
CLI's once. Not part of the test command.
"""
import hashlib
import os
import pathlib
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

root = pathlib.Path(__file__).resolve().parent.parent
page = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else root / "build/web/orvane.html").resolve()
cli = str(pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else root / "build/cli/orvane-cli").resolve())
rounds = int(os.environ.get("ROUNDS", "5"))
KEY = "Schlüssel"
LINE = "Zeile mit Umlauten äöü ß und 5 € \t Ende\r\n"


def Text(size):
    return (LINE * (size // len(LINE) + 1))[:size]


def TimeCli(command, path):
    env = dict(os.environ, ORVANE_KEY=KEY)
    with open(path, "rb") as source, open(os.devnull, "wb") as sink:
        start = time.perf_counter()
        subprocess.run([cli, command], stdin=source, stdout=sink, env=env, check=True)
        return time.perf_counter() - start


def Digest(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


profile = tempfile.mkdtemp(prefix="orvane-bench-web-")
scratch = tempfile.mkdtemp(prefix="orvane-bench-web-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
options = webdriver.ChromeOptions()
options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--user-data-dir=" + profile):
    options.add_argument(argument)
driver = webdriver.Chrome(service=Service(shutil.which("chromedriver") or "/usr/bin/chromedriver"), options=options)
driver.set_script_timeout(600)
driver.execute_cdp_cmd("Browser.grantPermissions", {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})


def Floor(input_name, output_name, output16_name):
    """The floor, in seconds: (in, out as UTF-8, out as UTF-16 or None). The
    result's bytes sit in the memory before the clock starts; the memory is
    made once, large enough, so that no part waits for the system to hand
    out fresh pages."""
    return driver.execute_script("""
        const input = window[arguments[0]];
        const output = window[arguments[1]];
        const output16 = arguments[2] === null ? null : window[arguments[2]];
        const room = input.length * 3;
        const need = room + Math.max(output.length, output16 === null ? 0 : output16.length);
        if (!window.benchMemory || window.benchMemory.buffer.byteLength < need) {
            window.benchMemory = new WebAssembly.Memory({ initial: Math.ceil(need / 65536) });
            new Uint8Array(window.benchMemory.buffer).fill(1);
        }
        const buffer = window.benchMemory.buffer;
        new Uint8Array(buffer, room, output.length).set(output);
        const t0 = performance.now();
        const written = new TextEncoder().encodeInto(input, new Uint8Array(buffer, 0, room)).written;
        const t1 = performance.now();
        const text = new TextDecoder('utf-8').decode(new Uint8Array(buffer, room, output.length));
        const t2 = performance.now();
        if (written === 0 || text.length === 0) throw new Error('nothing moved');
        if (output16 === null) return [(t1 - t0) / 1000, (t2 - t1) / 1000, null];
        new Uint8Array(buffer, room, output16.length).set(output16);
        const t3 = performance.now();
        const text16 = new TextDecoder('utf-16le', { ignoreBOM: true }).decode(new Uint8Array(buffer, room, output16.length));
        const t4 = performance.now();
        if (text16 !== text) throw new Error('UTF-16 and UTF-8 differ');
        return [(t1 - t0) / 1000, (t2 - t1) / 1000, (t4 - t3) / 1000];""", input_name, output_name, output16_name)


def PagePress(command, make_input):
    """Puts the input on the clipboard (not timed), presses the button, and
    returns (worker seconds, press seconds, digest of the result)."""
    driver.execute_async_script(make_input + """
        .then(text => navigator.clipboard.writeText(text)).then(() => arguments[0]());""")
    driver.execute_script("""
        document.getElementById('text').value = '';
        document.getElementById('text').dispatchEvent(new Event('input'));
        document.getElementById('message').textContent = '';
        performance.clearMeasures();""")
    driver.find_element("id", command).click()
    while True:
        state = driver.execute_script("""
            const m = performance.getEntriesByName('orvane-press');
            if (m.length === 0) return null;
            return [performance.getEntriesByName('orvane-worker')[0].duration, m[0].duration,
                    document.getElementById('message').className];""")
        if state is not None:
            break
        time.sleep(0.01)
    if state[2] == "refused":
        sys.exit("bench-web: the page refused: " + driver.execute_script(
            "return document.getElementById('message').textContent"))
    digest = driver.execute_async_script("""
        const done = arguments[0];
        navigator.clipboard.readText().then(t => crypto.subtle.digest('SHA-256', new TextEncoder().encode(t)))
          .then(d => done([...new Uint8Array(d)].map(b => b.toString(16).padStart(2, '0')).join('')));""")
    return state[0] / 1000, state[1] / 1000, digest


try:
    driver.get(page.as_uri())
    driver.find_element("id", "key").send_keys(KEY)
    print(f"{'size':>6} {'command':7} {'orvane-cli':>11} {'floor':>9} {'(in':>7} {'out)':>6} {'floor16':>8}"
          f" {'worker':>9} {'press':>9} {'floor/cli':>10} {'floor16/cli':>12} {'worker/cli':>11} {'press/cli':>10}")
    for mib in (1, 16):
        size = mib << 20
        text = Text(size)
        plain = pathlib.Path(scratch, "plain")
        plain.write_text(text, encoding="utf-8", newline="")
        encoded = subprocess.run([cli, "encode"], stdin=plain.open("rb"), capture_output=True, check=True,
                                 env=dict(os.environ, ORVANE_KEY=KEY)).stdout
        pathlib.Path(scratch, "encoded").write_bytes(encoded)
        driver.execute_script("window.benchEncodedBytes = new TextEncoder().encode(arguments[0]);",
                              encoded.decode("utf-8"))
        # The texts are made in the page, as sending megabytes through the
        # driver takes longer than the commands.
        driver.execute_script("window.benchPlain = arguments[0].repeat(Math.ceil(arguments[1] / arguments[0].length))"
                              ".slice(0, arguments[1]);"
                              "window.benchPlainBytes = new TextEncoder().encode(window.benchPlain);"
                              "const units = new Uint16Array(window.benchPlain.length);"
                              "for (let i = 0; i < units.length; i++) units[i] = window.benchPlain.charCodeAt(i);"
                              "window.benchPlainUtf16 = new Uint8Array(units.buffer);", LINE, size)
        for command, make_input, source, expected in (
                ("encode", "Promise.resolve(window.benchPlain)", plain, Digest(encoded.decode("utf-8"))),
                ("decode", "Promise.resolve(window.benchEncoded)", pathlib.Path(scratch, "encoded"), Digest(text))):
            if command == "decode":
                driver.execute_script("window.benchEncoded = arguments[0]", encoded.decode("utf-8"))
            # Encode's result is ASCII, which the page takes as UTF-8.
            floor_names = (("benchPlain", "benchEncodedBytes", None) if command == "encode"
                           else ("benchEncoded", "benchPlainBytes", "benchPlainUtf16"))
            cli_times, worker_times, press_times, floor_in, floor_out, floor_out16 = [], [], [], [], [], []
            for round_ in range(rounds + 1):  # the first round warms up
                t_cli = TimeCli(command, source)
                t_worker, t_press, digest = PagePress(command, make_input)
                t_in, t_out, t_out16 = Floor(*floor_names)
                if digest != expected:
                    sys.exit(f"bench-web: the page's {command} of {mib} MiB differs from orvane-cli's")
                if round_ > 0:
                    cli_times.append(t_cli)
                    worker_times.append(t_worker)
                    press_times.append(t_press)
                    floor_in.append(t_in)
                    floor_out.append(t_out)
                    floor_out16.append(t_out if t_out16 is None else t_out16)
            floor = [i + o for i, o in zip(floor_in, floor_out)]
            floor16 = [i + o for i, o in zip(floor_in, floor_out16)]
            c, f, fi, fo, f16, w, p = (statistics.median(x) for x in (cli_times, floor, floor_in, floor_out, floor16,
                                                                       worker_times, press_times))
            print(f"{mib:>4}Mi {command:7} {c:>10.3f}s {f:>8.3f}s {fi:>6.3f}s {fo:>5.3f}s {f16:>7.3f}s {w:>8.3f}s"
                  f" {p:>8.3f}s {f / c:>9.1f}x {f16 / c:>11.1f}x {w / c:>10.1f}x {p / c:>9.1f}x", flush=True)
finally:
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)
    shutil.rmtree(scratch, ignore_errors=True)
