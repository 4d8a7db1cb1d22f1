#!/usr/bin/python3
"""The web edition's speed against its floor and orvane-cli, in the same run,
in Chromium and in Firefox ESR: Encode and Decode of 1 and 16 MiB of text
(umlauts, "€", CR LF), in interleaved rounds so that a noisy machine treats
all alike.

    bench/bench-web.py [PAGE [ORVANE-CLI]]     (defaults: build/web/orvane.html,
                                                build/cli/orvane-cli)
    BROWSERS=chromium,firefox  ROUNDS=5  SIZES=1,16

Figures, medians of ROUNDS rounds after one to warm up:
  cli     orvane-cli as a whole process, input from /dev/shm, output to
          /dev/null;
  floor   what the browser alone takes, in the same page, to move the text
          in and the result out with nothing done in between: the input
          string made UTF-8 into a buffer (encodeInto) and the result's bytes
          made a string (TextDecoder of UTF-8). No page that takes and gives
          JavaScript strings as UTF-8 can be faster;
  floor16 the same with Decode's result as UTF-16, which the browser makes a
          string of faster and which the page takes: a stricter floor;
  worker  the page's own path, from its User Timing marks: the text made
          UTF-8 and handed to the worker, the command in the WebAssembly
          module, the result handed back and made a string;
  write   the browser's own clipboard write of the result, which a press
          adds (and reading the clipboard before it);
  press   the whole button press.
Each result is checked against the CLI's once per round. Not part of the
test command. puppeteer-core comes from the cache that scripts/setup.sh
fills (or NODE_PATH).
"""
import json
import os
import pathlib
import subprocess
import sys
import tempfile

root = pathlib.Path(__file__).resolve().parent.parent
page = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else root / "build/web/orvane.html").resolve()
cli = pathlib.Path(sys.argv[2] if len(sys.argv) > 2 else root / "build/cli/orvane-cli").resolve()
cache = os.environ.get("ORVANE_CACHE") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "orvane")
node_path = os.environ.get("NODE_PATH") or os.path.join(cache, "web-driver", "node_modules")

