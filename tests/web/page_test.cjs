#!/usr/bin/env node
// orvane.html in a real browser, Chromium or Firefox ESR (puppeteer-core:
// DevTools for Chromium, WebDriver BiDi for Firefox), against orvane-cli: the
// same bytes, the same refusals, exact line ends, files in and out, no
// network, keyboard only, phone and desktop screens in light and dark mode,
// large texts in the worker, and the installed page offline.
//
//     node page_test.cjs chromium|firefox PAGE ORVANE-CLI SCREENSHOT-DIR
//
// puppeteer-core comes from NODE_PATH (scripts/setup.sh installs it).
'use strict';
const assert = require('node:assert/strict');
const { test, before, after } = require('node:test');
const childProcess = require('node:child_process');
const crypto = require('node:crypto');
const fs = require('node:fs');
const http = require('node:http');
const os = require('node:os');
const path = require('node:path');
const url = require('node:url');
const puppeteer = require('puppeteer-core');

const [KIND, PAGE_FILE, CLI, SHOTS] = process.argv.slice(2);
assert.ok(['chromium', 'firefox'].includes(KIND), 'usage: page_test.cjs chromium|firefox PAGE CLI SHOTS');
const PAGE = url.pathToFileURL(path.resolve(PAGE_FILE)).href;
const FIREFOX = KIND === 'firefox';
const MIB = 1 << 20;
const NO_TEXT = 'Failed to retrieve data from the clipboard.';

// Every character that Windows-1252 can show: ASCII's, its own between
// 0x80 and 0x9F, and Latin-1's from 0xA0.
const CP1252_PRINTABLE = (() => {
  let text = '';
  for (let c = 0x20; c < 0x7f; c++) text += String.fromCharCode(c);
  text += '€‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸ';
  for (let c = 0xa0; c < 0x100; c++) text += String.fromCharCode(c);
  return text;
})();

// orvane-cli's answer for input (a string or bytes): { out } or { refusal }.
function Cli(command, input, key) {
  const run = childProcess.spawnSync(CLI, [command], {
    input: typeof input === 'string' ? Buffer.from(input, 'utf8') : input,
    env: { ...process.env, ORVANE_KEY: key },
    maxBuffer: 1 << 30,
  });
  if (run.status === 0) return { out: run.stdout.toString('utf8'), bytes: run.stdout };
  let refusal = run.stderr.toString('utf8').split('\n')[0];
  // The CLI names itself and, for a key, where the key came from.
  for (const prefix of ['orvane-cli: ', 'ORVANE_KEY: ']) if (refusal.startsWith(prefix)) refusal = refusal.slice(prefix.length);
  return { refusal };
}

function LargeText(size) {
  const line = 'Zeile mit Umlauten äöü ß und 5 € \t Ende\r\n';
  return line.repeat(Math.ceil(size / Buffer.byteLength(line))).slice(0, Math.floor(size / 2) * 2);
}

// A size over a MiB as the page writes it: "1,3 MiB".
const Mib = (bytes) => (bytes / MIB).toLocaleString('de-DE', { maximumFractionDigits: 1 }) + ' MiB';

const sha256 = (text) => crypto.createHash('sha256').update(text, 'utf8').digest('hex');

// --- the browser ---------------------------------------------------------

const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-web-downloads-'));
const profiles = [];

// Chromium's flags: no calls home, which this machine's closed network
// refuses many at a time; as root it needs no sandbox (users never are).
const CHROMIUM_ARGS = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync', '--disable-dev-shm-usage'];
if (process.getuid && process.getuid() === 0) CHROMIUM_ARGS.push('--no-sandbox');

function Find(names) {
  for (const name of names) {
    for (const dir of (process.env.PATH || '').split(':')) {
      const file = path.join(dir, name);
      if (fs.existsSync(file)) return file;
    }
  }
  return null;
}

async function Launch(scheme = null) {
  if (FIREFOX) {
    return puppeteer.launch({
      browser: 'firefox',
      executablePath: process.env.ORVANE_FIREFOX || Find(['firefox-esr', 'firefox']),
      headless: true,
      extraPrefsFirefox: {
        // Firefox asks before a page reads the clipboard, with a menu that
        // no test can answer, and grants no permission for it: its testing
        // switch stands for the user's yes.
        'dom.events.testing.asyncClipboard': true,
        'dom.events.asyncClipboard.readText': true,
        'dom.events.asyncClipboard.clipboardItem': true,
        // Downloads go to the test's folder without a question.
        'browser.download.folderList': 2,
        'browser.download.dir': downloads,
        'browser.download.useDownloadDir': true,
        'browser.download.always_ask_before_handling_new_types': false,
        'browser.download.start_downloads_in_tmp_dir': false,
        // Light or dark as the system would say (no emulation over BiDi).
        ...(scheme === null ? {} : { 'layout.css.prefers-color-scheme.content-override': scheme === 'dark' ? 0 : 1 }),
      },
    });
  }
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-web-test-'));
  profiles.push(profile);
  return puppeteer.launch({
    executablePath: process.env.ORVANE_CHROMIUM || Find(['chromium', 'chromium-browser', 'google-chrome']),
    headless: true,
    userDataDir: profile,
    args: CHROMIUM_ARGS,
  });
}

// Installed before the page's own script: while orvaneGate.hold is set, the
// worker's replies wait until the test lets them through, so that a command
// lasts until the test has tried the page, on a machine of any speed.
const HOLD_WORKER_REPLIES = () => {
  const gate = window.orvaneGate = { hold: false, posted: 0, replies: 0, held: [] };
  gate.release = () => {
    gate.hold = false;
    for (const [deliver, event] of gate.held.splice(0)) deliver(event);
  };
  const PageWorker = window.Worker;
  window.Worker = class extends PageWorker {
    constructor(...args) {
      super(...args);
      let handler = null;
      const deliver = (event) => { if (handler) handler.call(this, event); };
      super.onmessage = (event) => {
        gate.replies++;
        if (gate.hold) gate.held.push([deliver, event]); else deliver(event);
      };
      Object.defineProperty(this, 'onmessage', { get: () => handler, set: (h) => { handler = h; } });
    }
    postMessage(...args) {
      gate.posted++;
      return super.postMessage(...args);
    }
  };
};

