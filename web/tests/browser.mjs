// Shared by the page's tests and measurements: a static server for the site folder on the
// loopback address, headless Chromium from PATH driven by puppeteer-core, picture decoders,
// and the tests' checks.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import puppeteer from 'puppeteer-core';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.txt': 'text/plain' };

// The headers that make the page cross-origin isolated, as the README asks of a server.
const ISOLATION = { 'Cross-Origin-Opener-Policy': 'same-origin', 'Cross-Origin-Embedder-Policy': 'require-corp' };

// Serves `site`, and files missing there from `extra` (the tests' input scripts, so that the
// site folder holds only what is published), with the isolation headers unless `isolated`
// is false (a plain static server). Resolves to { server, url }.
export function serve(site, extra, { isolated = true } = {}) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/+/, '') || 'index.html';
    const candidates = [site, ...[].concat(extra || [])].map((folder) => path.join(folder, name));
    const file = candidates.find((f) => !path.relative(path.dirname(f), f).includes('..') && fs.existsSync(f) && fs.statSync(f).isFile());
    if (!file || name.includes('..')) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store',
      ...(isolated ? ISOLATION : {}) });
    fs.createReadStream(file).pipe(response);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve({ server, url: `http://127.0.0.1:${server.address().port}/` })));
}

export function chromiumPath() {
  for (const dir of (process.env.PATH || '').split(':')) {
    const candidate = path.join(dir, 'chromium');
    try {
      fs.accessSync(candidate, fs.constants.X_OK);
      return candidate;
    } catch { /* not here */ }
  }
  return null;
}

// Headless Chromium with a fresh profile that is removed again by close().
export async function launch() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-chromium-'));
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update',
    '--disable-sync', `--user-data-dir=${profile}`];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');  // Chromium's sandbox refuses root
  const browser = await puppeteer.launch({ executablePath: chromiumPath(), headless: true, args, ignoreDefaultArgs: ['--user-data-dir'],
    defaultViewport: { width: 1024, height: 768 } });
  const close = async () => {
    await browser.close();
    fs.rmSync(profile, { recursive: true, force: true });
  };
  return { browser, close };
}

// Where the centre of emulated pixel (x, y) is on the page, in CSS pixels, for the canvas at
// `box` (CSS): the canvas is the picture alone.
export function pagePoint(box, x, y) {
  return { x: box.x + (x + 0.5) * box.width / 640, y: box.y + (y + 0.5) * box.height / 350 };
}

// A 640 x 350 indexed PNG without filters (the module's pictures and frame files): its
// pixels and palette, and its chunks. Node's zlib inflates it and checks the Adler-32.
export function decodePng(bytes) {
  const chunks = [];
  for (let at = 8; at < bytes.length;) {
    const length = bytes.readUInt32BE(at);
    chunks.push({ type: bytes.toString('latin1', at + 4, at + 8), data: bytes.subarray(at + 8, at + 8 + length) });
    at += 12 + length;
  }
  const rows = zlib.inflateSync(Buffer.concat(chunks.filter((c) => c.type === 'IDAT').map((c) => c.data)));
  const header = chunks.find((c) => c.type === 'IHDR').data;
  const width = header.readUInt32BE(0), height = header.readUInt32BE(4);
  const pixels = new Uint8Array(width * height);
  for (let y = 0; y < height; ++y) pixels.set(rows.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)), y * width);
  return { width, height, colourType: header[9], pixels, palette: new Uint8Array(chunks.find((c) => c.type === 'PLTE').data), rows };
}

// How large the native screenshot of the same picture is: libpng with zlib at the settings
// of src/files/frame_files.cpp (level 1, run lengths, memory level 6, no filters), in
// IDAT chunks of libpng's 8 KB.
export function nativePngSize(decoded) {
  const z = zlib.deflateSync(decoded.rows, { level: 1, strategy: zlib.constants.Z_RLE, memLevel: 6 });
  return 8 + 25 + 12 + decoded.palette.length + z.length + 12 * Math.ceil(z.length / 8192) + 12;
}