DRIVER = r"""
'use strict';
const childProcess = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const url = require('node:url');
const puppeteer = require('puppeteer-core');

const { page: PAGE, cli: CLI, browsers: BROWSERS, rounds: ROUNDS, sizes: SIZES, scratch: SCRATCH } = JSON.parse(process.argv[2]);
const KEY = 'Schlüssel';
const LINE = 'Zeile mit Umlauten äöü ß und 5 € \t Ende\r\n';
const Text = (size) => LINE.repeat(Math.ceil(size / LINE.length)).slice(0, size);
const median = (xs) => { const s = [...xs].sort((a, b) => a - b); return s[s.length >> 1]; };
const digest = (text) => crypto.createHash('sha256').update(text, 'utf8').digest('hex');

function TimeCli(command, file) {
  const input = fs.openSync(file, 'r');
  const output = fs.openSync('/dev/null', 'w');
  const start = process.hrtime.bigint();
  const run = childProcess.spawnSync(CLI, [command], { stdio: [input, output, 'inherit'], env: { ...process.env, ORVANE_KEY: KEY } });
  const end = process.hrtime.bigint();
  fs.closeSync(input);
  fs.closeSync(output);
  if (run.status !== 0) throw new Error('orvane-cli failed');
  return Number(end - start) / 1e9;
}

async function Launch(kind) {
  if (kind === 'firefox') {
    return puppeteer.launch({ browser: 'firefox', executablePath: '/usr/bin/firefox-esr', headless: true,
      extraPrefsFirefox: { 'dom.events.testing.asyncClipboard': true } });
  }
  const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'];
  if (process.getuid() === 0) args.push('--no-sandbox');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-bench-web-'));
  const browser = await puppeteer.launch({ executablePath: '/usr/bin/chromium', headless: true, userDataDir: profile, args });
  await browser.defaultBrowserContext().overridePermissions('file://', ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  return browser;
}

// The floor, in seconds, in the page: (in, out). The result's bytes sit in
// the buffer before the clock starts.
const FLOOR = (inputName, outputName, utf16) => {
  const input = window[inputName];
  const output = window[outputName];
  const room = input.length * 3;
  if (!window.benchRoom || window.benchRoom.byteLength < room + output.length) {
    window.benchRoom = new ArrayBuffer(room + output.length);
    new Uint8Array(window.benchRoom).fill(1);
  }
  new Uint8Array(window.benchRoom, room, output.length).set(output);
  const t0 = performance.now();
  const written = new TextEncoder().encodeInto(input, new Uint8Array(window.benchRoom, 0, room)).written;
  const t1 = performance.now();
  const text = new TextDecoder(utf16 ? 'utf-16le' : 'utf-8', { ignoreBOM: true }).decode(new Uint8Array(window.benchRoom, room, output.length));
  const t2 = performance.now();
  if (written === 0 || text.length === 0) throw new Error('nothing moved');
  return [(t1 - t0) / 1000, (t2 - t1) / 1000];
};

async function Press(page, command, inputName) {
  await page.evaluate((name) => navigator.clipboard.writeText(window[name]), inputName);
  await page.evaluate(() => {
    document.getElementById('held-drop').click();
    document.getElementById('message').textContent = '';
    performance.clearMeasures();
  });
  await page.click('#' + command);
  await page.waitForFunction(() => performance.getEntriesByName('orvane-press').length > 0, { polling: 10, timeout: 600000 });
  const [worker, write, press, refused] = await page.evaluate(() => [
    performance.getEntriesByName('orvane-worker')[0].duration, performance.getEntriesByName('orvane-clipboard-write')[0].duration,
    performance.getEntriesByName('orvane-press')[0].duration, document.getElementById('message').className]);
  if (refused === 'refused') throw new Error('the page refused: ' + await page.evaluate(() => document.getElementById('message').textContent));
  const hash = await page.evaluate(() => navigator.clipboard.readText()
    .then((t) => crypto.subtle.digest('SHA-256', new TextEncoder().encode(t)))
    .then((d) => [...new Uint8Array(d)].map((b) => b.toString(16).padStart(2, '0')).join('')));
  return { worker: worker / 1000, write: write / 1000, press: press / 1000, hash };
}

(async () => {
  const browsers = {};
  const pages = {};
  for (const kind of BROWSERS) {
    browsers[kind] = await Launch(kind);
    pages[kind] = await browsers[kind].newPage();
    await pages[kind].goto(url.pathToFileURL(PAGE).href);
    await pages[kind].type('#key', KEY);
  }
  try {
    for (const mib of SIZES) {
      const text = Text(mib << 20);
      const plainFile = path.join(SCRATCH, 'plain');
      fs.writeFileSync(plainFile, text, 'utf8');
      const encoded = childProcess.spawnSync(CLI, ['encode'], { input: Buffer.from(text, 'utf8'), maxBuffer: 1 << 30,
        env: { ...process.env, ORVANE_KEY: KEY } }).stdout;
      const encodedFile = path.join(SCRATCH, 'encoded');
      fs.writeFileSync(encodedFile, encoded);
      for (const kind of BROWSERS) {
        // The texts are made in the page: sending megabytes to it takes longer than the commands.
        await pages[kind].evaluate((line, size, encodedText) => {
          window.benchPlain = line.repeat(Math.ceil(size / line.length)).slice(0, size);
          window.benchPlainBytes = new TextEncoder().encode(window.benchPlain);
          const units = new Uint16Array(window.benchPlain.length);
          for (let i = 0; i < units.length; i++) units[i] = window.benchPlain.charCodeAt(i);
          window.benchPlainUtf16 = new Uint8Array(units.buffer);
          window.benchEncoded = encodedText;
          window.benchEncodedBytes = new TextEncoder().encode(encodedText);
        }, LINE, text.length, encoded.toString('utf8'));
      }
      for (const [command, file, expected] of [['encode', plainFile, digest(encoded.toString('utf8'))], ['decode', encodedFile, digest(text)]]) {
        const figures = Object.fromEntries(BROWSERS.map((k) => [k, { cli: [], floor: [], floor16: [], in: [], out: [], worker: [], write: [], press: [] }]));
        for (let round = 0; round <= ROUNDS; round++) {
          for (const kind of BROWSERS) {
            const page = pages[kind];
            const cliTime = TimeCli(command, file);
            const press = await Press(page, command, command === 'encode' ? 'benchPlain' : 'benchEncoded');
            if (press.hash !== expected) throw new Error(`${kind}: the page's ${command} of ${mib} MiB differs from orvane-cli's`);
            const [tin, tout] = command === 'encode' ? await page.evaluate(FLOOR, 'benchPlain', 'benchEncodedBytes', false)
                                                     : await page.evaluate(FLOOR, 'benchEncoded', 'benchPlainBytes', false);
            const tout16 = command === 'encode' ? tout : (await page.evaluate(FLOOR, 'benchEncoded', 'benchPlainUtf16', true))[1];
            if (round === 0) continue;
            const f = figures[kind];
            f.cli.push(cliTime); f.in.push(tin); f.out.push(tout); f.floor.push(tin + tout); f.floor16.push(tin + tout16);
            f.worker.push(press.worker); f.write.push(press.write); f.press.push(press.press);
          }
        }
        for (const kind of BROWSERS) {
          const m = Object.fromEntries(Object.entries(figures[kind]).map(([k, v]) => [k, median(v)]));
          console.log(JSON.stringify({ browser: kind, mib, command, ...m }));
        }
      }
    }
  } finally {
    for (const kind of BROWSERS) await browsers[kind].close();
  }
})().catch((error) => { console.error(error); process.exit(1); });
"""