let browser;
let page;

async function Grant(origin) {
  if (!FIREFOX) {
    await browser.defaultBrowserContext().overridePermissions(origin,
      ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
  }
}

async function NewPage(target = PAGE) {
  if (page) await page.close();
  page = await browser.newPage();
  page.setDefaultTimeout(120000);
  if (!FIREFOX) {
    const session = await page.createCDPSession();
    await session.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  }
  await page.goto(target);
  return page;
}

before(async () => {
  browser = await Launch();
  await Grant('file://');
});

after(async () => {
  if (browser) await browser.close();
  for (const dir of [downloads, ...profiles]) fs.rmSync(dir, { recursive: true, force: true });
});

// --- helpers -------------------------------------------------------------

const Js = (fn, ...args) => page.evaluate(fn, ...args);
const Field = () => Js(() => document.getElementById('text').value);
const Message = () => Js(() => document.getElementById('message').textContent);
const Refused = () => Js(() => document.getElementById('message').classList.contains('refused'));
const Clipboard = () => Js(() => navigator.clipboard.readText().then((t) => t, (e) => 'ERROR ' + e));
const Focused = () => Js(() => document.activeElement.id);

async function SetClipboard(text) {
  assert.equal(await Js((t) => navigator.clipboard.writeText(t).then(() => null, (e) => String(e)), text), null);
}

async function SetKey(key) {
  await Js(() => { document.getElementById('key').value = ''; });
  if (key) await page.type('#key', key);
  assert.equal(await Js(() => document.getElementById('key').value), key);
}

// Sets the field as a script would, and tells the page as an edit does.
async function SetField(text) {
  await Js((t) => {
    const field = document.getElementById('text');
    field.value = t;
    field.dispatchEvent(new Event('input'));
  }, text);
}

async function WaitDone() {
  await page.waitForFunction(() => document.getElementById('message').textContent !== '' &&
    !document.body.hasAttribute('aria-busy'), { polling: 20 });
}

// Clicks Encode or Decode (or another button) and waits for the outcome.
async function Press(button) {
  await Js(() => { document.getElementById('message').textContent = ''; });
  await page.click('#' + button);
  await WaitDone();
  return Message();
}

async function PasteWithKeys(selector) {
  await page.focus(selector);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyV');
  await page.keyboard.up('Control');
}

// The file that a download of name made, once it is whole.
async function Downloaded(name) {
  const file = path.join(downloads, name);
  const end = Date.now() + 60000;
  for (;;) {
    const partial = fs.readdirSync(downloads).some((f) => f.endsWith('.part') || f.endsWith('.crdownload'));
    if (fs.existsSync(file) && !partial) {
      const bytes = fs.readFileSync(file);
      fs.rmSync(file);
      return bytes;
    }
    assert.ok(Date.now() < end, `no download ${name} in ${fs.readdirSync(downloads)}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

// A file for the page's file picker, or to drop on it.
function TempFile(name, bytes) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-web-file-'));
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

async function OpenFile(file) {
  const input = await page.$('#file');
  await input.uploadFile(file);
  await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('Geöffnet'));
}

// --- Encode and Decode against orvane-cli --------------------------------

test('Encode gives the CLI\'s bytes and Decode gives the text back, through the clipboard', async (t) => {
  const cases = [
    ['umlauts and euro', 'Grüße aus Köln – das kostet 5 €.', 'Geheim'],
    ['CR LF', 'erste Zeile\r\nzweite Zeile\r\n', 'schluessel'],
    ['tabs', 'a\tb\t\tc\n\tEinzug', 'k'],
    ['empty line at the end', 'Text\n\n', 'Schlüssel'],
    ['every printable Windows-1252 character', CP1252_PRINTABLE, 'alle Zeichen'],
    ['umlaut key', 'Ein Text für einen Schlüssel mit Umlauten.', 'Äöüß€'],
    ['1 MiB', LargeText(MIB), 'groß'],
  ];
  for (const [name, text, key] of cases) {
    await t.test(name, async () => {
      const { out: expected } = Cli('encode', text, key);
      assert.ok(expected);
      await NewPage();
      await SetKey(key);
      await SetClipboard(text);
      assert.equal(await Press('encode'), expected.length <= 256 * 1024
        ? 'Fertig: Das Ergebnis steht im Feld und in der Zwischenablage.'
        : 'Fertig: Das Ergebnis steht in der Zwischenablage; es ist zu groß zum Anzeigen.');
      assert.equal(await Clipboard(), expected);
      if (expected.length <= 256 * 1024) {
        assert.equal(await Field(), expected.replace(/\r\n/g, '\n'));
        await SetField('');
      } else {
        // Too large for a text area to lay out quickly: held, and said so.
        assert.equal(await Js(() => document.getElementById('held-label').textContent),
          `Ergebnis: ${expected.length.toLocaleString('de-DE')} Zeichen (${Mib(Buffer.byteLength(expected))}), zu groß zum Anzeigen.`);
        await page.click('#held-drop');
      }
      assert.equal(await Press('decode'), text.length <= 256 * 1024
        ? 'Fertig: Das Ergebnis steht im Feld und in der Zwischenablage.'
        : 'Fertig: Das Ergebnis steht in der Zwischenablage; es ist zu groß zum Anzeigen.');
      assert.equal(await Clipboard(), text);
    });
  }
});

test('a CR LF text pasted with Ctrl+V keeps its line ends, also when edited, and the page says so', async () => {
  const text = 'Über den Feldweg\r\nnach 5 € Hause\r\n';
  const key = 'Feld';
  await NewPage();
  await SetKey(key);
  // With the field empty, "Kopieren" and "Speichern" say so and change
  // nothing.
  await SetClipboard('unberührt');
  assert.equal(await Press('copy'), 'Das Feld ist leer: Es gibt nichts zu kopieren.');
  assert.equal(await Press('save'), 'Das Feld ist leer: Es gibt nichts zu speichern.');
  assert.equal(await Clipboard(), 'unberührt');
  await SetClipboard(text);
  await PasteWithKeys('#text');
  await page.waitForFunction(() => document.getElementById('text').value !== '');
  // The field shows the text (a text area has no CR), and the line below
  // it says what the text holds.
  assert.equal(await Field(), text.replace(/\r\n/g, '\n'));
  assert.equal(await Js(() => document.getElementById('lines').textContent), 'Zeilenenden: CR LF (Windows)');
  // The clipboard holds something else now: the field is what counts.
  await SetClipboard('nicht dieser Text');
  await Press('encode');
  assert.equal(await Refused(), false, await Message());
  const expected = Cli('encode', text, key).out;
  assert.equal(await Clipboard(), expected);
  assert.equal(await Field(), expected.replace(/\r\n/g, '\n'));

  // Typed into a CR LF text, a new line is a CR LF too; what was pasted
  // in the middle keeps its own.
  await NewPage();
  await SetKey(key);
  await SetClipboard(text);
  await PasteWithKeys('#text');
  await page.waitForFunction(() => document.getElementById('text').value !== '');
  await page.keyboard.type('Ende');
  await page.keyboard.press('Enter');
  await page.keyboard.type('Gruß');
  await Js(() => document.getElementById('text').setSelectionRange(3, 3));
  await SetClipboard('a\nb');
  await PasteWithKeys('#text');
  const edited = 'Übea\nbr den Feldweg\r\nnach 5 € Hause\r\nEnde\r\nGruß';
  await page.waitForFunction((shown) => document.getElementById('text').value === shown, {}, edited.replace(/\r\n/g, '\n'));
  assert.equal(await Js(() => document.getElementById('lines').textContent), 'Zeilenenden: gemischt (CR LF, LF, CR)');
  await Press('encode');
  const block = Cli('encode', edited, key).out;
  assert.equal(await Clipboard(), block);

  // "Kopieren" and Ctrl+C hand on the result with its CR LF.
  await SetClipboard('');
  await page.click('#copy');
  await page.waitForFunction(() => document.getElementById('message').textContent === 'Kopiert.');
  assert.equal(await Clipboard(), block);
  await SetClipboard('');
  await page.focus('#text');
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.press('KeyC');
  await page.keyboard.up('Control');
  await page.waitForFunction(() => navigator.clipboard.readText().then((t) => t !== ''));
  assert.equal(await Clipboard(), block);
  await Press('decode');
  assert.equal(await Clipboard(), edited);

  // A paste that the field alone could place in two ways ("x" LF before
  // "x" CR LF "x" reads as "x" LF "x" LF "x" either way) lands where it was
  // made.
  await NewPage();
  await SetKey(key);
  await SetClipboard('x\r\nx');
  await PasteWithKeys('#text');
  await page.waitForFunction(() => document.getElementById('text').value !== '');
  await Js(() => document.getElementById('text').setSelectionRange(0, 0));
  await SetClipboard('x\n');
  await PasteWithKeys('#text');
  await page.waitForFunction(() => document.getElementById('text').value === 'x\nx\nx');
  await Press('encode');
  assert.equal(await Clipboard(), Cli('encode', 'x\nx\r\nx', key).out);
});

// An X server of its own, on the display number it picks itself, ready
// once it has said that number.
async function StartX() {
  const server = childProcess.spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
  const display = await new Promise((resolve, reject) => {
    let said = '';
    server.stdio[3].on('data', (data) => {
      said += data;
      if (said.includes('\n')) resolve(':' + said.trim());
    });
    server.on('exit', () => reject(new Error('Xvfb ended')));
  });
  return { server, display };
}

// What another program's copy puts on the X clipboard: xclip owns it, with
// these bytes, until it is stopped.
async function XCopy(display, bytes) {
  const owner = childProcess.spawn('xclip', ['-quiet', '-selection', 'clipboard', '-i'],
    { stdio: ['pipe', 'ignore', 'ignore'], env: { ...process.env, DISPLAY: display } });
  owner.stdin.end(bytes);
  // Ready once the clipboard answers with them.
  for (;;) {
    const read = childProcess.spawnSync('xclip', ['-selection', 'clipboard', '-o'], { env: { ...process.env, DISPLAY: display } });
    if (read.status === 0 && read.stdout.equals(Buffer.from(bytes))) return owner;
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

test('a CR LF text copied in another program on a real X server, pasted with Ctrl+V, encodes to the CLI\'s bytes', async () => {
  const text = 'Aus dem Mailprogramm kopiert,\r\nmit Windows-Zeilenenden: 5 €.\r\n';
  const key = 'X-Server';
  const expected = Cli('encode', text, key).bytes;
  const { server, display } = await StartX();
  let owner = null;
  let shown = null;
  try {
    const env = { ...process.env, DISPLAY: display };
    const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'orvane-web-x-'));
    profiles.push(profile);
    shown = FIREFOX
      ? await puppeteer.launch({ browser: 'firefox', executablePath: process.env.ORVANE_FIREFOX || Find(['firefox-esr', 'firefox']),
        headless: false, env, extraPrefsFirefox: { 'dom.events.testing.asyncClipboard': true } })
      : await puppeteer.launch({ executablePath: process.env.ORVANE_CHROMIUM || Find(['chromium', 'chromium-browser', 'google-chrome']),
        headless: false, env, userDataDir: profile,
        args: [...CHROMIUM_ARGS, '--ozone-platform=x11', '--password-store=basic'] });
    if (!FIREFOX) {
      await shown.defaultBrowserContext().overridePermissions('file://', ['clipboard-read', 'clipboard-write', 'clipboard-sanitized-write']);
    }
    const x = (await shown.pages())[0] || await shown.newPage();
    await x.goto(PAGE);
    await x.type('#key', key);
    owner = await XCopy(display, text);
    await x.focus('#text');
    await x.keyboard.down('Control');
    await x.keyboard.press('KeyV');
    await x.keyboard.up('Control');
    await x.waitForFunction(() => document.getElementById('text').value !== '');
    assert.equal(await x.evaluate(() => document.getElementById('lines').textContent), 'Zeilenenden: CR LF (Windows)');
    owner.kill();
    owner = null;
    await x.click('#encode');
    await x.waitForFunction(() => document.getElementById('message').textContent.startsWith('Fertig'));
    // The block as another program pastes it from the X clipboard.
    const pasted = childProcess.spawnSync('xclip', ['-selection', 'clipboard', '-o'], { env });
    assert.ok(pasted.stdout.equals(expected), pasted.stdout.toString());
  } finally {
    if (owner) owner.kill();
    if (shown) await shown.close();
    server.kill();
  }
});

test('Decode reads a block from the CLI inside a quoted, wrapped mail', async (t) => {
  const text = 'Die Zahlen für morgen: 1.234,56 € und der Rest, den wir besprochen haben. '.repeat(4);
  const key = 'Postfach';
  const wrapped = [];
  for (let line of Cli('encode', text, key).out.split('\r\n').filter((l) => l)) {
    for (; line.length > 38; line = line.slice(38)) wrapped.push('> ' + line.slice(0, 38));
    wrapped.push('> ' + line);
  }
  const mail = 'Hallo Anna,\r\n\r\nhier die Nachricht:\r\n\r\nAm Montag schrieb Bernd:\r\n' + wrapped.join('\r\n') +
    '\r\n>\r\n> Gruß, Bernd\r\n\r\nViele Grüße\r\n';
  assert.equal(Cli('decode', mail, key).out, text);
  for (const via of ['clipboard', 'field']) {
    await t.test(via, async () => {
      await NewPage();
      await SetKey(key);
      if (via === 'clipboard') await SetClipboard(mail); else await SetField(mail);
      await Press('decode');
      assert.equal(await Refused(), false, await Message());
      assert.equal(await Clipboard(), text);
      assert.equal(await Field(), text);
    });
  }
});

// --- refusals ----------------------------------------------------------

test('refusals say what the CLI and the dialog say and change nothing', async (t) => {
  const { out: block } = Cli('encode', 'Ein Text, der nur mit dem richtigen Schlüssel lesbar wird.', 'richtig');
  const lines = block.split(/(?<=\n)/);
  const cut = lines.slice(0, -1).join('') + lines[lines.length - 1].slice(0, lines[lines.length - 1].length >> 1);
  const cases = [
    ['empty key', 'encode', 'Text', ''],
    ['character outside Windows-1252', 'encode', 'Preis: 5 ₽ oder 3 ☃', 'k'],
    ['text with no block', 'decode', 'Nur ein gewöhnlicher Brief ohne Block.\r\n', 'k'],
    ['wrong key', 'decode', block, 'falsch'],
    ['cut block', 'decode', cut, 'richtig'],
  ];
  for (const [name, command, text, key] of cases) {
    const { refusal } = Cli(command, text, key);
    assert.ok(refusal, name);
    for (const via of ['clipboard', 'field']) {
      await t.test(`${name} via the ${via}`, async () => {
        await NewPage();
        await SetKey(key);
        await SetClipboard(via === 'clipboard' ? text : 'unberührt');
        if (via === 'field') await SetField(text);
        const shown = await Field();
        assert.equal(await Press(command), refusal);
        assert.equal(await Refused(), true);
        assert.equal(await Field(), shown);
        assert.equal(await Clipboard(), via === 'clipboard' ? text : 'unberührt');
      });
    }
  }
  // With the field empty, the clipboard empty or holding a picture only,
  // both refuse as the dialog does, and the picture stays.
  for (const clipboard of ['empty', 'a picture']) {
    for (const command of ['encode', 'decode']) {
      await t.test(`${command} of ${clipboard} clipboard`, async () => {
        await NewPage();
        await SetKey('k');
        if (clipboard === 'empty') {
          await SetClipboard('');
        } else {
          assert.equal(await Js(async () => {
            const canvas = document.createElement('canvas');
            canvas.width = canvas.height = 8;
            canvas.getContext('2d').fillRect(0, 0, 8, 8);
            const png = await new Promise((resolve) => canvas.toBlob(resolve, 'image/png'));
            return navigator.clipboard.write([new ClipboardItem({ 'image/png': png })]).then(() => null, String);
          }), null);
        }
        const types = () => Js(() => navigator.clipboard.read().then((items) => items.flatMap((i) => i.types).sort()));
        const before = await types();
        // (Headless Firefox's clipboard keeps no picture: there it is empty.)
        if (clipboard === 'a picture' && !FIREFOX) assert.deepEqual(before, ['image/png']);
        assert.equal(await Press(command), NO_TEXT);
        assert.equal(await Refused(), true);
        assert.equal(await Field(), '');
        assert.deepEqual(await types(), before);
        assert.equal(await Clipboard(), '');
      });
    }
  }
});

test('a clipboard that the browser will not read leaves the field to work on', async () => {
  // What the browser does where the user said no to reading the clipboard.
  await NewPage('about:blank');
  await page.evaluateOnNewDocument(() => {
    navigator.clipboard.readText = () => Promise.reject(new DOMException('denied', 'NotAllowedError'));
  });
  await page.goto(PAGE);
  await SetKey('Feld');
  assert.equal(await Press('encode'), 'Die Zwischenablage lässt sich nicht lesen. Bitte den Text in das Feld einfügen.');
  assert.equal(await Refused(), true);
  await SetField('Aus dem Feld');
  await Press('encode');
  assert.equal(await Refused(), false, await Message());
  assert.equal(await Field(), Cli('encode', 'Aus dem Feld', 'Feld').out.replace(/\r\n/g, '\n'));
});

// --- no network, and the policy ------------------------------------------

test('no network request, and the policy forbids one', async () => {
  await NewPage('about:blank');
  const requests = [];
  page.on('request', (request) => requests.push(request.url()));
  await page.goto(PAGE);
  await SetKey('Netz');
  await SetField('Ein Text');
  await Press('encode');
  await Press('decode');
  await page.click('#save');
  await Downloaded('orvane-entschlüsselt.txt');
  // The page's own attempt to reach the network is stopped by its policy.
  const outcome = await Js(() => new Promise((resolve) => {
    const violations = [];
    document.addEventListener('securitypolicyviolation', (e) => violations.push(e.violatedDirective));
    fetch('http://127.0.0.1:9/probe').then(() => resolve('fetched'),
      () => setTimeout(() => resolve(violations.join(' ')), 100));
  }));
  assert.match(outcome, /connect-src/);
  const others = requests.filter((u) => u !== PAGE && !u.startsWith('blob:') && !u.startsWith('data:') &&
    u !== 'http://127.0.0.1:9/probe');
  assert.deepEqual(others, []);
  // (Firefox reports no request for a file: address over BiDi: there the
  // log stays empty.)
  if (!FIREFOX) assert.ok(requests.includes(PAGE), 'the request log is empty: not recorded');
  const policy = await Js(() => document.querySelector('meta[http-equiv="Content-Security-Policy"]').content);
  const directives = Object.fromEntries(policy.split(';').map((d) => d.trim().split(/\s+/)).filter((d) => d[0])
    .map((d) => [d[0], d.slice(1)]));
  assert.deepEqual(directives['default-src'], ["'none'"]);
  assert.equal(directives['connect-src'], undefined);
  for (const directive of ['script-src', 'style-src']) {
    assert.ok(directives[directive].every((s) => s.startsWith("'sha256-") || s === "'wasm-unsafe-eval'"), directive);
  }
  // The worker from the page's own blob; the service worker and the
  // manifest from the page's own server, where there is one.
  assert.deepEqual(directives['worker-src'], ['blob:', "'self'"]);
  assert.deepEqual(directives['manifest-src'], ["'self'"]);
  // Opened from disk, it asks for neither.
  assert.equal(await Js(() => document.querySelector('link[rel=manifest]')), null);
  // One file, small enough to mail: everything inline.
  assert.ok(fs.statSync(PAGE_FILE).size < 300 * 1024);
  // Nothing stored.
  assert.deepEqual(await Js(() => [document.cookie, localStorage.length, sessionStorage.length]), ['', 0, 0]);
});

// --- keyboard and screen reader ---------------------------------------

test('keyboard: tab order, Enter in the key field moves on to Encode, Enter and Space press the buttons', async () => {
  const text = 'Nur mit der Tastatur';
  const key = 'Tasten';
  await NewPage();
  await SetClipboard('unberührt');
  await SetField(text);
  await Js(() => document.activeElement.blur());
  const order = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Tab');
    order.push(await Focused());
  }
  assert.deepEqual(order, ['key', 'encode', 'decode']);
  assert.equal(await Js(() => document.getElementById('key').labels[0].textContent), 'Schlüssel:');
  assert.equal(await Js(() => document.getElementById('key').type), 'password');
  assert.equal(await Js(() => document.getElementById('text').labels[0].textContent), 'Text:');

  // Enter in the key field: the focus on Encode, and nothing run.
  await page.focus('#key');
  await page.keyboard.type(key);
  await page.keyboard.press('Enter');
  assert.equal(await Focused(), 'encode');
  assert.equal(await Message(), '');
  assert.equal(await Clipboard(), 'unberührt');
  assert.equal(await Field(), text);

  await page.keyboard.press('Enter');
  await WaitDone();
  assert.equal(await Clipboard(), Cli('encode', text, key).out);
  assert.equal(await Focused(), 'encode');
  await Js(() => { document.getElementById('message').textContent = ''; });
  await page.keyboard.press('Tab');
  await page.keyboard.press(' ');
  await WaitDone();
  assert.equal(await Focused(), 'decode');
  assert.equal(await Clipboard(), text);
  assert.equal(await Field(), text);
});

test('one live region, which changes once per command, to its outcome, in room kept for it', async () => {
  await NewPage();
  assert.deepEqual(await Js(() => [...document.querySelectorAll('[aria-live], [role=alert], [role=status]')]
    .map((e) => e.id)), ['message']);
  assert.equal(await Js(() => document.getElementById('message').getAttribute('aria-live')), 'polite');
  await Js(() => {
    window.said = [];
    new MutationObserver(() => {
      const text = document.getElementById('message').textContent;
      if (text !== '') window.said.push(text);
    }).observe(document.getElementById('message'), { childList: true, characterData: true, subtree: true });
  });
  await SetKey('Raum');
  const refusal = Cli('decode', 'Nur ein Brief.', 'Raum').refusal;
  // The longest message the page says: a wrong key's ("a", NUL, "b"
  // encoded with "k").
  const longest = Cli('decode', '#3BI&\r\n', 'k').refusal;
  assert.match(longest, /Steuerzeichen/);
  const top = () => Js(() => document.getElementById('text').getBoundingClientRect().top);
  for (const [width, height] of [[1000, 800], [390, 844]]) {
    await page.setViewport({ width, height });
    await SetField('Nur ein Brief.');
    const before = await top();
    // The same refusal twice: said twice, once each, never "Bitte warten".
    await Press('decode');
    await Press('decode');
    assert.equal(await top(), before, `the field moved at ${width} px`);
    await Js((text) => { document.getElementById('message').textContent = text; }, longest);
    assert.equal(await top(), before, `the longest message moved the field at ${width} px`);
  }
  const said = await Js(() => window.said);
  assert.deepEqual(said.filter((s) => s !== longest), [refusal, refusal, refusal, refusal]);
});

// --- files ---------------------------------------------------------------

test('a file opened or dropped is what the commands take, and the result saves as a file', async (t) => {
  const key = 'Datei';
  await t.test('a CR LF .txt opened, encoded and saved', async () => {
    const text = 'Brief aus der Datei,\r\nmit Umlauten äöü und 5 €.\r\n';
    await NewPage();
    await SetKey(key);
    await SetClipboard('nicht dieser Text');
    await OpenFile(TempFile('brief.txt', Buffer.from(text, 'utf8')));
    assert.equal(await Field(), text.replace(/\r\n/g, '\n'));
    assert.equal(await Js(() => document.getElementById('lines').textContent), 'Zeilenenden: CR LF (Windows)');
    await Press('encode');
    const expected = Cli('encode', text, key);
    assert.equal(await Clipboard(), expected.out);
    await page.click('#save');
    assert.deepEqual(await Downloaded('brief-verschlüsselt.txt'), expected.bytes);
  });
  await t.test('an .eml dropped on the page and decoded', async () => {
    const text = 'Die Antwort steht im Anhang.\r\nGruß\r\n';
    const block = Cli('encode', text, key).out;
    const mail = 'From: anna@example.org\r\nSubject: Nachricht\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n' +
      'Hallo,\r\n\r\n' + block + '\r\nViele Grüße\r\n';
    const expected = Cli('decode', mail, key);
    assert.equal(expected.out, text);
    await NewPage();
    await SetKey(key);
    await Js((content) => {
      const transfer = new DataTransfer();
      transfer.items.add(new File([content], 'nachricht.eml', { type: 'message/rfc822' }));
      const target = document.querySelector('h1');
      for (const type of ['dragenter', 'dragover', 'drop'])
        target.dispatchEvent(new DragEvent(type, { dataTransfer: transfer, bubbles: true, cancelable: true }));
    }, mail);
    await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('Geöffnet'));
    assert.equal(await Message(), 'Geöffnet: »nachricht.eml«.');
    await Press('decode');
    assert.equal(await Refused(), false, await Message());
    assert.equal(await Clipboard(), text);
    await page.click('#save');
    assert.deepEqual(await Downloaded('nachricht-entschlüsselt.txt'), expected.bytes);
  });
  await t.test('a file that is no UTF-8 is held as bytes and refused as the CLI refuses it', async () => {
    const bytes = Buffer.from('Gr\xfc\xdfe aus K\xf6ln\r\n', 'latin1');
    const { refusal } = Cli('encode', bytes, key);
    assert.ok(refusal);
    await NewPage();
    await SetKey(key);
    await OpenFile(TempFile('alt.txt', bytes));
    assert.equal(await Js(() => document.getElementById('held-label').textContent),
      `Datei »alt.txt«: ${bytes.length} Bytes, kein Text in UTF-8.`);
    assert.equal(await Press('encode'), refusal);
    assert.equal(await Refused(), true);
    assert.equal(await Js(() => document.getElementById('held').hidden), false);
  });
});

test('a held result shows its size, and copies, saves and drops', async () => {
  const text = LargeText(MIB);
  const key = 'gehalten';
  const expected = Cli('encode', text, key);
  await NewPage();
  await SetKey(key);
  await SetClipboard(text);
  await Press('encode');
  assert.deepEqual(await Js(() => [document.getElementById('held').hidden, document.getElementById('text').hidden]),
    [false, true]);
  assert.equal(await Js(() => document.getElementById('held-label').textContent),
    `Ergebnis: ${expected.out.length.toLocaleString('de-DE')} Zeichen (${Mib(expected.bytes.length)}), zu groß zum Anzeigen.`);
  assert.deepEqual(await Js(() => [...document.querySelectorAll('#held button')].map((b) => b.textContent)),
    ['Kopieren', 'Speichern', 'Verwerfen']);
  assert.match(await Js(() => document.getElementById('hint').textContent), /arbeiten auf diesem Text/);
  await SetClipboard('');
  await page.click('#held-copy');
  await page.waitForFunction(() => document.getElementById('message').textContent === 'Kopiert.');
  assert.equal(sha256(await Clipboard()), sha256(expected.out));
  await page.click('#held-save');
  assert.ok((await Downloaded('orvane-verschlüsselt.txt')).equals(expected.bytes));
  // Dropped: the field is back, empty, and the next command reads the
  // clipboard again.
  await page.click('#held-drop');
  assert.deepEqual(await Js(() => [document.getElementById('held').hidden, document.getElementById('text').hidden]),
    [true, false]);
  assert.equal(await Focused(), 'text');
  await SetClipboard('Danach kopiert');
  await Press('encode');
  assert.equal(await Clipboard(), Cli('encode', 'Danach kopiert', key).out);
});

test('a paste too large to show is held as it came, CR LF and all', async () => {
  const text = LargeText(MIB);
  const key = 'eingefügt';
  await NewPage();
  await SetKey(key);
  await SetClipboard(text);
  await PasteWithKeys('#text');
  await page.waitForFunction(() => !document.getElementById('held').hidden);
  assert.equal(await Js(() => document.getElementById('held-label').textContent),
    `Eingefügter Text: ${text.length.toLocaleString('de-DE')} Zeichen, zu groß zum Anzeigen.`);
  assert.equal(await Field(), '');
  await SetClipboard('nicht dieser Text');
  await Press('encode');
  assert.equal(await Refused(), false, await Message());
  assert.equal(sha256(await Clipboard()), sha256(Cli('encode', text, key).out));
});

// --- phone and desktop, light and dark ---------------------------------------

test('phone and desktop screens in light and dark mode', async (t) => {
  fs.mkdirSync(SHOTS, { recursive: true });
  const screens = [['phone', { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }],
    ['desktop', { width: 1280, height: 800, deviceScaleFactor: 1 }]];
  for (const scheme of ['light', 'dark']) {
    // Firefox takes the colour scheme from a preference: a browser of its own.
    const own = FIREFOX ? await Launch(scheme) : null;
    for (const [name, viewport] of screens) {
      await t.test(`${name} ${scheme}`, async () => {
        const shot = own ? await own.newPage() : await NewPage('about:blank');
        await shot.setViewport(viewport);
        if (!own) await shot.emulateMediaFeatures([{ name: 'prefers-color-scheme', value: scheme }]);
        await shot.goto(PAGE);
        assert.equal(await shot.evaluate(() => innerWidth), viewport.width);
        if (name === 'phone' && !FIREFOX) assert.equal(await shot.evaluate(() => matchMedia('(pointer: coarse)').matches), true);
        await shot.type('#key', 'Schlüssel');
        // A refusal's long message and a long line wrap; they do not widen
        // the page.
        await shot.evaluate(() => navigator.clipboard.writeText('Preis: 5 ₽'));
        await shot.click('#encode');
        await shot.waitForFunction(() => document.getElementById('message').textContent !== '');
        await shot.evaluate(() => {
          const field = document.getElementById('text');
          field.value = 'Eine lange Zeile ohne Umbruch: ' + 'x'.repeat(300) + '\nund noch eine.';
          field.dispatchEvent(new Event('input'));
        });
        const background = await shot.evaluate(() => getComputedStyle(document.body).backgroundColor);
        assert.equal(background === 'rgb(22, 24, 27)', scheme === 'dark', background);
        assert.ok(await shot.evaluate(() => document.documentElement.scrollWidth) <= viewport.width);
        assert.deepEqual(await shot.evaluate((w) => [...document.querySelectorAll('main *')]
          .filter((e) => e.getBoundingClientRect().right > w + 0.5).map((e) => e.id || e.tagName), viewport.width), []);
        // The picture: a short letter, encoded.
        await shot.evaluate(() => {
          const field = document.getElementById('text');
          field.value = 'Hallo Anna,\n\nbis morgen um 8 im Büro.\nGruß, Bernd\n';
          field.dispatchEvent(new Event('input'));
          document.getElementById('message').textContent = '';
        });
        await shot.click('#encode');
        await shot.waitForFunction(() => document.getElementById('message').textContent.startsWith('Fertig'));
        await shot.screenshot({ path: path.join(SHOTS, `${KIND}-${name}-${scheme}.png`) });
        if (own) await shot.close();
      });
    }
    if (own) await own.close();
  }
});

// --- large texts in the worker ---------------------------------------------

test('16 MiB Encode and Decode finish while the page answers input', async (t) => {
  const text = LargeText(16 * MIB);
  const key = 'sechzehn';
  const expected = Cli('encode', text, key).out;
  await NewPage('about:blank');
  await page.evaluateOnNewDocument(HOLD_WORKER_REPLIES);
  await page.goto(PAGE);
  assert.equal(await Js(() => window.orvaneGate.posted), 0);
  await SetKey(key);
  // The text is made in the page: cheaper than sending 16 MiB to it.
  await Js((line, length) => navigator.clipboard.writeText(line.repeat(Math.ceil(length / line.length)).slice(0, length)),
    'Zeile mit Umlauten äöü ß und 5 € \t Ende\r\n', text.length);
  let number = 0;
  for (const [command, result] of [['encode', expected], ['decode', text]]) {
    number++;
    await t.test(command, async () => {
      await Js(() => {
        window.probe = { ticks: 0, gap: 0, last: performance.now() };
        window.probe.timer = setInterval(() => {
          const now = performance.now();
          window.probe.gap = Math.max(window.probe.gap, now - window.probe.last);
          window.probe.last = now;
          window.probe.ticks++;
        }, 20);
        window.orvaneGate.hold = true;
        document.getElementById('message').textContent = '';
      });
      // Decode reads the clipboard, where Encode put it: the held result
      // is dropped first, as a user would.
      if (command === 'decode') await page.click('#held-drop');
      await page.click('#' + command);
      // Until the worker's reply is let through, the command runs.
      assert.equal(await Js(() => document.body.hasAttribute('aria-busy')), true, 'the command ended at once');
      // Meanwhile the page takes typing in another field,
      await page.type('#key', 'x');
      assert.equal(await Js(() => document.getElementById('key').value), key + 'x');
      await page.keyboard.press('Backspace');
      // and its timers tick while the worker works.
      await page.waitForFunction((n) => window.orvaneGate.replies >= n && window.probe.ticks > 10, { polling: 20 }, number);
      assert.equal(await Js(() => document.body.hasAttribute('aria-busy')), true,
        'the command ended before the worker\'s answer reached the page');
      assert.deepEqual(await Js(() => [window.orvaneGate.posted, window.orvaneGate.replies]), [number, number]);
      await Js(() => window.orvaneGate.release());
      await WaitDone();
      const probe = await Js(() => { clearInterval(window.probe.timer); return window.probe; });
      assert.equal(await Refused(), false, await Message());
      const digest = await Js(() => navigator.clipboard.readText()
        .then((t) => crypto.subtle.digest('SHA-256', new TextEncoder().encode(t)))
        .then((d) => [...new Uint8Array(d)].map((b) => b.toString(16).padStart(2, '0')).join('')));
      assert.equal(digest, sha256(result));
      assert.ok(probe.ticks > 10);
      assert.ok(probe.gap < 5000, JSON.stringify(probe));
    });
  }
});

test('a command that takes long shows the wait and Abbrechen, which ends it and changes nothing', async () => {
  await NewPage('about:blank');
  await page.evaluateOnNewDocument(HOLD_WORKER_REPLIES);
  await page.goto(PAGE);
  await SetKey('warten');
  await SetClipboard('Ein Text');
  await SetField('Im Feld');
  await Js(() => { window.orvaneGate.hold = true; });
  await page.click('#encode');
  await page.waitForFunction(() => !document.getElementById('progress').hidden);
  assert.equal(await Js(() => document.getElementById('progress').textContent), 'Bitte warten … Abbrechen');
  assert.equal(await Message(), '');
  await page.click('#cancel');
  await page.waitForFunction(() => document.getElementById('message').textContent !== '');
  assert.equal(await Message(), 'Abgebrochen: Nichts wurde geändert.');
  assert.equal(await Js(() => document.getElementById('progress').hidden), true);
  assert.equal(await Field(), 'Im Feld');
  assert.equal(await Clipboard(), 'Ein Text');
  // The held reply of the ended command reaches no one; a fresh worker
  // takes the next.
  await Js(() => window.orvaneGate.release());
  await Press('encode');
  assert.equal(await Refused(), false, await Message());
  assert.equal(await Clipboard(), Cli('encode', 'Im Feld', 'warten').out);
  assert.equal(await Js(() => window.orvaneGate.posted), 2);
});

// --- installed: served, offline, shared into ---------------------------------

// Serves the page's folder on 127.0.0.1, on a port that the system picks.
function Serve(folder) {
  const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.webmanifest': 'application/manifest+json',
    '.svg': 'image/svg+xml', '.png': 'image/png' };
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname).replace(/^\/+/, '') || 'orvane.html';
    const file = path.join(folder, path.basename(name));
    if (request.method !== 'GET' || !fs.existsSync(file)) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, { 'Content-Type': types[path.extname(file)] || 'application/octet-stream' });
    response.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

test('served over http: installable, works offline, and takes a shared text into Decode', async () => {
  const server = await Serve(path.dirname(path.resolve(PAGE_FILE)));
  const origin = `http://127.0.0.1:${server.address().port}`;
  let stopped = false;
  try {
    await Grant(origin);
    await NewPage(origin + '/orvane.html');
    // The manifest, with its icon and the share target into Decode.
    // (Read here: the page itself may fetch nothing.)
    const manifestUrl = await Js(() => document.querySelector('link[rel=manifest]').href);
    const manifest = await (await fetch(manifestUrl)).json();
    assert.equal(manifest.name, 'Orvane');
    assert.equal(manifest.display, 'standalone');
    assert.ok(manifest.icons.some((i) => i.sizes === '256x256' && i.type === 'image/png'));
    assert.deepEqual([manifest.share_target.method, manifest.share_target.params.text], ['POST', 'text']);
    const icon = await fetch(new URL(manifest.icons[0].src, manifestUrl));
    assert.deepEqual([icon.ok, icon.headers.get('content-type')], [true, 'image/png']);
    // The service worker has kept the page's files once it is installed;
    // active, it takes the page over (it claims its clients).
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null, { timeout: 60000 });
    if (!FIREFOX) {
      // Chromium's own verdict on whether the page can be installed.
      const session = await page.createCDPSession();
      const { installabilityErrors } = await session.send('Page.getInstallabilityErrors');
      assert.deepEqual(installabilityErrors, []);
    }

    // The server gone: the page loads again, and works.
    await new Promise((resolve) => server.close(resolve));
    server.closeAllConnections && server.closeAllConnections();
    stopped = true;
    await page.goto(origin + '/orvane.html');
    await SetKey('offline');
    await SetField('Ohne Netz');
    await Press('encode');
    assert.equal(await Refused(), false, await Message());
    assert.equal(await Field(), Cli('encode', 'Ohne Netz', 'offline').out.replace(/\r\n/g, '\n'));

    // A text shared with the installed page, as Android's share sheet
    // posts it (from outside the page, whose policy allows it no form):
    // into the field, the address clean, Enter on to Decode.
    const mail = 'Weitergeleitet:\r\n' + Cli('encode', 'Geteiltes Geheimnis', 'teilen').out;
    await page.goto('about:blank');
    await Js((text, action) => {
      const form = document.createElement('form');
      form.method = 'POST';
      form.enctype = 'multipart/form-data';
      form.action = action;
      const input = document.createElement('textarea');
      input.name = 'text';
      input.value = text;
      form.append(input);
      document.body.append(form);
      form.submit();
    }, mail, origin + '/orvane-share');
    await page.waitForFunction(() => document.getElementById('message').textContent.startsWith('Geteilt'));
    assert.equal(await Js(() => location.search), '');
    assert.equal(await Field(), mail.replace(/\r\n/g, '\n'));
    assert.equal(await Focused(), 'key');
    await page.keyboard.type('teilen');
    await page.keyboard.press('Enter');
    assert.equal(await Focused(), 'decode');
    await page.keyboard.press('Enter');
    await WaitDone();
    assert.equal(await Clipboard(), 'Geteiltes Geheimnis');
  } finally {
    if (!stopped) server.close();
  }
});
