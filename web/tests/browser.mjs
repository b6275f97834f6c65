// Shared by the browser test and the frame-rate measurement: a static server for the site
// folder on the loopback address, and headless Chromium from PATH driven by puppeteer-core.
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.txt': 'text/plain' };

// Serves `site`, and files missing there from `extra` (the tests' input scripts, so that the
// site folder holds only what is published). Resolves to { server, url }.
export function serve(site, extra) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/+/, '') || 'index.html';
    const candidates = [path.join(site, name), extra ? path.join(extra, name) : null].filter(Boolean);
    const file = candidates.find((f) => !path.relative(path.dirname(f), f).includes('..') && fs.existsSync(f) && fs.statSync(f).isFile());
    if (!file || name.includes('..')) {
      response.writeHead(404).end('not found');
      return;
    }
    response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-store' });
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
