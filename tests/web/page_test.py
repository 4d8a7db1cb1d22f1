#!/usr/bin/python3
"""orvane.html in a real browser (headless Chromium through chromedriver),
against orvane-cli: the same bytes, the same refusals, no network, keyboard
only, a phone-sized screen in dark mode, and large texts in the worker.

    page_test.py PAGE ORVANE-CLI SCREENSHOT-DIR
"""
import hashlib
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.keys import Keys

PAGE = pathlib.Path(sys.argv[1]).resolve()
CLI = sys.argv[2]
SHOTS = pathlib.Path(sys.argv[3])
del sys.argv[1:4]

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
CHROMEDRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"

MIB = 1 << 20
# Every character that Windows-1252 can show, as the text it is in UTF-8.
CP1252_PRINTABLE = "".join(
    bytes([b]).decode("cp1252") for b in list(range(0x20, 0x7F)) + list(range(0x80, 0x100))
    if b not in (0x81, 0x8D, 0x8F, 0x90, 0x9D))


def Cli(command, text, key):
    """orvane-cli's answer: (output bytes, None) or (None, its message)."""
    env = dict(os.environ, ORVANE_KEY=key)
    run = subprocess.run([CLI, command], input=text.encode("utf-8"), capture_output=True, env=env, check=False)
    if run.returncode == 0:
        return run.stdout.decode("utf-8"), None
    message = run.stderr.decode("utf-8").splitlines()[0]
    # The CLI names itself and, for a key, where the key came from.
    for prefix in ("orvane-cli: ", "ORVANE_KEY: "):
        if message.startswith(prefix):
            message = message[len(prefix):]
    return None, message


# Installed before the page's own script: while orvaneGate.hold is set, the
# worker's replies wait until the test lets them through. A command then
# lasts until the test has tried the page, on a machine of any speed: here
# the worker takes a tenth of a second for 16 MiB, and the whole press less
# than the driver needs to click and look once.
HOLD_WORKER_REPLIES = """
(() => {
  const gate = window.orvaneGate = { hold: false, posted: 0, replies: 0, postedAt: 0, repliedAt: 0, held: [] };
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
        gate.repliedAt = performance.now();
        if (gate.hold) gate.held.push([deliver, event]); else deliver(event);
      };
      Object.defineProperty(this, 'onmessage', { get: () => handler, set: (h) => { handler = h; } });
    }
    postMessage(...args) {
      gate.posted++;
      gate.postedAt = performance.now();
      return super.postMessage(...args);
    }
  };
})();
"""


