// The page without a server, in headless Chromium: after a first visit the network is cut
// (the browser's offline emulation, and the server stops answering) and the page reloads
// and plays each toy from its service worker's cache, cross-origin isolated by the worker's
// headers though the server sends none (the first visit is not, and plays too); a rebuilt
// site with a new version replaces that cache. The disk build (site-file) opened as file://.../index.html plays
// each toy. No page ever asks for anything outside its own folder.
//   node offline_test.mjs build-web/site [build-web/site-file]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { checks, launch } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const fileSite = path.resolve(process.argv[3] || path.join(site, '../site-file'));

const { check, waitFor, finish } = checks({ waitMs: 20000, pollMs: 50 });
// A static server whose folder can be swapped (a rebuilt site at the same address) and
// which can stop answering (the network cut).
const work = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-offline-'));
const first = path.join(work, 'site');
fs.cpSync(site, first, { recursive: true });
let root = first, online = true;
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm', '.webmanifest': 'application/manifest+json', '.png': 'image/png' };
const server = http.createServer((request, response) => {
  if (!online) {
    request.socket.destroy();
    return;
  }
  const name = decodeURIComponent(new URL(request.url, 'http://localhost').pathname).replace(/^\/+/, '') || 'index.html';
  const file = path.join(root, name);
  if (name.includes('..') || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end('not found');
    return;
  }
  response.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream', 'Cache-Control': 'no-cache' });
  fs.createReadStream(file).pipe(response);
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const url = `http://127.0.0.1:${server.address().port}/`;

// Each toy plays: its first page, then the chain of the landscape falls at a key. The page
// is cross-origin isolated (sharing memory with its player) as `isolated` says.
async function playsEachToy(page, base, how, isolated) {
  for (const toy of ['tramol', 'tramol4', 'tramol5']) {
    await page.goto(base + '?toy=' + toy, { waitUntil: 'load' });
    if (!(await waitFor(page, () => window.tramolStatus.shown > 0, `${toy} starts ${how}`))) continue;
    const shared = await page.evaluate(() => crossOriginIsolated);
    check(`${toy} is ${isolated ? '' : 'not '}cross-origin isolated ${how}`, shared === isolated);
    if (toy === 'tramol4') await page.keyboard.press('Space');
    const at = await page.evaluate(() => window.tramolStatus.frames);
    if (await waitFor(page, (n) => window.tramolStatus.frames > n + 35, `${toy} plays ${how}`, 5000, at))
      check(`${toy} plays ${how}`, true);
  }
}
const cacheNames = (page) => page.evaluate(async () => (await caches.keys()).filter((n) => n.startsWith('tramol-')));
const workerCache = (dir) => /const CACHE = "([^"]+)"/.exec(fs.readFileSync(path.join(dir, 'sw.js'), 'utf8'))[1];

const outside = [];
const watch = (page, allowed) => {
  page.on('request', (request) => {
    const u = request.url();
    if (!u.startsWith(allowed) && !/^(data|blob):/.test(u)) outside.push(u);
  });
};

let { browser, close } = await launch();
try {
  const page = await browser.newPage();
  watch(page, url);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  // The server sends no isolation headers: the first visit is not isolated, and its player
  // tells the counts in messages; from the service worker's answers on, it is.
  await page.goto(url + '?toy=tramol5', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.shown > 0, 'tramol5 starts on the first visit')) {
    const visit = await page.evaluate(() => ({ isolated: crossOriginIsolated, frames: window.tramolStatus.frames }));
    check('the first visit is not cross-origin isolated', !visit.isolated);
    if (await waitFor(page, (n) => window.tramolStatus.frames > n + 35, 'tramol5 plays on the first visit', 5000, visit.frames))
      check('tramol5 plays on the first visit', true);
  }
  const cache = workerCache(first);
  const kept = await waitFor(page, async (name) => navigator.serviceWorker.controller && (await caches.keys()).includes(name),
    'the first visit keeps the site for offline', 20000, cache);
  if (kept) {
    const manifest = await page.evaluate(async () => {
      const link = document.querySelector('link[rel="manifest"]');
      const m = await (await fetch(link.href)).json();
      return { display: m.display, orientation: m.orientation, icons: m.icons.map((i) => i.sizes), start: m.start_url };
    });
    check('the page names an app manifest: standalone, landscape, the toys\' icons', manifest.display === 'standalone' &&
      manifest.orientation === 'landscape' && manifest.icons.includes('256x256') && manifest.start === './', JSON.stringify(manifest));
    online = false;
    await page.setOfflineMode(true);
    await playsEachToy(page, url, 'offline after the first visit', true);

    // A new version at the same address: its worker replaces the cache.
    const second = path.join(work, 'site-2');
    fs.cpSync(first, second, { recursive: true });
    execFileSync(process.execPath, [path.join(here, '../make_site.mjs'), second, '99.0.0']);
    const newCache = workerCache(second);
    root = second;
    online = true;
    await page.setOfflineMode(false);
    await page.goto(url, { waitUntil: 'load' });
    const replaced = await waitFor(page, async (name) => {
      const names = (await caches.keys()).filter((n) => n.startsWith('tramol-'));
      return names.length === 1 && names[0] === name;
    }, 'the new version replaces the cache', 20000, newCache);
    if (replaced) check('a rebuilt site with a new version replaces the cache', newCache.includes('99.0.0') && newCache !== cache,
      `${cache} -> ${(await cacheNames(page)).join(', ')}`);
    online = false;
    await page.setOfflineMode(true);
    await playsEachToy(page, url, 'offline from the new version', true);
  }
  check('no script errors online and offline', errors.length === 0, errors.join('; '));
} finally {
  await close();
}

// From disk: another browser, nothing served at all.
({ browser, close } = await launch());
try {
  const page = await browser.newPage();
  const base = pathToFileURL(path.join(fileSite, 'index.html')).href;
  watch(page, pathToFileURL(fileSite).href + '/');
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  page.on('requestfailed', (request) => errors.push('failed: ' + request.url()));
  if (fs.existsSync(path.join(fileSite, 'index.html'))) await playsEachToy(page, base, 'from file://', false);
  else check('the disk build is there', false, fileSite);
  check('no script errors or failed loads from file://', errors.length === 0, errors.join('; '));
} finally {
  await close();
  server.close();
  fs.rmSync(work, { recursive: true, force: true });
}
check('nothing is asked of anywhere but the site\'s own folder', outside.length === 0, outside.slice(0, 5).join(', '));
finish();
