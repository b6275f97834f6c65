// The page as a person meets it, in headless Chromium: on a phone with touch alone each toy
// is played and ended (the landscape's chain dropped by a tap), the phone page upright and
// on its side (screenshots, and what takes how many pixels); on a desktop the controls that
// cannot act are disabled, paused and recording stay shown while they last, the first hint,
// a header of one height, every cause of a failure with its own message, unknown toys
// refused, Picture's PNG against the native size, and Record's GIF byte for byte the native
// toy's for the same script.
//   node player_test.mjs build-web/site build [screenshot folder]
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { canvasBox, checks, decodeGif, decodePng, launch, nativePngSize, nearest, pagePoint, serve, sleep } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const nativeDir = path.resolve(process.argv[3] || path.join(here, '../../build'));
const shots = process.argv[4] ? path.resolve(process.argv[4]) : null;
const helpers = fs.readFileSync(path.join(here, 'page_helpers.js'), 'utf8');

const { check, waitFor, finish } = checks({ waitMs: 10000 });
// FNV-1a of a picture's pixels and palette, to compare pictures across the page and node.
const pictureHash = `(pixels, palette) => {
  let h = 0x811c9dc5;
  for (const bytes of [pixels, palette]) for (let i = 0; i < bytes.length; ++i) h = Math.imul(h ^ bytes[i], 16777619) >>> 0;
  return h;
}`;
const hashOf = eval(pictureHash);
const status = (page) => page.evaluate(() => window.tramolStatus);
const text = (page, selector) => page.$eval(selector, (e) => e.textContent.trim());

const scripts = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-player-scripts-'));
// The net dragged about with F9 pressed on the way: recorded from there to the toy's end.
const gifScript = '0 mouse 20 20\n30 key f9\n50 mouse 600 20\n100 mouse 20 340\n150 mouse 639 349\n300 key\n';
fs.writeFileSync(path.join(scripts, 'net_gif.txt'), gifScript);
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-player-downloads-'));
const { server, url } = await serve(site, scripts);
const { browser, close } = await launch();

async function newPage({ touch = false, width = 1024, height = 768 } = {}) {
  const page = await browser.newPage();
  await page.setViewport({ width, height, deviceScaleFactor: touch ? 2 : 1, isMobile: touch, hasTouch: touch });
  await page.evaluateOnNewDocument(helpers);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  await (await page.createCDPSession()).send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  return page;
}

const screenPoint = async (page, x, y) => pagePoint(await canvasBox(page), x, y);
// A finger put down at emulated (x0, y0), dragged to (x1, y1) and held there.
async function drag(page, [x0, y0], [x1, y1]) {
  const from = await screenPoint(page, x0, y0), to = await screenPoint(page, x1, y1);
  await page.touchscreen.touchStart(from.x, from.y);
  for (let i = 1; i <= 8; ++i) {
    await page.touchscreen.touchMove(from.x + (to.x - from.x) * i / 8, from.y + (to.y - from.y) * i / 8);
    await sleep(20);
  }
}
// The closest a drawn pixel came to (x, y) over a second.
async function closestOverASecond(page, x, y) {
  let closest = Infinity;
  for (let i = 0; i < 10; ++i) {
    await sleep(100);
    closest = Math.min(closest, await nearest(page, x, y));
  }
  return closest;
}

async function endByTouch(page, toy) {
  await page.tap('#key');
  if (await waitFor(page, () => window.tramolStatus.exited, `End ends ${toy}`, 5000))
    check(`${toy}: the End key ends it with status 0`, (await status(page)).status === 0, JSON.stringify(await status(page)));
}

// What each part of the phone page takes, in CSS pixels, and a screenshot of it.
async function phoneLayout(page, name) {
  const layout = await page.evaluate(() => {
    const box = (selector) => {
      const b = document.querySelector(selector).getBoundingClientRect();
      return { x: Math.round(b.x), y: Math.round(b.y), w: Math.round(b.width), h: Math.round(b.height) };
    };
    const picture = box('#screen');  // the canvas is the picture alone
    return { window: { w: innerWidth, h: innerHeight }, header: box('header'), stage: box('#stage'), footer: box('footer'),
      picture: { w: picture.w, h: picture.h } };
  });
  console.log(`${name}: ${JSON.stringify(layout)}`);
  if (shots) {
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, name + '.png') });
  }
  return layout;
}