def LargeText(size):
    """A text of about size bytes of UTF-8, with umlauts and CR LF line ends."""
    line = "Zeile mit Umlauten äöü ß und 5 € \t Ende\r\n"
    return (line * (size // len(line.encode("utf-8")) + 1))[: size // 2 * 2]


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="orvane-web-test-")
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                         "--disable-background-networking", "--disable-component-update", "--disable-sync",
                         "--disable-dev-shm-usage", "--window-size=1000,900", "--user-data-dir=" + self.profile):
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"performance": "ALL", "browser": "ALL"})
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.set_script_timeout(300)
        # The clipboard as a user who said yes to the browser's question.
        self.driver.execute_cdp_cmd("Browser.grantPermissions",
                                    {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})

    def quit(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.browser = Browser()
        cls.d = cls.browser.driver
        cls.d.get(PAGE.as_uri())

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()

    def setUp(self):
        self.d.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        self.d.execute_cdp_cmd("Emulation.setEmulatedMedia", {"features": []})
        self.d.get(PAGE.as_uri())

    # --- helpers -----------------------------------------------------------

    def Js(self, script, *args):
        return self.d.execute_script(script, *args)

    def SetClipboard(self, text):
        error = self.d.execute_async_script(
            "const done = arguments[1];"
            "navigator.clipboard.writeText(arguments[0]).then(() => done(null), e => done(String(e)));", text)
        self.assertIsNone(error)

    def Clipboard(self):
        return self.d.execute_async_script(
            "const done = arguments[0]; navigator.clipboard.readText().then(done, e => done('ERROR ' + e));")

    def SetKey(self, key):
        field = self.d.find_element("id", "key")
        field.clear()
        if key:
            field.send_keys(key)
        self.assertEqual(self.Js("return document.getElementById('key').value"), key)

    def Field(self):
        return self.Js("return document.getElementById('text').value")

    def SetField(self, text):
        self.Js("document.getElementById('text').value = arguments[0]", text)

    def Message(self):
        return self.Js("return document.getElementById('message').textContent")

    def Press(self, button, timeout=120):
        """Clicks Encode or Decode and waits until the command is over."""
        self.Js("document.getElementById('message').textContent = ''")
        self.d.find_element("id", button).click()
        self.WaitDone(timeout)
        return self.Message()

    def WaitDone(self, timeout=120):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            message = self.Message()
            if message and message != "Bitte warten …" and not self.Js(
                    "return document.body.hasAttribute('aria-busy')"):
                return
            time.sleep(0.02)
        self.fail("the command did not finish")

    def Refused(self):
        return "refused" in self.Js("return document.getElementById('message').className")

    # --- Encode and Decode against orvane-cli ------------------------------

    CASES = [
        ("umlauts and euro", "Grüße aus Köln – das kostet 5 €.", "Geheim"),
        ("CR LF", "erste Zeile\r\nzweite Zeile\r\n", "schluessel"),
        ("tabs", "a\tb\t\tc\n\tEinzug", "k"),
        ("empty line at the end", "Text\n\n", "Schlüssel"),
        ("every printable Windows-1252 character", CP1252_PRINTABLE, "alle Zeichen"),
        ("umlaut key", "Ein Text für einen Schlüssel mit Umlauten.", "Äöüß€"),
        ("1 MiB", LargeText(MIB), "groß"),
    ]

    def test_encode_matches_cli_and_decodes_back_through_the_clipboard(self):
        for name, text, key in self.CASES:
            with self.subTest(name):
                expected, refusal = Cli("encode", text, key)
                self.assertIsNone(refusal)
                self.setUp()
                self.SetKey(key)
                self.SetClipboard(text)
                self.assertFalse(self.Refused(), self.Press("encode"))
                encoded = self.Clipboard()
                self.assertEqual(encoded, expected)
                if len(expected) <= 256 * 1024:
                    self.assertEqual(self.Field(), expected.replace("\r\n", "\n"))
                else:
                    # Too large for a text area to lay out quickly: held, not shown.
                    self.assertEqual(self.Field(), "")
                    self.assertIn("zu groß zum Anzeigen",
                                  self.Js("return document.getElementById('text').placeholder"))

                self.SetField("")
                self.assertFalse(self.Refused(), self.Press("decode"))
                self.assertEqual(self.Clipboard(), text)

    def test_encode_and_decode_in_the_field_and_copy_keeps_line_ends(self):
        # A text area holds LF only: CR LF become LF in it.
        text = "Über den Feldweg\nnach 5 € Hause\n"
        expected, _ = Cli("encode", text, "Feld")
        self.assertIn("\r\n", expected)
        self.SetKey("Feld")
        # The clipboard path needs the field empty; with text in it, the
        # field is what the commands work on.
        self.SetClipboard("nicht dieser Text")
        self.SetField(text.replace("\n", "\r\n"))
        self.Press("encode")
        self.assertFalse(self.Refused())
        # The field shows LF (a text area has no CR), the result itself kept
        # its CR LF, which "Kopieren" hands on.
        self.assertEqual(self.Field(), expected.replace("\r\n", "\n"))
        self.SetClipboard("")
        self.d.find_element("id", "copy").click()
        time.sleep(0.2)
        self.assertEqual(self.Clipboard(), expected)
        self.Press("decode")
        self.assertFalse(self.Refused())
        self.assertEqual(self.Clipboard(), text)

    def test_decodes_a_block_from_the_cli_inside_a_quoted_wrapped_mail(self):
        text = "Die Zahlen für morgen: 1.234,56 € und der Rest, den wir besprochen haben. " * 4
        key = "Postfach"
        block, _ = Cli("encode", text, key)
        lines = block.split("\r\n") if "\r\n" in block else block.split("\n")
        # A mail program quoted the block and wrapped its lines at 40 columns.
        wrapped = []
        for line in lines:
            if not line:
                continue
            while len(line) > 38:
                wrapped.append("> " + line[:38])
                line = line[38:]
            wrapped.append("> " + line)
        mail = ("Hallo Anna,\r\n\r\nhier die Nachricht:\r\n\r\nAm Montag schrieb Bernd:\r\n"
                + "\r\n".join(wrapped) + "\r\n>\r\n> Gruß, Bernd\r\n\r\nViele Grüße\r\n")
        expected, refusal = Cli("decode", mail, key)
        self.assertIsNone(refusal, "orvane-cli cannot decode the mail")
        self.assertEqual(expected, text)
        for via in ("clipboard", "field"):
            with self.subTest(via):
                self.setUp()
                self.SetKey(key)
                if via == "clipboard":
                    self.SetClipboard(mail)
                else:
                    self.SetField(mail)
                self.assertFalse(self.Refused(), self.Press("decode"))
                self.assertEqual(self.Clipboard(), text)
                self.assertEqual(self.Field(), text)

    def test_refusals_have_the_cli_message_and_change_nothing(self):
        block, _ = Cli("encode", "Ein Text, der nur mit dem richtigen Schlüssel lesbar wird.", "richtig")
        lines = block.splitlines(keepends=True)
        cut = "".join(lines[:-1]) + lines[-1][: len(lines[-1]) // 2]
        cases = [
            ("empty key", "encode", "Text", ""),
            ("character outside Windows-1252", "encode", "Preis: 5 ₽ oder 3 ☃", "k"),
            ("text with no block", "decode", "Nur ein gewöhnlicher Brief ohne Block.\r\n", "k"),
            ("wrong key", "decode", block, "falsch"),
            ("cut block", "decode", cut, "richtig"),
        ]
        for name, command, text, key in cases:
            _, expected = Cli(command, text, key)
            self.assertIsNotNone(expected, name)
            for via in ("clipboard", "field"):
                with self.subTest(name=name, via=via):
                    self.setUp()
                    self.SetKey(key)
                    self.SetClipboard(text if via == "clipboard" else "unberührt")
                    field_before = "" if via == "clipboard" else text
                    self.SetField(field_before)
                    field_shown = self.Field()
                    self.assertEqual(self.Press(command), expected)
                    self.assertTrue(self.Refused())
                    self.assertEqual(self.Field(), field_shown)
                    self.assertEqual(self.Clipboard(), text if via == "clipboard" else "unberührt")

    # --- no network, and the policy ----------------------------------------

    def test_no_network_request_and_the_policy_forbids_one(self):
        self.d.get_log("performance")  # drop what came before
        self.d.get(PAGE.as_uri())
        self.SetKey("Netz")
        self.SetField("Ein Text")
        self.Press("encode")
        self.Press("decode")
        # The page's own attempt to reach the network is stopped by its policy.
        outcome = self.d.execute_async_script("""
            const done = arguments[0];
            const violations = [];
            document.addEventListener('securitypolicyviolation', e => violations.push(e.violatedDirective));
            fetch('http://127.0.0.1:9/probe').then(() => done('fetched'), () =>
                setTimeout(() => done(violations.join(' ')), 100));""")
        self.assertIn("connect-src", outcome)
        urls = []
        import json
        for entry in self.d.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        self.assertTrue(urls, "the network log is empty: not recorded")
        others = [u for u in urls if not (u == PAGE.as_uri() or u.startswith(("blob:", "data:")))
                  and u != "http://127.0.0.1:9/probe"]
        self.assertEqual(others, [])
        policy = self.Js("return document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content")
        directives = dict((d.split()[0], d.split()[1:]) for d in policy.split(";") if d.strip())
        self.assertEqual(directives["default-src"], ["'none'"])
        self.assertNotIn("connect-src", directives)
        for directive in ("script-src", "style-src"):
            self.assertTrue(all(s.startswith("'sha256-") or s == "'wasm-unsafe-eval'" for s in directives[directive]),
                            directives[directive])
        self.assertEqual(directives["worker-src"], ["blob:"])
        # One file, small enough to mail: everything inline.
        self.assertLess(PAGE.stat().st_size, 300 * 1024)
        # Nothing stored.
        self.assertEqual(self.Js("return [document.cookie, localStorage.length, sessionStorage.length]"), ["", 0, 0])

    def test_clipboard_refused_by_the_browser_leaves_the_field_to_work_on(self):
        self.d.execute_cdp_cmd("Browser.setPermission", {"permission": {"name": "clipboard-read"},
                                                         "setting": "denied"})
        try:
            self.SetKey("Feld")
            self.assertEqual(self.Press("encode"),
                             "Die Zwischenablage lässt sich nicht lesen. Bitte den Text in das Feld einfügen.")
            self.assertTrue(self.Refused())
            self.assertEqual(self.Field(), "")
            expected, _ = Cli("encode", "Aus dem Feld", "Feld")
            self.SetField("Aus dem Feld")
            self.Press("encode")
            self.assertFalse(self.Refused(), self.Message())
            self.assertEqual(self.Field(), expected.replace("\r\n", "\n"))
        finally:
            self.d.execute_cdp_cmd("Browser.grantPermissions",
                                   {"permissions": ["clipboardReadWrite", "clipboardSanitizedWrite"]})

    # --- keyboard only -----------------------------------------------------

    def test_keyboard_tab_order_and_enter_and_space_press_the_buttons(self):
        text = "Nur mit der Tastatur"
        key = "Tasten"
        expected, _ = Cli("encode", text, key)
        self.SetField(text)
        self.Js("document.activeElement.blur()")
        keys = ActionChains(self.d)
        order = []
        for _ in range(3):
            keys.send_keys(Keys.TAB).perform()
            order.append(self.Js("return document.activeElement.id"))
        self.assertEqual(order, ["key", "encode", "decode"])
        # The screen reader names of each control.
        self.assertEqual(self.Js("return document.getElementById('key').labels[0].textContent"), "Schlüssel:")
        self.assertEqual(self.Js("return document.getElementById('key').type"), "password")
        self.assertEqual(self.Js("return document.getElementById('text').labels[0].textContent"), "Text:")

        self.d.find_element("id", "key").send_keys(key)
        ActionChains(self.d).send_keys(Keys.TAB).send_keys(Keys.ENTER).perform()
        self.WaitDone()
        self.assertEqual(self.Clipboard(), expected)
        self.assertEqual(self.Js("return document.activeElement.id"), "encode")
        self.Js("document.getElementById('message').textContent = ''")
        ActionChains(self.d).send_keys(Keys.TAB).send_keys(Keys.SPACE).perform()
        self.WaitDone()
        self.assertEqual(self.Js("return document.activeElement.id"), "decode")
        self.assertEqual(self.Clipboard(), text)
        self.assertEqual(self.Field(), text)

    # --- a phone in dark mode ----------------------------------------------

    def test_phone_sized_touch_screen_in_light_and_dark_mode(self):
        SHOTS.mkdir(parents=True, exist_ok=True)
        for scheme in ("light", "dark"):
            with self.subTest(scheme):
                self.d.get(PAGE.as_uri())
                self.d.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                       {"width": 360, "height": 740, "deviceScaleFactor": 2, "mobile": True})
                self.d.execute_cdp_cmd("Emulation.setTouchEmulationEnabled", {"enabled": True, "maxTouchPoints": 5})
                self.d.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                       {"features": [{"name": "prefers-color-scheme", "value": scheme}]})
                self.d.get(PAGE.as_uri())
                self.assertTrue(self.Js("return matchMedia('(pointer: coarse)').matches"))
                self.assertEqual(self.Js("return innerWidth"), 360)
                self.SetKey("Schlüssel")
                # A refusal's long message and a long line must wrap, not widen the page.
                self.SetClipboard("Preis: 5 ₽")
                self.Press("encode")
                self.SetField("Eine lange Zeile ohne Umbruch: " + "x" * 300 + "\nund noch eine.")
                background = self.Js("return getComputedStyle(document.body).backgroundColor")
                self.assertEqual(background == "rgb(22, 24, 27)", scheme == "dark", background)
                self.assertLessEqual(self.Js("return document.documentElement.scrollWidth"), 360)
                widths = self.Js("return [...document.querySelectorAll('main *')]"
                                 ".map(e => e.getBoundingClientRect().right).filter(r => r > 360.5)")
                self.assertEqual(widths, [])
                self.d.save_screenshot(str(SHOTS / f"phone-{scheme}.png"))

    # --- large texts in the worker -----------------------------------------

    def test_16_mib_encode_and_decode_finish_while_the_page_answers_input(self):
        size = 16 * MIB
        text = LargeText(size)
        key = "sechzehn"
        expected, _ = Cli("encode", text, key)
        # The page anew, with its worker's replies held on request.
        hook = self.d.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": HOLD_WORKER_REPLIES})
        self.addCleanup(self.d.execute_cdp_cmd, "Page.removeScriptToEvaluateOnNewDocument",
                        {"identifier": hook["identifier"]})
        self.d.get(PAGE.as_uri())
        self.assertEqual(self.Js("return window.orvaneGate.posted"), 0)
        self.SetKey(key)
        # The text is made in the page: cheaper than sending 16 MiB over the
        # driver's connection.
        self.Js("""
            const line = arguments[0];
            const text = line.repeat(Math.ceil(arguments[1] / line.length)).slice(0, arguments[1]);
            window.probeText = text;
            return navigator.clipboard.writeText(text);""", "Zeile mit Umlauten äöü ß und 5 € \t Ende\r\n", len(text))
        self.assertEqual(self.Js("return window.probeText.length"), len(text))
        for number, (command, result) in enumerate((("encode", expected), ("decode", text)), start=1):
            with self.subTest(command):
                self.Js("""
                    window.probe = { ticks: 0, gap: 0, last: performance.now() };
                    window.probe.timer = setInterval(() => {
                      const now = performance.now();
                      window.probe.gap = Math.max(window.probe.gap, now - window.probe.last);
                      window.probe.last = now;
                      window.probe.ticks++;
                    }, 20);
                    window.orvaneGate.hold = true;
                    document.getElementById('message').textContent = '';""")
                if command == "decode":
                    # Emptied as a user would: the held result is dropped and
                    # Decode reads the clipboard, where Encode put it.
                    self.Js("const f = document.getElementById('text');"
                            "f.value = ''; f.dispatchEvent(new Event('input'));")
                started = time.monotonic()
                self.d.find_element("id", command).click()
                # Until the worker's reply is let through, the command runs:
                # a page that ended it without the worker is caught here.
                self.assertTrue(self.Js("return document.body.hasAttribute('aria-busy')"),
                                "the command ended at once")
                # While the command runs, the page takes typing in another
                # field,
                self.d.find_element("id", "key").send_keys("x")
                self.assertEqual(self.Js("return document.getElementById('key').value"), key + "x")
                self.d.find_element("id", "key").send_keys(Keys.BACKSPACE)
                # and its timers tick while the worker works: once the
                # worker has answered, and ten ticks have come, the command
                # is still on, waiting for that answer.
                still_busy = self.d.execute_async_script("""
                    const replies = arguments[0], done = arguments[1];
                    const look = () => window.orvaneGate.replies >= replies && window.probe.ticks > 10
                      ? done(document.body.hasAttribute('aria-busy')) : setTimeout(look, 20);
                    look();""", number)
                self.assertTrue(still_busy, "the command ended before the worker's answer reached the page")
                self.assertEqual(self.Js("return [window.orvaneGate.posted, window.orvaneGate.replies]"),
                                 [number, number], "the text went to the worker once, and came back once")
                self.Js("window.orvaneGate.release()")
                self.WaitDone(300)
                gate = self.Js("return {posted: window.orvaneGate.postedAt, replied: window.orvaneGate.repliedAt}")
                print(f"\n16 MiB {command} in the page: {time.monotonic() - started:.1f} s, the worker's part "
                      f"{(gate['replied'] - gate['posted']) / 1000:.2f} s", file=sys.stderr)
                probe = self.Js("clearInterval(window.probe.timer); return window.probe")
                self.assertFalse(self.Refused(), self.Message())
                digest = self.d.execute_async_script("""
                    const done = arguments[0];
                    navigator.clipboard.readText().then(t => crypto.subtle.digest('SHA-256', new TextEncoder().encode(t)))
                      .then(d => done([...new Uint8Array(d)].map(b => b.toString(16).padStart(2, '0')).join('')));""")
                self.assertEqual(digest, hashlib.sha256(result.encode("utf-8")).hexdigest())
                # The page's thread was never held for long (laying out the
                # result in the text area took 18 s): the timer kept ticking.
                self.assertGreater(probe["ticks"], 10)
                self.assertLess(probe["gap"], 5000, probe)


if __name__ == "__main__":
    unittest.main(verbosity=2)
