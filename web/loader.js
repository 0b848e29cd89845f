// The page's module loading (put before the module's script): the program
// fetched with its progress shown, and every way it can fail said on the
// page in plain words (the page's #loading line) rather than only in the
// console.
'use strict';

(function () {
  const line = () => document.getElementById('loading');

  // Stops the loading for good with `text`; the first reason given stays.
  function failed(text) {
    const at = line();
    if (!at || at.classList.contains('failed')) return;
    at.classList.add('failed');
    at.textContent = text;
  }
  Module.lyrnixFailed = failed;

  function progress(bytes, total) {
    const bar = document.getElementById('loading-bar');
    if (!bar || !total) return;
    bar.max = total;
    bar.value = Math.min(bytes, total);
  }

  // A module of one function that uses wasm's 128-bit vectors: it
  // validates only where the browser has them.
  const SIMD_PROBE = new Uint8Array([
    0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0, 65, 0, 253, 15, 253, 98, 11,
  ]);
  let usable = true;
  if (typeof WebAssembly !== 'object') {
    failed('This browser cannot run the phone: it has no WebAssembly (or it is turned off). A current Firefox, Chrome, Edge or Safari can.');
    usable = false;
  } else if (!WebAssembly.validate(SIMD_PROBE)) {
    failed("This browser cannot run the phone: its WebAssembly lacks the 128-bit vectors (SIMD) the decoder uses. A browser from 2021 or later has them.");
    usable = false;
  }

  // The program as it arrives: the bytes counted on the way (the size it
  // has uncompressed is given by the build), compiled while they come.
  async function instantiate(imports) {
    const name = document.documentElement.dataset.wasm; // named by its content
    let response;
    try {
      response = await fetch(name, { credentials: 'same-origin' });
    } catch (e) {
      throw new Error(`the phone's program (${name}) could not be fetched: the connection failed`);
    }
    if (!response.ok) throw new Error(`the phone's program (${name}) could not be fetched: the server answered ${response.status} ${response.statusText}`.trim());
    const total = Number(document.documentElement.dataset.wasmBytes) || Number(response.headers.get('content-length')) || 0;
    if (response.body && typeof TransformStream === 'function' && WebAssembly.instantiateStreaming) {
      let bytes = 0;
      const counted = response.body.pipeThrough(
        new TransformStream({
          transform(chunk, out) {
            bytes += chunk.length;
            progress(bytes, total);
            out.enqueue(chunk);
          },
        })
      );
      return WebAssembly.instantiateStreaming(new Response(counted, { headers: { 'Content-Type': 'application/wasm' } }), imports);
    }
    const data = await response.arrayBuffer();
    progress(data.byteLength, data.byteLength);
    return WebAssembly.instantiate(data, imports);
  }

  Module.instantiateWasm = (imports, receive) => {
    if (usable)
      instantiate(imports).then(
        (result) => receive(result.instance, result.module),
        (e) => failed(`The phone could not be loaded: ${e.message || e}. Reload the page to try again.`)
      );
    return {};
  };
  Module.onAbort = (what) => failed(`The phone stopped while loading (${what}). Reload the page to try again.`);
})();