try {
  // A phone, upright: every toy by touch alone.
  const phone = await newPage({ touch: true, width: 390, height: 844 });
  await phone.goto(url, { waitUntil: 'load' });
  const wording = await phone.$$eval('#chooser .keys', (ps) => ps.map((p) => p.textContent));
  check('on a touch screen the toys\' texts speak of fingers and taps, not keys', wording.every((t) => /finger/.test(t) && !/key/i.test(t)) &&
    /tap it to drop/.test(wording[1]), JSON.stringify(wording));

  await phone.goto(url + '?toy=tramol4', { waitUntil: 'load' });
  if (await waitFor(phone, () => window.tramolStatus.shown > 0, 'the landscape starts on the phone')) {
    await sleep(300);
    const waiting = (await status(phone)).frames;
    check('the landscape waits, its key reads Drop and the hint says to tap', waiting <= 2 && (await text(phone, '#key')) === 'Drop' &&
      (await text(phone, '#hint')) === 'tap the picture to drop the chain', `${waiting} frames, key ${await text(phone, '#key')}, hint ${await text(phone, '#hint')}`);
    const at = await screenPoint(phone, 320, 80);
    await phone.touchscreen.tap(at.x, at.y);
    if (await waitFor(phone, (n) => window.tramolStatus.frames > n + 35, 'a tap on the picture drops the chain', 5000, waiting)) {
      check('a tap on the picture drops the chain; the key then reads End', (await text(phone, '#key')) === 'End' && !(await status(phone)).exited,
        await text(phone, '#hint'));
      await drag(phone, [320, 80], [200, 120]);
      const closest = await closestOverASecond(phone, 200, 120);
      await phone.touchscreen.touchEnd();
      check('the landscape\'s chain follows a finger', closest <= 4, `within ${closest.toFixed(1)} px`);
      await endByTouch(phone, 'tramol4');
    }
  }
  for (const [toy, target] of [['tramol', [500, 300]], ['tramol5', [400, 200]]]) {
    await phone.goto(url + '?toy=' + toy, { waitUntil: 'load' });
    if (!(await waitFor(phone, () => window.tramolStatus.shown > 0, `${toy} starts on the phone`))) continue;
    check(`${toy}: the first hint speaks of a finger`, (await text(phone, '#hint')) === 'drag a finger to move it · End ends the toy', await text(phone, '#hint'));
    await drag(phone, [320, 175], target);
    const closest = await closestOverASecond(phone, ...target);
    await phone.touchscreen.touchEnd();
    check(`${toy} follows a finger`, closest <= 4, `within ${closest.toFixed(1)} px`);
    if (toy === 'tramol5') {
      const upright = await phoneLayout(phone, 'phone-portrait');
      check('upright, the picture fills the width, the controls one bar of at most 48 px', upright.picture.w === upright.window.w &&
        upright.header.h <= 48 && upright.stage.h === upright.picture.h, JSON.stringify(upright));
      await phone.setViewport({ width: 844, height: 390, deviceScaleFactor: 2, isMobile: true, hasTouch: true });
      await sleep(300);
      const side = await phoneLayout(phone, 'phone-landscape');
      check('on its side, the picture has the whole height, the controls a column of at most 130 px', side.picture.h === side.window.h &&
        side.header.w <= 130 && side.stage.x >= side.header.w, JSON.stringify(side));
      await phone.tap('#menu');
      const menu = await phone.$eval('#restart', (b) => b.getBoundingClientRect().width > 0);
      await phone.tap('#menu');
      check('the menu holds the controls', menu);
    }
    await endByTouch(phone, toy);
  }
  check('no script errors on the phone', phone.errors.length === 0, phone.errors.join('; '));
  await phone.close();

  const page = await newPage();
  const controls = () => page.$$eval('#restart, #pause, #picture, #record, #key', (bs) => bs.map((b) => (b.disabled ? '-' : '+') + b.id).join(' '));
  const headerHeight = () => page.$eval('header', (h) => h.getBoundingClientRect().height);

  // Before a toy runs nothing but the toys and fullscreen can act.
  await page.goto(url, { waitUntil: 'load' });
  const heights = [await headerHeight()];
  const before = await controls();
  await page.evaluate(() => document.getElementById('pause').click());
  check('before a toy runs its controls are disabled', before === '-key -restart -pause -picture -record' && (await text(page, '#pause')) === 'Pause' &&
    (await text(page, '#state')) === '', before);

  // The chain: the first hint, paused and recording for as long as they last.
  await page.goto(url + '?toy=tramol', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.shown > 0, 'the chain starts')) {
    heights.push(await headerHeight());
    check('with a toy running its controls can act', (await controls()) === '+key +restart +pause +picture +record', await controls());
    check('the first hint, beside the picture', (await text(page, '#hint')) === 'move the mouse to drag · a key ends the toy', await text(page, '#hint'));
    const [picture, frames] = await page.evaluate(async () => [await window.tramolTest.pictureBytes(), window.tramolStatus.frames]);
    const png = decodePng(Buffer.from(picture));
    check('Picture is an indexed PNG no larger than twice the native one', png.colourType === 3 && picture.length <= 2 * nativePngSize(png),
      `${picture.length} bytes, native ${nativePngSize(png)}, at frame ${frames}`);
    await page.click('#pause');
    await sleep(200);
    const pausedAt = (await status(page)).frames;
    await sleep(1500);
    const still = [await text(page, '#state'), (await status(page)).frames - pausedAt];
    await page.click('#record');
    await sleep(300);
    const both = await text(page, '#state');
    await page.click('#pause');
    await sleep(700);
    const recording = await text(page, '#state');
    await page.click('#record');
    await sleep(300);
    const after = await text(page, '#state');
    check('paused stays shown while the toy is held, recording while it records', still[0] === 'paused' && still[1] === 0 &&
      both === 'paused · ● recording' && recording === '● recording' && after === '', JSON.stringify({ still, both, recording, after }));
    const gif = path.join(downloads, 'tramol-0001.gif');
    for (let i = 0; i < 30 && !fs.existsSync(gif); ++i) await sleep(100);
    const head = fs.existsSync(gif) ? fs.readFileSync(gif) : Buffer.alloc(0);
    check('Record\'s file is a 640 x 480 GIF', head.toString('latin1', 0, 6) === 'GIF89a' && head.readUInt16LE(6) === 640 && head.readUInt16LE(8) === 480,
      `${head.length} bytes`);
    // Restart while recording: the recording is finished and offered first.
    await page.click('#record');
    await sleep(300);
    const framesBefore = (await status(page)).frames;
    await page.click('#restart');
    const second = path.join(downloads, 'tramol-0002.gif');
    const restarted = await waitFor(page, (n) => window.tramolStatus.shown > 0 && window.tramolStatus.frames < n, 'Restart while recording', 5000, framesBefore);
    for (let i = 0; i < 30 && !fs.existsSync(second); ++i) await sleep(100);
    check('Restart while recording saves the recording, then starts the toy again', restarted && fs.existsSync(second) &&
      (await text(page, '#state')) === '', fs.readdirSync(downloads).join(', '));
    await page.keyboard.press('x');
    if (await waitFor(page, () => window.tramolStatus.exited, 'a key ends the chain'))
      check('an ended toy can only be restarted', (await controls()) === '-key +restart -pause -picture -record', await controls());
  }
  await page.goto(url + '?toy=tramol4', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.shown > 0, 'the landscape starts')) {
    heights.push(await headerHeight());
    check('the landscape\'s first hint', (await text(page, '#hint')) === 'a key drops the chain', await text(page, '#hint'));
    check('the header keeps one height for the chooser and every toy', heights.every((h) => h === heights[0]), heights.join(', '));
  }

  // Names that are no toy, those of every object's own included.
  for (const name of ['constructor', '__proto__', 'toString', 'tramol6']) {
    await page.goto(url + '?toy=' + encodeURIComponent(name), { waitUntil: 'load' });
    await sleep(100);
    const shown = await page.evaluate(() => ({ message: document.getElementById('message').textContent, chooser: !document.getElementById('chooser').hidden,
      toy: window.tramolStatus.toy, about: document.getElementById('about').textContent }));
    check(`toy=${name} is refused with the list of toys`, shown.chooser && shown.toy === null && shown.about === 'Choose a toy.' &&
      shown.message === `There is no toy "${name}" here: the toys are tramol, tramol4, tramol5.`, JSON.stringify(shown));
  }
  check('no script errors on the desktop page', page.errors.length === 0, page.errors.join('; '));
  await page.close();

  // Every cause of a failure, with its own message and no words meant for the toy's builder.
  const causes = [
    { name: 'a file missing', respond: { 'tramol.wasm': { status: 404 } }, expect: /tramol\.wasm is missing from this site \(HTTP 404\)/ },
    { name: 'a toy\'s script missing', respond: { 'tramol.js': { status: 404 } }, expect: /tramol\.js is missing from this site/ },
    { name: 'the player\'s script missing', respond: { 'play.js': { status: 404 } }, expect: /play\.js is missing from this site/ },
    { name: 'a file corrupt', respond: { 'tramol.wasm': { status: 200, contentType: 'application/wasm', body: 'not a module at all' } }, expect: /tramol\.wasm on this site is damaged/ },
    { name: 'a script corrupt', respond: { 'tramol.js': { status: 200, contentType: 'text/javascript', body: 'var x = ;' } }, expect: /tramol\.js on this site is damaged/ },
    { name: 'no WebAssembly', before: () => { delete window.WebAssembly; }, expect: /cannot run WebAssembly/ },
    { name: 'not served over HTTP', file: true, expect: /opened as a file.*serve its folder over HTTP/ },
  ];
  for (const cause of causes) {
    const p = await newPage();
    await p.setBypassServiceWorker(true);  // the offline copy of an earlier visit would hide the failure
    if (cause.before) await p.evaluateOnNewDocument(cause.before);
    if (cause.respond) {
      await p.setRequestInterception(true);
      p.on('request', (request) => {
        const answer = cause.respond[path.basename(new URL(request.url()).pathname)];
        if (answer) request.respond(answer);
        else request.continue();
      });
    }
    await p.goto(cause.file ? 'file://' + path.join(site, 'index.html') + '?toy=tramol' : url + '?toy=tramol', { waitUntil: 'load' });
    if (await waitFor(p, () => window.tramolStatus.status === 'not loaded', `${cause.name}: the page says so`, 5000)) {
      const message = await text(p, '#message');
      const advice = cause.file ? /python3 -m http\.server/.test(message) : !/http\.server|HTTP\)|over HTTP/.test(message);
      const disabled = await p.$$eval('#pause, #picture, #record, #key', (bs) => bs.every((b) => b.disabled));
      check(`${cause.name}: its own message and advice`, cause.expect.test(message) && advice && !/ASSERTIONS|emcc/.test(message) && disabled, message);
    }
    await p.close();
  }

  // Record's GIF decodes to the frames of the same run, in the monitor's shape, and is the
  // native toy's byte for byte for the same script: F9 from the script reaches the machine
  // as the page's Record does, and the toy's end finishes the recording.
  const gifPage = await newPage();
  await gifPage.goto(url + '?toy=tramol5&input=net_gif.txt&frames=1', { waitUntil: 'load' });
  if (await waitFor(gifPage, () => window.tramolStatus.exited, 'the scripted net with a recording ends', 20000)) {
    const frameHashes = await gifPage.evaluate(async (hash) => {
      const of = eval(hash), t = window.tramolTest;
      const count = await t.loadFrames();
      return Array.from({ length: count }, (_, i) => {
        const f = t.frame(i + 1);
        return of(f.pixels, f.palette);
      });
    }, pictureHash);
    const gifFile = path.join(downloads, 'tramol5-0001.gif');
    for (let i = 0; i < 30 && !fs.existsSync(gifFile); ++i) await sleep(100);
    const gif = fs.existsSync(gifFile) ? decodeGif(fs.readFileSync(gifFile)) : { width: 0, height: 0, frames: [] };
    let shown = 0, rowsFollow = true;
    const matched = gif.frames.map((frame) => {
      const source = new Uint8Array(640 * 350);
      for (let y = 0; y < 480; ++y) {
        const row = frame.pixels.subarray(y * 640, (y + 1) * 640), r = Math.floor(y * 350 / 480);
        if (y === 0 || r !== Math.floor((y - 1) * 350 / 480)) source.set(row, r * 640);
        else rowsFollow &&= Buffer.compare(Buffer.from(row), Buffer.from(source.subarray(r * 640, (r + 1) * 640))) === 0;
      }
      const found = frameHashes.indexOf(hashOf(source, frame.palette), shown);
      if (found >= 0) shown = found;
      return found;
    });
    check('the page\'s GIF is 640 x 480, each frame a frame of the run in order, its rows in the monitor\'s pattern',
      gif.width === 640 && gif.height === 480 && gif.frames.length >= 5 && matched.every((n) => n >= 0) && rowsFollow,
      `${gif.frames.length} frames: frame files ${matched.map((n) => n + 1).join(' ')}`);
    const native = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-native-gif-'));
    const run = spawnSync(path.join(nativeDir, 'tramol5'), [], { env: { ...process.env, TRAMOL_VIDEO: 'headless', TRAMOL_INPUT: path.join(scripts, 'net_gif.txt'),
      TRAMOL_SAVE_DIR: native }, encoding: 'utf8' });
    const page = path.join(downloads, 'tramol5-0001.gif'), ours = path.join(native, 'tramol5-0001.gif');
    for (let i = 0; i < 30 && !fs.existsSync(page); ++i) await sleep(100);
    const same = fs.existsSync(page) && fs.existsSync(ours) && Buffer.compare(fs.readFileSync(page), fs.readFileSync(ours)) === 0;
    check('the page\'s GIF is the native toy\'s GIF of the same script, byte for byte', run.status === 0 && same,
      `native status ${run.status} ${run.stderr.trim()}; ${fs.existsSync(page) ? fs.statSync(page).size : 'no'} bytes from the page, ` +
      `${fs.existsSync(ours) ? fs.statSync(ours).size : 'no'} natively`);
    fs.rmSync(native, { recursive: true, force: true });
  }
  await gifPage.close();
} finally {
  await close();
  server.close();
  fs.rmSync(scripts, { recursive: true, force: true });
  fs.rmSync(downloads, { recursive: true, force: true });
}
finish();
