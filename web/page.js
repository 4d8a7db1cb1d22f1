// The page: the dialog's face on top of the worker. Everything that touches
// the text's bytes runs in the worker's WebAssembly module; here is only
// where the text comes from and where the result goes.
'use strict';
(() => {
  const $ = (id) => document.getElementById(id);
  const keyField = $('key');
  const field = $('text');
  const message = $('message');
  const progress = $('progress');
  const hint = $('hint');
  const lines = $('lines');
  const heldBox = $('held');
  const heldLabel = $('held-label');
  const encodeButton = $('encode');
  const decodeButton = $('decode');

  // The dialog's words where the clipboard holds no text (nothing, or only a
  // picture), which it says rather than encrypt an empty text.
  const kNoText = 'Failed to retrieve data from the clipboard.';
  const kNoRead = 'Die Zwischenablage lässt sich nicht lesen. Bitte den Text in das Feld einfügen.';
  const kNoMemory = 'Nicht genug Speicher für diesen Text.';

  // The clipboard API exists only in secure contexts (file:// and https://
  // are); reading still asks the user, and may be refused.
  const clipboard = window.isSecureContext && navigator.clipboard ? navigator.clipboard : null;
  const canRead = clipboard !== null && typeof clipboard.readText === 'function';
  const canWrite = clipboard !== null && typeof clipboard.writeText === 'function';

  const workerSource = URL.createObjectURL(new Blob([WORKER_SOURCE], { type: 'text/javascript' }));
  let worker = null;
  let pending = null;
  let nextId = 1;
  let busy = false;

  // --- the text to work on ---------------------------------------------
  //
  // A text area holds LF only: it turns every CR LF and lone CR into LF.
  // The text to work on is kept here exactly, with its own line ends, and
  // the field shows it; an edit in the field is carried over into it at the
  // place where the field changed, and the line below the field says which
  // line ends it has.
  let exact = '';
  let shown = '';
  let pasted = null; // what the last paste or drop into the field held exactly
  let name = null; // the file that the text came from or is to be saved as

  // A text area takes seconds to lay out a few megabytes, and the page
  // would not answer meanwhile: a larger text is held, not shown, and the
  // line that stands for it says so.
  const kShowLimit = 256 * 1024;
  let held = null; // { text, bytes, name, what }

  const Shown = (text) => text.replace(/\r\n?/g, '\n');

  // Where shown[0, count) ends in the exact text.
  function ExactPrefix(count) {
    let j = 0;
    for (let i = 0; i < count; i++) j += exact.charCodeAt(j) === 13 && exact.charCodeAt(j + 1) === 10 ? 2 : 1;
    return j;
  }

  // Where the last count characters of shown start in the exact text.
  function ExactSuffix(count) {
    let j = exact.length;
    for (let i = 0; i < count; i++) j -= exact.charCodeAt(j - 1) === 10 && exact.charCodeAt(j - 2) === 13 ? 2 : 1;
    return j;
  }

  function LineEnds(text) {
    const crlf = (text.match(/\r\n/g) || []).length;
    const all = (text.match(/\r\n|\r|\n/g) || []).length;
    if (all === 0) return '';
    if (crlf === all) return 'Zeilenenden: CR LF (Windows)';
    if (crlf === 0 && !text.includes('\r')) return 'Zeilenenden: LF';
    return 'Zeilenenden: gemischt (CR LF, LF, CR)';
  }

  function SetText(text, fileName) {
    exact = text;
    field.value = Shown(text);
    shown = field.value;
    name = fileName;
    Update();
  }

  field.addEventListener('paste', (event) => {
    const text = event.clipboardData ? event.clipboardData.getData('text/plain') : '';
    if (text.length > kShowLimit) {
      event.preventDefault();
      Hold({ text, bytes: null, name: null, what: 'paste' });
      return;
    }
    pasted = { text, start: field.selectionStart, end: field.selectionEnd };
  });
  field.addEventListener('drop', (event) => {
    if (event.dataTransfer && event.dataTransfer.files.length === 0)
      pasted = { text: event.dataTransfer.getData('text/plain'), start: -1, end: -1 };
  });

  // The edit, as the part of the old text that the new one replaced: the
  // new text's part comes in with the line ends that the paste held, or,
  // typed, with those of the text around it.
  function OnEdit() {
    const now = field.value;
    // A paste lands in place of the selection it was made over.
    if (pasted !== null && pasted.start >= 0) {
      const { text, start, end } = pasted;
      pasted = null;
      if (now === shown.slice(0, start) + Shown(text) + shown.slice(end)) {
        exact = exact.slice(0, ExactPrefix(start)) + text + exact.slice(ExactSuffix(shown.length - end));
        shown = now;
        Update();
        return;
      }
    }
    const limit = Math.min(now.length, shown.length);
    let start = 0;
    while (start < limit && now.charCodeAt(start) === shown.charCodeAt(start)) start++;
    let tail = 0;
    while (tail < limit - start && now.charCodeAt(now.length - 1 - tail) === shown.charCodeAt(shown.length - 1 - tail))
      tail++;
    let inserted = now.slice(start, now.length - tail);
    if (pasted !== null && Shown(pasted.text) === inserted) {
      inserted = pasted.text;
    } else if (inserted.includes('\n') && /\r\n/.test(exact) && !/(^|[^\r])\n/.test(exact)) {
      inserted = inserted.replace(/\n/g, '\r\n');
    }
    pasted = null;
    exact = exact.slice(0, ExactPrefix(start)) + inserted + exact.slice(ExactSuffix(tail));
    shown = now;
    if (exact === '') name = null;
    Update();
  }
  field.addEventListener('input', OnEdit);

  // Copying from the field hands on the exact text of the selection.
  function Selected() {
    const start = field.selectionStart;
    const end = field.selectionEnd;
    return { start, end, text: exact.slice(ExactPrefix(start), ExactSuffix(shown.length - end)) };
  }
  field.addEventListener('copy', (event) => {
    if (!event.clipboardData || field.value !== shown) return;
    event.clipboardData.setData('text/plain', Selected().text);
    event.preventDefault();
  });
  field.addEventListener('cut', (event) => {
    if (!event.clipboardData || field.value !== shown) return;
    const selected = Selected();
    event.clipboardData.setData('text/plain', selected.text);
    event.preventDefault();
    field.setRangeText('', selected.start, selected.end, 'end');
    OnEdit();
  });

  // --- the held text -----------------------------------------------------

  const Count = (n) => n.toLocaleString('de-DE');

  function Size(bytes) {
    if (bytes < 1024) return Count(bytes) + ' Bytes';
    const unit = bytes < 1024 * 1024 ? ['KiB', 1024] : ['MiB', 1024 * 1024];
    return (bytes / unit[1]).toLocaleString('de-DE', { maximumFractionDigits: 1 }) + ' ' + unit[0];
  }

  function Hold(what) {
    held = what;
    SetText('', what.name);
    let label;
    if (what.what === 'file') {
      label = 'Datei »' + what.name + '«: ' + Size(what.bytes.length) +
        (what.text === null ? ', kein Text in UTF-8.' : ', zu groß zum Anzeigen.');
    } else {
      // A result's size as a file, which the module gave; a paste's as
      // characters only, where counting its bytes would cost a copy.
      label = (what.what === 'result' ? 'Ergebnis: ' : 'Eingefügter Text: ') + Count(what.text.length) + ' Zeichen' +
        (what.size ? ' (' + Size(what.size) + ')' : '') + ', zu groß zum Anzeigen.';
    }
    heldLabel.textContent = label;
    Update();
  }

  function Drop() {
    held = null;
    SetText('', null);
    field.focus();
  }

  function Update() {
    const holding = held !== null;
    heldBox.hidden = !holding;
    field.hidden = holding;
    $('text-label').hidden = holding;
    $('copy').hidden = holding;
    $('save').hidden = holding;
    lines.textContent = holding ? '' : LineEnds(exact);
    if (holding) {
      hint.textContent = 'Encode und Decode arbeiten auf diesem Text, nicht auf der Zwischenablage; »Verwerfen« gibt das Feld wieder frei.';
    } else if (canRead) {
      hint.textContent = 'Ist das Feld leer, lesen Encode und Decode die Zwischenablage. Das Ergebnis steht danach hier und, wo der Browser es erlaubt, in der Zwischenablage.';
    } else {
      hint.textContent = 'Text hier einfügen oder eine Datei öffnen. Das Ergebnis steht danach hier; »Kopieren« legt es in die Zwischenablage.';
    }
  }

  // The text that a command or "Kopieren" takes: the held one, or the field's.
  const Current = () => (held !== null ? held : { text: exact, bytes: null, name });

  // --- messages ----------------------------------------------------------

  // One live region, polite: it changes once per command, to its outcome.
  // It is emptied as a command starts, so that the same outcome twice is
  // announced twice; "Bitte warten …" shows in its place, for the eye only.
  let progressTimer = 0;

  function Say(text, refused) {
    clearTimeout(progressTimer);
    progress.hidden = true;
    message.textContent = text;
    message.classList.toggle('refused', refused);
  }

  // The wait and "Abbrechen" show once a command takes long enough to be
  // seen: a short one does not flicker.
  function Waiting() {
    message.textContent = '';
    message.classList.remove('refused');
    clearTimeout(progressTimer);
    progressTimer = setTimeout(() => { progress.hidden = false; }, 250);
  }

  // --- the worker --------------------------------------------------------

  function StartWorker() {
    worker = new Worker(workerSource);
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
  }
  StartWorker();

  // "Abbrechen" ends the worker, and with it the command and every copy of
  // the text it held; a fresh one takes the next command.
  function Cancel() {
    if (pending === null) return;
    worker.terminate();
    StartWorker();
    const done = pending.resolve;
    pending = null;
    done({ cancelled: true });
  }
  $('cancel').addEventListener('click', Cancel);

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

  // input is a string, or the bytes of a file as they are (a copy goes).
  function Run(command, input, key) {
    const encoder = new TextEncoder();
    const textBytes = typeof input === 'string' ? Utf8(encoder, input) : input.slice();
    const keyBytes = encoder.encode(key);
    return new Promise((resolve) => {
      pending = { id: nextId++, resolve };
      worker.postMessage({ id: pending.id, command, text: textBytes, key: keyBytes },
                         [textBytes.buffer, keyBytes.buffer]);
    }).then((reply) => {
      if (reply.cancelled) return reply;
      // ignoreBOM: a U+FEFF at the start is the text's own.
      const out = new TextDecoder('utf-8', { ignoreBOM: true }).decode(reply.result);
      // The buffer, wiped right after the result is on its way to the user,
      // takes the next text.
      const buffer = reply.result.buffer;
      setTimeout(() => {
        new Uint8Array(buffer).fill(0);
        spare = buffer;
      }, 0);
      return { ok: reply.ok, text: out, size: reply.result.length };
    });
  }

  function ResultName(command, source) {
    // "brief.txt" becomes "brief-verschlüsselt.txt", and that, decoded,
    // "brief-entschlüsselt.txt".
    const base = source ? source.replace(/\.[^.]*$/, '').replace(/-(ver|ent)schlüsselt$/, '') : 'orvane';
    return base + (command === 'encode' ? '-verschlüsselt.txt' : '-entschlüsselt.txt');
  }

  async function Command(command) {
    if (busy) return;
    busy = true;
    const pressed = performance.now();
    document.body.setAttribute('aria-busy', 'true');
    Waiting();
    try {
      // The key as it is at the press, as in the dialog: typing on while
      // the clipboard is read changes nothing of this command.
      const key = keyField.value;
      const current = Current();
      let input = current.bytes !== null ? current.bytes : current.text;
      if (input.length === 0) {
        if (!canRead) {
          Say(kNoRead, true);
          return;
        }
        try {
          input = await clipboard.readText();
        } catch (error) {
          Say(kNoRead, true);
          return;
        }
        if (input.length === 0) {
          Say(kNoText, true);
          return;
        }
      }
      // User Timing marks, for the benchmark: the worker's part, and below
      // the whole press. They live only as long as the page.
      const sent = performance.now();
      const reply = await Run(command, input, key);
      performance.measure('orvane-worker', { start: sent });
      if (reply.cancelled) {
        Say('Abgebrochen: Nichts wurde geändert.', false);
        return;
      }
      if (!reply.ok) {
        Say(reply.text, true);
        return;
      }
      const resultName = ResultName(command, current.name);
      shared = false;
      const visible = reply.text.length <= kShowLimit;
      if (visible) {
        held = null;
        SetText(reply.text, resultName);
      } else {
        Hold({ text: reply.text, bytes: null, name: resultName, what: 'result', size: reply.size });
      }
      let copied = false;
      if (canWrite) {
        const writing = performance.now();
        try {
          await clipboard.writeText(reply.text);
          copied = true;
        } catch (error) {
          copied = false; // the press is too long ago, or the browser says no
        }
        performance.measure('orvane-clipboard-write', { start: writing });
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
      Say(kNoMemory, true);
    } finally {
      busy = false;
      performance.measure('orvane-press', { start: pressed });
      document.body.removeAttribute('aria-busy');
    }
  }

  encodeButton.addEventListener('click', () => Command('encode'));
  decodeButton.addEventListener('click', () => Command('decode'));

  // Enter in the key field moves on to Encode and runs nothing, as in the
  // dialog; to Decode where the text came shared, to be decoded.
  let shared = false;
  keyField.addEventListener('keydown', (event) => {
    if (event.key !== 'Enter' || event.isComposing) return;
    event.preventDefault();
    (shared ? decodeButton : encodeButton).focus();
  });

  // --- out: the clipboard and files ---------------------------------------

  async function Copy(text) {
    if (text === '') {
      Say('Das Feld ist leer: Es gibt nichts zu kopieren.', true);
      return;
    }
    if (canWrite) {
      try {
        await clipboard.writeText(text);
        Say('Kopiert.', false);
        return;
      } catch (error) {
        // falls back to the selection below
      }
    }
    if (field.hidden) {
      Say('Kopieren geht hier nicht: Bitte »Speichern« nehmen.', true);
      return;
    }
    // The field's copy handler puts the exact text on the clipboard.
    field.focus();
    field.select();
    let copied = false;
    try {
      copied = document.execCommand('copy');
    } catch (error) {
      copied = false;
    }
    Say(copied ? 'Kopiert.' : 'Kopieren geht hier nicht: Bitte den markierten Text selbst kopieren.', !copied);
  }

  function Save(what) {
    if (what.bytes === null && what.text === '') {
      Say('Das Feld ist leer: Es gibt nichts zu speichern.', true);
      return;
    }
    const blob = new Blob([what.bytes !== null ? what.bytes : what.text], { type: 'text/plain;charset=utf-8' });
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = what.name || 'orvane.txt';
    document.body.append(link);
    link.click();
    link.remove();
    // The download has its own copy once it has started.
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    Say('Gespeichert als »' + link.download + '«.', false);
  }

  $('copy').addEventListener('click', () => Copy(exact));
  $('save').addEventListener('click', () => Save(Current()));
  $('held-copy').addEventListener('click', () => {
    if (held.text !== null) Copy(held.text);
    else Say('Die Datei ist kein Text in UTF-8: Kopieren geht nicht.', true);
  });
  $('held-save').addEventListener('click', () => Save(held));
  $('held-drop').addEventListener('click', () => {
    Drop();
    Say('Verworfen.', false);
  });

  // --- in: files ----------------------------------------------------------

  // A file's bytes are what the commands take, as orvane-cli takes them
  // from its input: a text in UTF-8 that is small enough shows in the field
  // (exactly: a valid UTF-8 text turns back into the same bytes), anything
  // else is held as it is, and the command says what it makes of it.
  async function Open(file) {
    let bytes;
    try {
      bytes = new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      Say('Die Datei »' + file.name + '« lässt sich nicht lesen.', true);
      return;
    }
    let text = null;
    try {
      text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: true }).decode(bytes);
    } catch (error) {
      text = null;
    }
    if (text !== null && text.length <= kShowLimit) {
      held = null;
      SetText(text, file.name);
    } else {
      Hold({ text, bytes, name: file.name, what: 'file' });
    }
    Say('Geöffnet: »' + file.name + '«.', false);
  }

  const picker = $('file');
  $('open').addEventListener('click', () => picker.click());
  picker.addEventListener('change', () => {
    if (picker.files.length > 0) Open(picker.files[0]);
    picker.value = '';
  });

  const HasFiles = (event) => event.dataTransfer && [...event.dataTransfer.types].includes('Files');
  document.addEventListener('dragover', (event) => {
    if (!HasFiles(event)) return;
    event.preventDefault();
    event.dataTransfer.dropEffect = 'copy';
    document.body.classList.add('dropping');
  });
  document.addEventListener('dragleave', (event) => {
    if (event.relatedTarget === null) document.body.classList.remove('dropping');
  });
  document.addEventListener('drop', (event) => {
    document.body.classList.remove('dropping');
    if (!HasFiles(event)) return;
    event.preventDefault();
    if (event.dataTransfer.files.length > 0) Open(event.dataTransfer.files[0]);
  });

  // --- installed: manifest, offline, share target --------------------------

  // Served over http(s), the page can be installed and then works with no
  // network: its service worker keeps it. Opened from disk there is none of
  // that, and nothing else is asked for.
  if (/^https?:$/.test(location.protocol)) {
    const manifest = document.createElement('link');
    manifest.rel = 'manifest';
    manifest.href = 'orvane.webmanifest';
    document.head.append(manifest);
    if ('serviceWorker' in navigator) {
      navigator.serviceWorker.register('orvane-sw.js').catch(() => {});
      // A text shared with the installed page (Android's share sheet) waits
      // in the service worker, never in the address: it goes to Decode.
      if (new URLSearchParams(location.search).has('shared')) {
        history.replaceState(null, '', location.pathname);
        navigator.serviceWorker.ready.then((registration) => new Promise((resolve) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = (event) => resolve(event.data);
          (navigator.serviceWorker.controller || registration.active).postMessage('shared', [channel.port2]);
        })).then((text) => {
          if (typeof text !== 'string' || text === '') return;
          shared = true;
          if (text.length > kShowLimit) Hold({ text, bytes: null, name: null, what: 'paste' });
          else SetText(text, null);
          keyField.focus();
          Say('Geteilter Text: Schlüssel eingeben und Decode drücken.', false);
        });
      }
    }
  }

  Update();

  // Nothing outlives the page: not the key, not the text.
  window.addEventListener('pagehide', () => {
    keyField.value = '';
    field.value = '';
    exact = '';
    shown = '';
    held = null;
    spare = null;
  });
})();
