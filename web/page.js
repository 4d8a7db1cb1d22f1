// The page: the dialog's face on top of the worker. Everything that touches
// the text's bytes runs in the worker's WebAssembly module; here is only
// where the text comes from and where the result goes.
'use strict';
(() => {
  const keyField = document.getElementById('key');
  const field = document.getElementById('text');
  const message = document.getElementById('message');
  const hint = document.getElementById('hint');

  // The clipboard API exists only in secure contexts (file:// and https://
  // are); reading still asks the user, and may be refused.
  const clipboard = window.isSecureContext && navigator.clipboard ? navigator.clipboard : null;
  const canRead = clipboard !== null && typeof clipboard.readText === 'function';
  const canWrite = clipboard !== null && typeof clipboard.writeText === 'function';
  hint.textContent = canRead
    ? 'Ist das Feld leer, lesen Encode und Decode die Zwischenablage. Das Ergebnis steht danach hier und, wo der Browser es erlaubt, in der Zwischenablage.'
    : 'Text hier einfügen. Das Ergebnis steht danach hier; »Kopieren« legt es in die Zwischenablage.';

  const worker = new Worker(URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' })));
  let pending = null;
  let nextId = 1;
  let busy = false;

  // The last result exactly as the module gave it. A text area turns CR LF
  // into LF; as long as the field still shows that result, the commands and
  // "Kopieren" take it from here, with its line ends as they were.
  let exact = null;
  let shown = null;

  function FieldText() {
    const value = field.value;
    return exact !== null && value === shown ? exact : value;
  }

  // A text area takes seconds to lay out a few megabytes, and the page
  // would not answer meanwhile: a larger result is held, not shown.
  const kShowLimit = 256 * 1024;

  function Show(result) {
    exact = result;
    if (result.length <= kShowLimit) {
      field.value = result;
      field.placeholder = '';
    } else {
      field.value = '';
      field.placeholder = 'Das Ergebnis (' + result.length.toLocaleString('de-DE') +
        ' Zeichen) ist zu groß zum Anzeigen. Encode und Decode arbeiten darauf weiter, »Kopieren« legt es in die Zwischenablage.';
    }
    shown = field.value;
    return result.length <= kShowLimit;
  }

  // Typing in the field makes its text the one to work on.
  field.addEventListener('input', () => {
    exact = null;
    shown = null;
    field.placeholder = '';
  });

  function Say(text, refused) {
    message.textContent = text;
    message.classList.toggle('refused', refused);
  }

  worker.onmessage = (event) => {
    if (pending !== null && event.data.id === pending.id) {
      const done = pending.resolve;
      pending = null;
      done(event.data);
    }
  };
  worker.onerror = () => {
    Say('Die Verschlüsselung lässt sich in diesem Browser nicht starten.', true);
  };

  // The text goes to the worker as UTF-8 in a buffer that is handed over,
  // not copied, and the result comes back so, in the same buffer: a string
  // of megabytes would be copied between the threads, which takes longer
  // than making the UTF-8. encodeInto a buffer with room for the worst case
  // is several times faster than encode for megabytes; where that room
  // cannot be had, encode. The buffer that came back, wiped, takes the next
  // text: the system hands out fresh memory slower than it is written.
  let spare = null;

  function Utf8(encoder, text) {
    let room;
    if (spare !== null && spare.byteLength >= text.length * 3) {
      room = new Uint8Array(spare);
    } else {
      try {
        room = new Uint8Array(text.length * 3);
      } catch (error) {
        return encoder.encode(text);
      }
    }
    spare = null;
    return room.subarray(0, encoder.encodeInto(text, room).written);
  }

  function Run(command, text, key) {
    const encoder = new TextEncoder();
    const textBytes = Utf8(encoder, text);
    const keyBytes = encoder.encode(key);
    return new Promise((resolve) => {
      pending = { id: nextId++, resolve };
      worker.postMessage({ id: pending.id, command, text: textBytes, key: keyBytes },
                         [textBytes.buffer, keyBytes.buffer]);
    }).then((reply) => {
      // ignoreBOM: a U+FEFF at the start is the text's own.
      const out = reply.utf16 ? new TextDecoder('utf-16le', { ignoreBOM: true }).decode(reply.result)
                              : new TextDecoder('utf-8').decode(reply.result);
      reply.result.fill(0);
      spare = reply.result.buffer;
      return { ok: reply.ok, text: out };
    });
  }

  async function Command(command) {
    if (busy) return;
    busy = true;
    const pressed = performance.now();
    document.body.setAttribute('aria-busy', 'true');
    Say('Bitte warten …', false);
    try {
      let text = FieldText();
      if (text === '' && canRead) {
        try {
          text = await clipboard.readText();
        } catch (error) {
          Say('Die Zwischenablage lässt sich nicht lesen. Bitte den Text in das Feld einfügen.', true);
          return;
        }
      }
      // User Timing marks, for the benchmark: the worker's part, and below
      // the whole press. They live only as long as the page.
      const sent = performance.now();
      const reply = await Run(command, text, keyField.value);
      performance.measure('orvane-worker', { start: sent });
      if (!reply.ok) {
        Say(reply.text, true);
        return;
      }
      const visible = Show(reply.text);
      let copied = false;
      if (canWrite) {
        try {
          await clipboard.writeText(reply.text);
          copied = true;
        } catch (error) {
          copied = false; // the press is too long ago, or the browser says no
        }
      }
      if (visible) {
        Say(copied ? 'Fertig: Das Ergebnis steht im Feld und in der Zwischenablage.'
                   : 'Fertig: Das Ergebnis steht im Feld.', false);
      } else {
        Say(copied ? 'Fertig: Das Ergebnis steht in der Zwischenablage; es ist zu groß zum Anzeigen.'
                   : 'Fertig: Das Ergebnis ist zu groß zum Anzeigen; »Kopieren« legt es in die Zwischenablage.', false);
      }
    } catch (error) {
      // The browser could not make room for the text or its result.
      Say('Nicht genug Speicher für diesen Text.', true);
    } finally {
      busy = false;
      performance.measure('orvane-press', { start: pressed });
      document.body.removeAttribute('aria-busy');
    }
  }

  document.getElementById('encode').addEventListener('click', () => Command('encode'));
  document.getElementById('decode').addEventListener('click', () => Command('decode'));

  document.getElementById('copy').addEventListener('click', async () => {
    const text = FieldText();
    if (canWrite) {
      try {
        await clipboard.writeText(text);
        Say('Kopiert.', false);
        return;
      } catch (error) {
        // falls back to the selection below
      }
    }
    field.focus();
    field.select();
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } catch (error) {
      copied = false;
    }
    Say(copied ? 'Kopiert.' : 'Kopieren geht hier nicht: Bitte den markierten Text selbst kopieren.', !copied);
  });

  // Nothing outlives the page: not the key, not the text.
  window.addEventListener('pagehide', () => {
    keyField.value = '';
    field.value = '';
    exact = null;
    shown = null;
    spare = null;
  });
})();
