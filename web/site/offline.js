// The page without a server: served over HTTP(S), a service worker (sw.js) keeps the site's
// files so that the page installs as an app and plays with no network; opened from disk
// (the site-file folder, file://), each toy's WebAssembly comes inlined in a script of its
// own (<toy>.wasm.js), as a page there may load scripts but fetch nothing.
'use strict';

if ('serviceWorker' in navigator && /^https?:$/.test(location.protocol))
  navigator.serviceWorker.register('sw.js').catch((error) => console.warn('no offline copy: ' + error.message));

// page.js calls, from file://: the toy's wasm from its inlined script.
function inlinedBinary(toy) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = toy + '.wasm.js';
    script.onload = () => {
      const text = atob(window.tramolWasm[toy]);
      const bytes = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) bytes[i] = text.charCodeAt(i);
      delete window.tramolWasm[toy];
      resolve(bytes.buffer);
    };
    // Not the folder made for the disk (site-file): the page says how to play it instead.
    script.onerror = () => reject(new LoadFailure(unreachableMessage(toy + '.wasm', null) +
      ' Or open the folder made for opening from disk, site-file.'));
    document.head.appendChild(script);
  });
}
