// The worker: runs the WebAssembly module built from the same C++ code as
// orvane-cli, off the page's thread, so that a large text never freezes the
// page. It does nothing but move the text in and out of the module.
'use strict';

let exportsOf = null;
const kCannotStart = 'Die Verschlüsselung lässt sich in diesem Browser nicht starten.';

function Module() {
  if (exportsOf === null) {
    const text = atob(WASM_BASE64);
    const bytes = new Uint8Array(text.length);
    for (let i = 0; i < text.length; i++) bytes[i] = text.charCodeAt(i);
    const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), {
      env: { emscripten_notify_memory_growth() {} },
      wasi_snapshot_preview1: {
        proc_exit(code) { throw new Error('exit ' + code); },
      },
    });
    instance.exports._initialize();
    exportsOf = instance.exports;
  }
  return exportsOf;
}

// Copies bytes into the module's memory; the caller frees them with
// orvane_free, which wipes them first.
function Put(m, bytes) {
  const at = m.orvane_alloc(bytes.length);
  if (at === 0) throw new RangeError('out of memory');
  new Uint8Array(m.memory.buffer, at, bytes.length).set(bytes);
  return at;
}

// text and key arrive as UTF-8, in buffers handed over whole from the page
// (a transfer, not a copy), and the result goes back the same way: moving
// megabytes as strings between threads costs more than the command. The
// reply goes out first, and the module's copies are wiped and freed while
// the page makes its string of it.
function Run(command, text, key, send) {
  const m = Module();
  let textAt = 0;
  let keyAt = 0;
  let sent = false;
  try {
    textAt = Put(m, text);
    keyAt = Put(m, key);
    const run = command === 'encode' ? m.orvane_encode : m.orvane_decode;
    const ok = run(textAt, text.length, keyAt, key.length) === 1;
    // The result as UTF-8: the browsers make a string of that as fast as of
    // UTF-16 (Firefox) or a little slower (Chromium), and the module turning
    // it into UTF-16 first costs more than that. The memory may have grown
    // meanwhile: a fresh view.
    const result = new Uint8Array(m.memory.buffer, m.orvane_result_data(), m.orvane_result_size());
    // The result goes back in the buffer that the text came in, which the
    // page made with room to spare: a fresh buffer of megabytes costs more
    // than the copy into it. The page wipes the whole buffer once it has
    // its string.
    const buffer = text.buffer;
    const out = result.length > buffer.byteLength ? result.slice() : new Uint8Array(buffer, 0, result.length);
    if (out.buffer === buffer) out.set(result);
    send({ ok, result: out });
    sent = true;
  } finally {
    key.fill(0);
    if (!sent) text.fill(0);
    if (keyAt !== 0) m.orvane_free(keyAt, key.length);
    if (textAt !== 0) m.orvane_free(textAt, text.length);
    m.orvane_release();
  }
}

function Send(id, reply) {
  self.postMessage({ id, ok: reply.ok, result: reply.result }, [reply.result.buffer]);
}

self.onmessage = (event) => {
  const { id, command, text, key } = event.data;
  let reply = null;
  try {
    Run(command, text, key, (r) => Send(id, r));
  } catch (error) {
    exportsOf = null;
    if (error instanceof WebAssembly.CompileError) {
      // An engine without WebAssembly SIMD, which the codec's loops use: the
      // module never started, and the text never reached it.
      text.fill(0);
      key.fill(0);
      reply = { ok: false, result: new TextEncoder().encode(kCannotStart) };
    } else {
      // A trap leaves the module in no known state: the next command starts
      // a fresh one.
      // Most often memory ran out while the module grew: the same refusal as
      // the adapter gives for that, from a fresh module.
      reply = { ok: false, result: new TextEncoder().encode('Nicht genug Speicher für diesen Text.') };
      try {
        const m = Module();
        m.orvane_refuse_out_of_memory();
        reply.result = new Uint8Array(m.memory.buffer, m.orvane_result_data(), m.orvane_result_size()).slice();
        m.orvane_release();
      } catch (ignored) {
        exportsOf = null;
      }
    }
  }
  if (reply !== null) Send(id, reply);
};
