// The page in headless Chromium: it loads and offers the three toys; a toy starts from the
// URL; the pointer moved through the browser reaches the toy (link 0 of the chain next to
// it), through memory shared with the player on an isolated page and in messages from a
// server without the isolation headers; 2 s of the page give 140 frames within 2 %; a key
// ends the toy with status 0, also one given at the first frame the status shows; a hidden
// tab holds the toy and it resumes without a burst; and each golden run
// (tests/golden/runs.txt) shows on the canvas frame N as frame file N, with every frame file
// as the native golden run's, and the net's at three viewports besides. The buttons:
// Picture, Record, Pause, Restart.
//   node browser_test.mjs <build>/web/site
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { canvasBox, checks, decodePng, launch, nearest, pagePoint, serve, sleep } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const golden = path.join(here, '../../tests/golden');
const helpers = fs.readFileSync(path.join(here, 'page_helpers.js'), 'utf8');

const { check, waitFor, finish } = checks({ waitMs: 15000 });

// Where the canvas read back (640 x 350 RGB) differs from a decoded picture: the first pixel, or null.
function firstDifference(rgb, { pixels, palette }) {
  for (let i = 0; i < pixels.length; ++i) {
    const c = pixels[i] * 3;
    if (rgb[i * 3] !== palette[c] || rgb[i * 3 + 1] !== palette[c + 1] || rgb[i * 3 + 2] !== palette[c + 2])
      return { x: i % 640, y: Math.floor(i / 640), index: pixels[i], canvas: rgb.slice(i * 3, i * 3 + 3) };
  }
  return null;
}

// The golden runs, as the native tests read them: name, toy, telling frame.
const goldenRuns = fs.readFileSync(path.join(golden, 'runs.txt'), 'utf8').split('\n')
  .filter((line) => line.trim() && !line.startsWith('#'))
  .map((line) => { const [name, toy] = line.trim().split(/\s+/); return { name, toy }; });
const scripts = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-scripts-'));
// F5 first and in the middle of a script: the toy starts over and the run still ends.
fs.writeFileSync(path.join(scripts, 'net_f5.txt'), '0 key f5\n100 mouse 300 200\n200 key f5\n300 mouse 500 100\n500 key\n');
fs.writeFileSync(path.join(scripts, 'net_drag.txt'), '0 mouse 20 20\n50 mouse 600 20\n100 mouse 20 340\n150 mouse 639 349\n200 mouse 0 0\n500 key\n');

// The chain on the page: link 0 follows the pointer moved through the browser, and over the
// black bar beside the picture the pointer stands at the picture's edge.
async function followsThePointer(page, how) {
  const box = await canvasBox(page);
  const away = await nearest(page, 500, 300);
  check(`before the move nothing is drawn near (500, 300), ${how}`, away > 30, `nearest ${away.toFixed(1)} px`);
  const to = pagePoint(box, 500, 300);
  await page.mouse.move(to.x - 40, to.y - 30);
  await page.mouse.move(to.x, to.y, { steps: 4 });
  // Link 0 follows the pointer and the chain swings about it: over a second link 0 comes
  // within a few pixels of it.
  let closest = Infinity;
  for (let i = 0; i < 20; ++i) {
    await sleep(50);
    closest = Math.min(closest, await nearest(page, 500, 300));
  }
  check(`link 0 is next to the pointer moved through the browser, ${how}`, closest <= 3, `within ${closest.toFixed(1)} px`);
  // Over the black bar beside the picture the pointer stands at the picture's edge.
  const bar = { x: box.x + box.width + 16, y: to.y };
  await page.mouse.move(bar.x, bar.y, { steps: 4 });
  let atEdge = Infinity;
  for (let i = 0; i < 20; ++i) {
    await sleep(50);
    atEdge = Math.min(atEdge, await nearest(page, 639, 300));
  }
  check(`over the bar beside the picture the pointer is at its edge, ${how}`, atEdge <= 3, `within ${atEdge.toFixed(1)} px of (639, 300)`);
}