// An animated GIF composed frame by frame, as a viewer shows it (every frame drawn over the
// one before, "do not dispose"): { width, height, frames: [{ pixels, palette, delay }] },
// the palette as [r, g, b, ...] of the table the frame used.
export function decodeGif(bytes) {
  const width = bytes.readUInt16LE(6), height = bytes.readUInt16LE(8);
  const table = (at, flags) => bytes.subarray(at, at + 3 * (2 << (flags & 7)));
  let at = 13, global = null, delay = 0;
  if (bytes[10] & 0x80) {
    global = table(13, bytes[10]);
    at += global.length;
  }
  const screen = new Uint8Array(width * height);
  const frames = [];
  while (at < bytes.length && bytes[at] !== 0x3B) {
    if (bytes[at] === 0x21) {  // an extension: the graphic control's delay, or skipped
      if (bytes[at + 1] === 0xF9) delay = bytes.readUInt16LE(at + 4);
      at += 2;
      while (bytes[at]) at += bytes[at] + 1;
      ++at;
      continue;
    }
    const x = bytes.readUInt16LE(at + 1), y = bytes.readUInt16LE(at + 3), w = bytes.readUInt16LE(at + 5), h = bytes.readUInt16LE(at + 7);
    const flags = bytes[at + 9];
    at += 10;
    let palette = global;
    if (flags & 0x80) {
      palette = table(at, flags);
      at += palette.length;
    }
    const minimum = bytes[at++];
    const data = [];
    while (bytes[at]) {
      data.push(bytes.subarray(at + 1, at + 1 + bytes[at]));
      at += bytes[at] + 1;
    }
    ++at;
    const indices = lzwDecode(Buffer.concat(data), minimum, w * h);
    for (let row = 0; row < h; ++row) screen.set(indices.subarray(row * w, (row + 1) * w), (y + row) * width + x);
    frames.push({ pixels: screen.slice(), palette: Uint8Array.from(palette), delay });
  }
  return { width, height, frames };
}

function lzwDecode(data, minimum, count) {
  const clear = 1 << minimum, end = clear + 1;
  const out = new Uint8Array(count);
  let prefix = [], suffix = [], size = minimum + 1, next = end + 1, previous = -1, n = 0;
  const first = (code) => {
    while (code >= clear) code = prefix[code];
    return code;
  };
  const emit = (code) => {
    const stack = [];
    for (; code >= clear; code = prefix[code]) stack.push(suffix[code]);
    stack.push(code);
    for (let i = stack.length - 1; i >= 0 && n < count; --i) out[n++] = stack[i];
  };
  for (let bit = 0; bit + size <= data.length * 8;) {
    let code = 0;
    for (let i = 0; i < size; ++i, ++bit) code |= ((data[bit >> 3] >> (bit & 7)) & 1) << i;
    if (code === clear) {
      size = minimum + 1;
      next = end + 1;
      previous = -1;
      continue;
    }
    if (code === end) break;
    if (previous >= 0 && next < 4096) {
      prefix[next] = previous;
      suffix[next] = first(code < next ? code : previous);
      ++next;
      if (next === 1 << size && size < 12) ++size;
    }
    emit(code);
    previous = code;
  }
  return out;
}

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The tests' "ok" and "FAILED" lines, their waits on the page (a wait that times out is a
// failure, told with the toy's status), and the last line and exit status of a test.
export function checks({ waitMs, pollMs = 20 }) {
  let failures = 0, passes = 0;
  function check(name, ok, detail = '') {
    if (ok) ++passes;
    else ++failures;
    console.log(`${ok ? 'ok' : 'FAILED'}: ${name}${detail ? ' (' + detail + ')' : ''}`);
  }
  async function waitFor(page, condition, what, ms = waitMs, arg = null) {
    try {
      await page.waitForFunction(condition, { timeout: ms, polling: pollMs }, arg);
      return true;
    } catch {
      const status = await page.evaluate(() => window.tramolStatus).catch(() => null);
      check(what, false, 'timed out; status ' + JSON.stringify(status));
      return false;
    }
  }
  function finish() {
    console.log(`${passes} passed, ${failures} failed`);
    process.exit(failures ? 1 : 0);
  }
  return { check, waitFor, finish };
}

// The canvas on the page: where it is (CSS pixels) and its own size, for pagePoint.
export const canvasBox = (page) => page.$eval('#screen', (c) => {
  const b = c.getBoundingClientRect();
  return { x: b.x, y: b.y, width: b.width, height: b.height, w: c.width, h: c.height };
});

// How far the drawn pixel nearest to (x, y) is, in emulated pixels.
export const nearest = (page, x, y) => page.evaluate(async (x, y) => {
  const rgb = await window.tramolTest.screen();
  let best = Infinity;
  for (let i = 0; i < 640 * 350; ++i)
    if (rgb[i * 3] || rgb[i * 3 + 1] || rgb[i * 3 + 2]) best = Math.min(best, Math.hypot(i % 640 - x, Math.floor(i / 640) - y));
  return best;
}, x, y);