browsers = os.environ.get("BROWSERS", "chromium,firefox").split(",")
rounds = int(os.environ.get("ROUNDS", "5"))
sizes = [int(s) for s in os.environ.get("SIZES", "1,16").split(",")]
scratch = tempfile.mkdtemp(prefix="orvane-bench-web-", dir="/dev/shm" if os.path.isdir("/dev/shm") else None)
with tempfile.NamedTemporaryFile("w", suffix=".cjs", delete=False) as driver:
    driver.write(DRIVER)
try:
    settings = json.dumps({"page": str(page), "cli": str(cli), "browsers": browsers, "rounds": rounds, "sizes": sizes,
                           "scratch": scratch})
    run = subprocess.Popen(["node", driver.name, settings], stdout=subprocess.PIPE, text=True,
                           env=dict(os.environ, NODE_PATH=node_path))
    print(f"{'browser':9} {'size':>5} {'command':7} {'cli':>7} {'floor':>7} {'(in':>6} {'out)':>6} {'worker':>7}"
          f" {'write':>7} {'press':>7} {'floor16':>8} {'worker/floor':>13} {'worker/floor16':>15} {'worker/cli':>11}", flush=True)
    for line in run.stdout:
        r = json.loads(line)
        print(f"{r['browser']:9} {r['mib']:>3}Mi {r['command']:7} {r['cli']:>6.3f}s {r['floor']:>6.3f}s {r['in']:>5.3f}s"
              f" {r['out']:>5.3f}s {r['worker']:>6.3f}s {r['write']:>6.3f}s {r['press']:>6.3f}s"
              f" {r['floor16']:>7.3f}s {r['worker'] / r['floor']:>12.2f}x {r['worker'] / r['floor16']:>14.2f}x"
              f" {r['worker'] / r['cli']:>10.2f}x",
              flush=True)
    sys.exit(run.wait())
finally:
    os.unlink(driver.name)
    subprocess.run(["rm", "-rf", scratch], check=False)