const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-downloads-'));
const { server, url } = await serve(site, [golden, scripts]);  // the golden scripts and these beside the site
const { browser, close } = await launch();
try {
  const page = await browser.newPage();
  // Wider than 4:3, so that black bars stand beside the picture.
  await page.setViewport({ width: 1400, height: 900 });
  await page.evaluateOnNewDocument(helpers);
  const errors = [];
  page.on('pageerror', (error) => errors.push(String(error)));
  await (await page.createCDPSession()).send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });


  // The chooser: three toys, none running.
  await page.goto(url, { waitUntil: 'load' });
  const chooser = await page.evaluate(() => ({
    visible: !document.getElementById('chooser').hidden,
    plays: [...document.querySelectorAll('#chooser button[data-toy]')].map((b) => b.dataset.toy),
    toy: window.tramolStatus.toy,
  }));
  check('the page offers the three toys', chooser.visible && chooser.plays.join() === 'tramol,tramol4,tramol5' && chooser.toy === null,
    JSON.stringify(chooser));

  // The chain from the URL; link 0 follows the pointer moved through the browser.
  const started = Date.now();
  await page.goto(url + '?toy=tramol', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.shown > 0, 'the chain starts')) {
    const status = await page.evaluate(() => window.tramolStatus);
    check('the chain starts from the URL', status.toy === 'tramol' && !status.exited, `first frame after ${status.firstFrameMs} ms in the page, ${Date.now() - started} ms from goto`);
    console.log(`time to first frame: ${status.firstFrameMs} ms`);

    check('served with the isolation headers the page is cross-origin isolated', await page.evaluate(() => crossOriginIsolated));
    await followsThePointer(page, 'its moves in memory shared with the player');

    // 2 s of the page: 70 emulated refreshes a second.
    const rate = await page.evaluate(() => new Promise((resolve) => {
      const f0 = window.tramolStatus.frames, t0 = performance.now();
      setTimeout(() => resolve({ frames: window.tramolStatus.frames - f0, ms: performance.now() - t0 }), 2000);
    }));
    const expected = 140 * rate.ms / 2000;
    check('2 s of the page show 140 frames within 2 %', Math.abs(rate.frames - expected) <= expected * 0.02, `${rate.frames} frames in ${rate.ms.toFixed(1)} ms`);

    // A hidden tab holds the toy; shown again it goes on at 70 a second, without catching up.
    const other = await browser.newPage();
    await other.bringToFront();
    await sleep(200);
    const hidden = await page.evaluate(() => document.visibilityState);
    const before = await page.evaluate(() => window.tramolStatus.frames);
    await sleep(1000);
    const during = await page.evaluate(() => window.tramolStatus.frames);
    await page.bringToFront();
    await other.close();
    const resumed = await page.evaluate(() => new Promise((resolve) => {
      const f0 = window.tramolStatus.frames, t0 = performance.now();
      setTimeout(() => resolve({ frames: window.tramolStatus.frames - f0, ms: performance.now() - t0 }), 1000);
    }));
    check('a hidden tab holds the toy', hidden === 'hidden' && during - before <= 2, `${hidden}, ${during - before} frames in 1 s hidden`);
    check('shown again it resumes at 70 a second, no burst', Math.abs(resumed.frames - 70 * resumed.ms / 1000) <= 4,
      `${resumed.frames} frames in ${resumed.ms.toFixed(0)} ms`);

    // The page's buttons: Picture saves the screen as it is; Pause holds the toy and it
    // resumes without a burst; Restart starts it again.
    // The picture and the canvas at the same moment, between two of the toy's frames.
    const both = await page.evaluate(() => window.tramolTest.pictureAndScreen());
    const png = decodePng(Buffer.from(both.png));
    const picture = JSON.stringify(firstDifference(both.rgb, png));
    check('Picture gives the screen as a 640 x 350 PNG', picture === 'null', picture);
    await page.click('#record');
    await sleep(1000);
    await page.click('#record');
    await page.click('#picture');
    const saved = (name) => path.join(downloads, name);
    for (let i = 0; i < 50 && !(fs.existsSync(saved('tramol-0001.gif')) && fs.existsSync(saved('tramol.png'))); ++i) await sleep(100);
    const head = (name, n) => fs.existsSync(saved(name)) ? [...fs.readFileSync(saved(name)).subarray(0, n)] : [];
    check('Record saves a GIF and Picture a PNG', String.fromCharCode(...head('tramol-0001.gif', 6)) === 'GIF89a' && head('tramol.png', 4).join() === '137,80,78,71',
      fs.readdirSync(downloads).join(', '));
    const framesNow = () => page.evaluate(() => window.tramolStatus.frames);
    await page.click('#pause');
    const pausedAt = await framesNow();
    await sleep(500);
    const pausedFor = (await framesNow()) - pausedAt;
    await page.click('#pause');
    const afterPause = await page.evaluate(() => new Promise((resolve) => {
      const f0 = window.tramolStatus.frames, t0 = performance.now();
      setTimeout(() => resolve({ frames: window.tramolStatus.frames - f0, ms: performance.now() - t0 }), 1000);
    }));
    check('Pause holds the toy and it resumes at 70 a second', pausedFor <= 1 && Math.abs(afterPause.frames - 70 * afterPause.ms / 1000) <= 4,
      `${pausedFor} frames in 0.5 s paused, then ${afterPause.frames} in ${afterPause.ms.toFixed(0)} ms`);
    const beforeRestart = await framesNow();
    await page.click('#restart');
    const restarted = await waitFor(page, (n) => window.tramolStatus.shown > 0 && window.tramolStatus.frames < n, 'Restart starts the toy again', 5000, beforeRestart);
    if (restarted) check('Restart starts the toy again', true, `${beforeRestart} frames, then ${await framesNow()}`);

    // Alt+Enter is the host's (fullscreen), never the toy's: any key the toy got would end it.
    // The browser takes its time to switch on a busy machine: each press waits for the switch
    // (up to 5 s), so that the second press does not come while the first is still going on.
    const fullscreen = async (expected) => {
      await page.keyboard.down('Alt');
      await page.keyboard.press('Enter');
      await page.keyboard.up('Alt');
      await page.waitForFunction((id) => (document.fullscreenElement ? document.fullscreenElement.id : null) === id,
        { timeout: 5000 }, expected).catch(() => {});
      return page.evaluate(() => [document.fullscreenElement ? document.fullscreenElement.id : null, window.tramolStatus.exited]);
    };
    const on = await fullscreen('stage'), off = await fullscreen(null);
    check('Alt+Enter switches fullscreen on and off and never reaches the toy', on[0] === 'stage' && off[0] === null && !off[1],
      JSON.stringify({ on, off }));

    await page.keyboard.press('x');
    if (await waitFor(page, () => window.tramolStatus.exited, 'a key ends the chain', 5000)) {
      const end = await page.evaluate(() => window.tramolStatus);
      check('a key ends the chain with status 0', end.status === 0, JSON.stringify({ status: end.status, error: end.error }));
    }

    // The status shows a frame only once the page takes the toy's keys: a key given at the
    // first browser frame that shows one reaches the toy (the worker's shared counts run
    // ahead of its messages, and a key the page did not yet take would be the browser's).
    await page.click('#restart');
    const keyAtFirstFrame = await page.evaluate(() => new Promise((resolve) => {
      const look = () => {
        if (window.tramolStatus.toy !== 'tramol' || window.tramolStatus.exited || !(window.tramolStatus.shown > 0))
          return requestAnimationFrame(look);
        document.dispatchEvent(new KeyboardEvent('keydown', { key: 'x', bubbles: true }));
        resolve(window.tramolStatus.frames);
      };
      look();
    }));
    if (await waitFor(page, () => window.tramolStatus.exited, 'a key at the first frame shown ends the chain', 5000)) {
      const end = await page.evaluate(() => window.tramolStatus);
      check('a key at the first frame shown ends the chain with status 0', end.status === 0,
        JSON.stringify({ frames: keyAtFirstFrame, status: end.status, error: end.error }));
    }
  }

  // The landscape waits for a key before its chain falls; the next key ends it.
  await page.goto(url + '?toy=tramol4', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.shown > 0, 'the landscape starts')) {
    await sleep(300);
    const waiting = await page.evaluate(() => window.tramolStatus.frames);
    await page.keyboard.press('Space');
    const falling = await waitFor(page, (n) => window.tramolStatus.frames > n + 35, 'a key drops the chain', 5000, waiting);
    await page.keyboard.press('Enter');
    const ended = falling && await waitFor(page, () => window.tramolStatus.exited, 'the next key ends the landscape', 5000);
    if (ended) check('the landscape waits for a key, runs, and ends at the next', waiting <= 2 && (await page.evaluate(() => window.tramolStatus.status)) === 0,
      `${waiting} pages shown while it waited`);
  }

  // Settings in the address: without a mouse driver link 0 stays where the toy put it; a
  // value that is not accepted is refused as natively, with status 2.
  await page.goto(url + '?toy=tramol&mouse=none', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.shown > 0, 'the chain starts without a mouse driver')) {
    const box = await canvasBox(page);
    const to = pagePoint(box, 500, 300);
    await page.mouse.move(to.x, to.y, { steps: 4 });
    await sleep(500);
    const [there, start] = [await nearest(page, 500, 300), await nearest(page, 20, 20)];
    check('mouse=none: link 0 stays by (20, 20), where the toy put it', there > 30 && start <= 12, `nearest to the pointer ${there.toFixed(1)} px, to (20, 20) ${start.toFixed(1)} px`);
  }
  await page.goto(url + '?toy=tramol5&mouse=yes', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.exited, 'mouse=yes is refused', 5000)) {
    const end = await page.evaluate(() => window.tramolStatus);
    check('mouse=yes is refused with status 2', end.status === 2 && end.error.includes("TRAMOL_MOUSE='yes' is not accepted"), JSON.stringify(end.error));
  }

  // Each golden run: the canvas shows frame N as frame file N, and the frame files are the
  // native golden run's.
  for (const run of goldenRuns) {
    await page.goto(url + `?toy=${run.toy}&input=${run.name}.script&frames=1`, { waitUntil: 'load' });
    await page.evaluate(() => window.tramolTest.startSampling());
    if (!await waitFor(page, () => window.tramolStatus.exited, `${run.name} runs to its end`, 30000)) continue;
    const result = await page.evaluate(async () => {
      const t = window.tramolTest;
      const hash = await t.framesHash();
      const differing = t.samples.map((s) => ({ shown: s.shown, diff: t.compare(s.rgb, s.shown) })).filter((s) => s.diff);
      const c = document.getElementById('screen').getBoundingClientRect(), st = document.getElementById('stage').getBoundingClientRect();
      const drawn = await window.tramolCanvas.read();
      return { status: window.tramolStatus.status, hash, samples: t.samples.length, differing,
        size: [drawn.width, drawn.height], box: [c.x - st.x, c.y - st.y, c.width, c.height], stage: [st.width, st.height] };
    });
    const expected = fs.readFileSync(path.join(golden, run.name + '.hash'), 'utf8').trim();
    check(`${run.name} ends with status 0`, result.status === 0, String(result.status));
    check(`${run.name}: the browser's frame files are the native golden run's`, result.hash === expected, `${result.hash}, golden ${expected}`);
    const canvasMatches = result.samples >= 10 && result.differing.length === 0;
    const detail = `${result.samples} pictures read back; ${JSON.stringify(result.differing.slice(0, 3))}`;
    check(`${run.name}: the canvas shows frame N as frame file N`, canvasMatches, detail);
  }
  // Only a plain file name of the folder is an input script: no dot names.
  for (const name of ['..', '.', '.hidden']) {
    await page.goto(url + '?toy=tramol5&input=' + encodeURIComponent(name), { waitUntil: 'load' });
    if (await waitFor(page, () => window.tramolStatus.exited, 'input=' + name + ' is refused', 5000)) {
      const end = await page.evaluate(() => window.tramolStatus);
      check('input=' + name + ' is refused with status 2, fetching nothing', end.status === 2 && end.error.includes('is not accepted'),
        JSON.stringify(end));
    }
  }
  // Frame files, kept without bound, only for the harness's own origin (127.0.0.1).
  await page.goto(url.replace('127.0.0.1', 'localhost') + '?toy=tramol5&input=net_drag.txt&frames=1', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.exited, 'the scripted net runs from localhost', 20000)) {
    const kept = await page.evaluate(async () => (await window.tramolRun.files('/frames')).length);
    check('frames=1 keeps no frame files for another origin', kept === 0, kept + ' entries in /frames');
  }

  // F5 first starts nothing over; a later one ends the run, saying so (the page's build
  // cannot unwind the toy): never a frozen page.
  await page.goto(url + '?toy=tramol5&input=net_f5.txt', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.exited, 'a script with F5 comes to its end', 20000)) {
    const end = await page.evaluate(() => window.tramolStatus);
    check('a script with F5 later on ends with status 1, saying why, after its frames',
      end.status === 1 && end.frames > 10 && end.error.includes('cannot start the toy over'), JSON.stringify(end));
  }

  // A scripted run: the canvas shows frame N as frame file N, and the frame files are the
  // native golden run's; at a desktop's viewport, a phone's (device scale 3) and a large
  // one, where the canvas repeats each pixel a different number of times across and down.
  // The canvas lies on the picture's 4:3 place, centred on the stage.
  // The drawing is the worker's, and once the page's own (draw=page, as where a browser has
  // no OffscreenCanvas).
  const viewports = [
    { name: '1024 x 768', viewport: { width: 1024, height: 768, deviceScaleFactor: 1 }, draw: 'worker' },
    { name: '390 x 844 at device scale 3', viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true }, draw: 'worker' },
    { name: '1920 x 1200', viewport: { width: 1920, height: 1200, deviceScaleFactor: 1 }, draw: 'worker' },
    { name: '1024 x 768 drawn by the page', viewport: { width: 1024, height: 768, deviceScaleFactor: 1 }, draw: 'page' },
  ];
  for (const { name, viewport, draw } of viewports) {
    await page.setViewport(viewport);
    await page.goto(url + '?toy=tramol5&input=tramol5_drag.script&frames=1' + (draw === 'page' ? '&draw=page' : ''), { waitUntil: 'load' });
    const where = await page.evaluate(() => window.tramolCanvas.where);
    check(`the canvas is drawn by the ${draw} at ${name}`, where === draw, where);
    await page.evaluate(() => window.tramolTest.startSampling());
    if (!(await waitFor(page, () => window.tramolStatus.exited, `the scripted net runs to its end at ${name}`, 20000))) continue;
    const result = await page.evaluate(async () => {
      const t = window.tramolTest;
      const hash = await t.framesHash();
      const differing = t.samples.map((s) => ({ shown: s.shown, diff: t.compare(s.rgb, s.shown) })).filter((s) => s.diff);
      const c = document.getElementById('screen').getBoundingClientRect(), st = document.getElementById('stage').getBoundingClientRect();
      const drawn = await window.tramolCanvas.read();
      return { status: window.tramolStatus.status, hash, samples: t.samples.length, differing,
        size: [drawn.width, drawn.height], box: [c.x - st.x, c.y - st.y, c.width, c.height], stage: [st.width, st.height] };
    });
    const expected = fs.readFileSync(path.join(golden, 'tramol5_drag.hash'), 'utf8').trim();
    check(`the scripted net ends with status 0 at ${name}`, result.status === 0, String(result.status));
    check(`the browser's frame files are the native golden run's at ${name}`, result.hash === expected, `${result.hash}, golden ${expected}`);
    check(`the canvas shows frame N as frame file N at ${name}`, result.samples >= 10 && result.differing.length === 0,
      `${result.samples} pictures read back from a ${result.size.join(' x ')} canvas; ${JSON.stringify(result.differing.slice(0, 3))}`);
    const [x, y, w, h] = result.box, [sw, sh] = result.stage, px = 1 / viewport.deviceScaleFactor;
    const fills = Math.abs(w - sw) <= px || Math.abs(h - sh) <= px;
    check(`the canvas lies on the 4:3 place, centred, at ${name}`, fills && Math.abs(w * 3 - h * 4) <= 4 * px &&
      Math.abs(x - (sw - w) / 2) <= px && Math.abs(y - (sh - h) / 2) <= px, JSON.stringify(result.box) + ' on ' + JSON.stringify(result.stage));
  }
  // Served without the isolation headers (a plain static server, before its service worker
  // answers): the page passes the pointer and hears the counts in messages.
  const plain = await serve(site, [], { isolated: false });
  try {
    await page.goto(plain.url + '?toy=tramol', { waitUntil: 'load' });
    if (await waitFor(page, () => window.tramolStatus.shown > 0, 'the chain starts from a server without the isolation headers')) {
      check('from a server without the isolation headers the page is not isolated', !(await page.evaluate(() => crossOriginIsolated)));
      await followsThePointer(page, 'its moves in messages');
      const frames = await page.evaluate(() => window.tramolStatus.frames);
      await waitFor(page, (n) => window.tramolStatus.frames > n + 35, 'the counts come in messages', 5000, frames);
    }
  } finally {
    plain.server.close();
  }
  check('no script errors on the page', errors.length === 0, errors.join('; '));
} finally {
  await close();
  server.close();
  fs.rmSync(downloads, { recursive: true, force: true });
}
finish();
