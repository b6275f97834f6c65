// A run passed on, in headless Chromium: a net dragged by the test's pointer is shared; the
// link, opened in a fresh profile, replays to the frames the native toy makes of the saved
// script (canvas = the page's frame files = the native frame files), shows its replay
// state, then takes the pointer. A native script opened through the file chooser or dropped
// on the picture gives the native frames. Hostile links are each refused in one line with
// the chooser, nothing played.
//   node share_test.mjs build-web/site build
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';
import { canvasBox, checks, launch, nearest, pagePoint, serve, sleep } from './browser.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const site = path.resolve(process.argv[2] || path.join(here, '../../build-web/site'));
const native = path.resolve(process.argv[3] || path.join(here, '../../build'));
const golden = path.join(here, '../../tests/golden');
const helpers = fs.readFileSync(path.join(here, 'page_helpers.js'), 'utf8');

const { check, waitFor, finish } = checks({ waitMs: 20000 });
// The native frame files (libpng's, filtered) as pixels and palette, hashed as tests/golden.
function pngPixels(file) {
  const bytes = fs.readFileSync(file);
  let at = 8, palette = null, width = 0, height = 0;
  const idat = [];
  while (at < bytes.length) {
    const length = bytes.readUInt32BE(at), type = bytes.toString('latin1', at + 4, at + 8), data = bytes.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') [width, height] = [data.readUInt32BE(0), data.readUInt32BE(4)];
    if (type === 'PLTE') palette = data;
    if (type === 'IDAT') idat.push(data);
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const pixels = new Uint8Array(width * height);
  let prior = new Uint8Array(width);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (width + 1)], row = Uint8Array.from(raw.subarray(y * (width + 1) + 1, (y + 1) * (width + 1)));
    for (let x = 0; x < width; ++x) {
      const a = x ? row[x - 1] : 0, b = prior[x], c = x ? prior[x - 1] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const add = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][filter];
      row[x] = (row[x] + add) & 255;
    }
    pixels.set(row, y * width);
    prior = row;
  }
  return { pixels, palette };
}
function framesHash(dir) {
  const names = fs.readdirSync(dir).filter((n) => n.endsWith('.png')).sort();
  let hash = 1469598103934665603n;
  const mix = (bytes) => {
    for (const b of bytes) hash = ((hash ^ BigInt(b)) * 1099511628211n) & 0xffffffffffffffffn;
  };
  for (const name of names) {
    const { pixels, palette } = pngPixels(path.join(dir, name));
    mix(pixels);
    mix(palette);
  }
  return { count: names.length, hash: names.length + ' frames ' + hash.toString(16).padStart(16, '0') };
}
function nativeFrames(toy, script) {
  const frames = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-native-'));
  execFileSync(path.join(native, toy), [], { env: { ...process.env, TRAMOL_VIDEO: 'headless', TRAMOL_INPUT: script, TRAMOL_FRAMES: frames } });
  const result = framesHash(frames);
  fs.rmSync(frames, { recursive: true, force: true });
  return result;
}

const scripts = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-scripts-'));
const netDrag = path.join(golden, 'tramol5_drag.script');  // the golden run of the net
const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-downloads-'));
const { server, url } = await serve(site);

async function newPage(browser) {
  const page = await browser.newPage();
  await page.evaluateOnNewDocument(helpers);
  page.errors = [];
  page.on('pageerror', (error) => page.errors.push(String(error)));
  return page;
}
// Canvas pictures read back during the run that differ from the page's frame file of the same number (up to `limit`).
const differing = (page, limit) => page.evaluate(async (limit) => {
  const t = window.tramolTest;
  await t.loadFrames();
  return t.samples.filter((s) => s.shown <= limit).map((s) => ({ shown: s.shown, diff: t.compare(s.rgb, s.shown) })).filter((s) => s.diff);
}, limit);

let link = null, saved = null;
const first = await launch();
try {
  // A net dragged about by the pointer for 3 s, then shared and saved.
  const page = await newPage(first.browser);
  await (await page.createCDPSession()).send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.goto(url + '?toy=tramol5', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.shown > 0, 'the net starts')) {
    const box = await canvasBox(page);
    for (let i = 0; i < 180; ++i) {
      const to = pagePoint(box, 320 + 250 * Math.cos(i / 9), 175 + 140 * Math.sin(i / 7));
      await page.mouse.move(to.x, to.y);
      await sleep(16);
    }
    await page.click('#pause');  // so that the link and the saved script hold the same run
    await page.click('#share');
    await waitFor(page, () => window.tramolStatus.link, 'Share gives a link', 5000);
    link = await page.evaluate(() => window.tramolStatus.link);
    const shown = await page.evaluate(() => ({ box: !document.getElementById('sharebox').hidden, field: document.getElementById('link').value }));
    check('Share gives a #run= link and shows it', /#run=[\w-]+$/.test(link || '') && link.startsWith(url) && shown.box && shown.field === link,
      `${(link || '').length} characters`);
    await page.click('#save-script');  // beside the link
    saved = path.join(downloads, 'tramol5-run.txt');
    for (let i = 0; i < 50 && !fs.existsSync(saved); ++i) await sleep(100);
    check('Save script gives the run as a script', fs.existsSync(saved), fs.readdirSync(downloads).join(', '));
    const same = await page.evaluate(async (text) => (await runLink.decode(window.tramolStatus.link.split('#run=')[1])).script ===
      runLink.eventLines(text).join('\n') + '\n', fs.existsSync(saved) ? fs.readFileSync(saved, 'utf8') : '');
    check('the link holds the events of the saved script', same);
    const title = await page.$eval('#share', (b) => b.title);
    check("the Share button's title names its host key from the table", title.endsWith('(also F2)'), title);
  }
  check('no script errors while sharing', page.errors.length === 0, page.errors.join('; '));
} finally {
  await first.close();
}

const fresh = await launch();  // a fresh profile, as a person the link was sent to
try {
  if (link && fs.existsSync(saved)) {
    const expected = nativeFrames('tramol5', saved);
    const page = await newPage(fresh.browser);
    const value = link.slice(link.indexOf('#'));
    await page.goto(url + '?frames=1' + value, { waitUntil: 'load' });
    await page.evaluate(() => window.tramolTest.startSampling());
    if (await waitFor(page, () => window.tramolStatus.shown > 0, 'the link starts its replay')) {
      const during = await page.evaluate(() => ({ replaying: window.tramolStatus.replaying, toy: window.tramolStatus.toy,
        banner: !document.getElementById('replay').hidden && document.getElementById('replay').textContent }));
      check('the link replays the net, with its replay state shown', during.replaying && during.toy === 'tramol5' && /Replay/.test(during.banner),
        JSON.stringify(during));
      if (await waitFor(page, () => !window.tramolStatus.replaying, 'the replay runs out', 30000)) {
        const handedOver = await page.evaluate(() => ({ frames: window.tramolStatus.frames, banner: document.getElementById('replay').textContent }));
        // The page looks once a browser frame, and a browser frame may hold a few of the toy's
        // (more on a busy machine, where the toy catches up with the wall clock).
        check('the replay hands over where the run ends', handedOver.frames >= expected.count - 1 && handedOver.frames <= expected.count + 35 &&
          /yours/.test(handedOver.banner), `${handedOver.frames} pages when the page saw the hand-over, ${expected.count} natively`);
        await waitFor(page, (n) => window.tramolStatus.frames > n, 'the net goes on after the hand-over', 5000, expected.count);
        // Then the pointer drives the net's corner, to a place nothing is drawn near: the toy's
        // mouse goes there, as the input it saw says. (The picture cannot say it: the corner is
        // drawn a step of its speed off the pointer, and a net jerked that far may swing wide
        // for seconds.) Soon after the hand-over, before the frames are read back, as the toy
        // runs on (in the page's worker) while the test reads them.
        const box = await canvasBox(page);
        let spot = null, away = 0;
        for (const [x, y] of [[600, 330], [40, 330], [600, 30], [320, 340], [560, 200]]) {
          away = await nearest(page, x, y);
          if (away > 30) {
            spot = [x, y];
            break;
          }
        }
        const [sx, sy] = spot || [600, 330];
        const to = pagePoint(box, sx, sy);
        const seen = (await page.evaluate(() => window.tramolRun.input())).split('\n').length - 2;  // its closing line is made anew
        await page.mouse.move(to.x, to.y, { steps: 4 });
        const reached = await waitFor(page, async ([place, from]) => (await window.tramolRun.input()).split('\n').slice(from).some((l) => l.endsWith(place)),
          'the toy\'s mouse follows the pointer after the replay', 5000, [` mouse ${sx} ${sy}`, seen]);
        check('after the replay the pointer drags the net', spot && reached, `nothing within ${away.toFixed(1)} px of (${sx}, ${sy}) before`);
        const after = await page.evaluate(async (n) => ({ hash: await window.tramolTest.framesHash(n) }), expected.count);
        check("the replay's frames are the native frames of the saved script", after.hash === expected.hash,
          `${after.hash}, native ${expected.hash}`);
        const off = await differing(page, expected.count);
        const samples = await page.evaluate(() => window.tramolTest.samples.length);
        check('the canvas showed frame N as frame file N during the replay', samples >= 10 && off.length === 0,
          `${samples} pictures; ${JSON.stringify(off.slice(0, 2))}`);

        // Shared again: the link holds the replayed run and what the pointer did after it.
        await (await page.createCDPSession()).send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
        fs.rmSync(saved, { force: true });
        await page.click('#pause');
        await page.click('#share');
        await page.click('#save-script');
        for (let i = 0; i < 50 && !fs.existsSync(saved); ++i) await sleep(100);
        const again = await page.evaluate(() => window.tramolStatus.link);
        if (fs.existsSync(saved) && again && again !== link) {
          const whole = nativeFrames('tramol5', saved);
          const replay = await newPage(fresh.browser);
          await replay.goto(url + '?frames=1&again=1' + again.slice(again.indexOf('#')), { waitUntil: 'load' });
          if (await waitFor(replay, (n) => !window.tramolStatus.replaying && window.tramolStatus.frames >= n, 'the link made after a hand-over replays', 30000, whole.count)) {
            const hash = await replay.evaluate((n) => window.tramolTest.framesHash(n), whole.count);
            check('a link made after the hand-over replays both parts to the native frames', hash === whole.hash && whole.count > expected.count,
              `${hash}, native ${whole.hash}`);
          }
          await replay.close();
        } else {
          check('a link and a script made after the hand-over', false, String(again));
        }
      }
    }
    check('no script errors while replaying', page.errors.length === 0, page.errors.join('; '));
  } else {
    check('a link and a script to replay', false, 'none made');
  }

  // Native scripts opened in the page: through the file chooser (for the toy on screen) and
  // dropped on the picture (the toy its header names).
  const page = await newPage(fresh.browser);
  await page.goto(url + '?toy=tramol5&frames=1', { waitUntil: 'load' });
  await waitFor(page, () => window.tramolStatus.shown > 0, 'the net starts');
  const chooser = await page.$('#script-file');
  await chooser.uploadFile(netDrag);
  // Sampled from the replay's start: a picture of the toy it replaced is no frame of it.
  if (await waitFor(page, () => window.tramolStatus.replaying, 'an opened script replays') &&
      (await page.evaluate(() => window.tramolTest.startSampling()), true) &&
      await waitFor(page, () => window.tramolStatus.exited, 'the opened script runs to its key')) {
    const result = await page.evaluate(async () => ({ hash: await window.tramolTest.framesHash(), status: window.tramolStatus.status }));
    const want = fs.readFileSync(path.join(golden, 'tramol5_drag.hash'), 'utf8').trim();
    check('a script opened from the file chooser gives the native frames', result.hash === want && result.status === 0,
      `${result.hash}, golden ${want}, status ${result.status}`);
    const off = await differing(page, Infinity);
    check('and the canvas showed them', off.length === 0, JSON.stringify(off.slice(0, 2)));
  }
  if (saved && fs.existsSync(saved)) {
    const expected = nativeFrames('tramol5', saved);
    await page.goto(url + '?toy=tramol&frames=1', { waitUntil: 'load' });
    await waitFor(page, () => window.tramolStatus.shown > 0, 'the chain starts');
    await page.evaluate((text) => {
      const data = new DataTransfer();
      data.items.add(new File([text], 'tramol5-run.txt', { type: 'text/plain' }));
      document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: data, bubbles: true, cancelable: true }));
    }, fs.readFileSync(saved, 'utf8'));
    if (await waitFor(page, () => window.tramolStatus.toy === 'tramol5' && window.tramolStatus.shown > 0 && !window.tramolStatus.replaying,
      'a dropped script replays its toy', 30000)) {
      const hash = await page.evaluate((n) => window.tramolTest.framesHash(n), expected.count);
      check('a script dropped on the picture plays the toy it names, to the native frames', hash === expected.hash, `${hash}, native ${expected.hash}`);
    }
  }

  // Hostile links: each refused in one line, with the chooser, nothing played.
  const good = link ? link.slice(link.indexOf('#run=') + 5) : '';
  const made = await page.evaluate(async () => ({
    toy: await runLink.encode('tramol9', '0 mouse 100 100\n'),
    line: await runLink.encode('tramol5', '0 mouse 100 100\n20 mouse 200 200\n10 jump 3\n'),
  }));
  const hostile = [
    { what: 'empty', value: '', says: /is empty/ },
    { what: 'truncated', value: good.slice(0, Math.floor(good.length / 2)), says: /damaged or cut short/ },
    { what: 'a wrong toy', value: made.toy, says: /toy "tramol9"/ },
    { what: 'a script with a refused line', value: made.line, says: /run\.txt:3: expected .* got 'jump'/ },
    { what: '10 MB', value: 'A'.repeat(10 * 1048576), says: /10\.0 MB long/ },
  ];
  for (const [i, c] of hostile.entries()) {
    await page.goto(url + '?n=' + i, { waitUntil: 'load' });
    await page.evaluate((value) => { location.hash = '#run=' + value; }, c.value);
    const refused = await waitFor(page, () => !document.getElementById('chooser').hidden && !document.getElementById('message').hidden &&
      /not played/.test(document.getElementById('message').textContent), `a ${c.what} link is refused`, 10000);
    if (!refused) continue;
    const state = await page.evaluate(() => ({ text: document.getElementById('message').textContent, toy: window.tramolStatus.toy,
      shown: window.tramolStatus.shown, replaying: window.tramolStatus.replaying, banner: !document.getElementById('replay').hidden }));
    check(`a link of ${c.what} is refused in one line with the chooser, nothing played`,
      !state.text.includes('\n') && c.says.test(state.text) && state.toy === null && state.shown === 0 && !state.replaying && !state.banner,
      JSON.stringify(state).slice(0, 300));
  }
  // The coding holds every event a script can have as the toys write it, and any other line
  // as it is; a run longer than a link holds is refused with a message, and no link made.
  const cases = [
    ['the forms', '0 mouse 20 20\n14.285 mouse 21 20 1\n28.571 mouse 23 19 7\n100 key\n100 key q\n101.5 key ctrl+shift+f1\n102 key é\n5000 end\n'],
    ['far and exact', '0 mouse -2147483648 2147483647\n0.001 mouse 0 0\n86399999.999 key esc\n'],
    ['lines as they are', '# a note\n\n0   mouse  5 5\r\n10 mouse 1 2 3 4\n5 key\n7 hop\n'],
  ];
  const coded = await page.evaluate(async (cases) => Promise.all(cases.map(async ([what, text]) => {
    const { toy, script } = await runLink.decode(await runLink.encode('tramol5', text));
    return { what, toy, script };
  })), cases);
  const canonical = ['0 mouse 20 20\n14.285 mouse 21 20 1\n28.571 mouse 23 19 7\n100 key\n100 key q\n101.5 key ctrl+shift+f1\n102 key é\n5000 end\n',
    '0 mouse -2147483648 2147483647\n0.001 mouse 0 0\n86399999.999 key esc\n', '0 mouse 5 5\n10 mouse 1 2 3 4\n5 key\n7 hop\n'];
  for (const [i, c] of coded.entries())
    check(`a link codes ${c.what}`, c.toy === 'tramol5' && c.script === canonical[i], JSON.stringify(c.script));
  await page.goto(url + '?toy=tramol5', { waitUntil: 'load' });
  if (await waitFor(page, () => window.tramolStatus.shown > 5, 'the net starts')) {
    const before = await page.evaluate(() => window.tramolStatus.link);
    await page.evaluate(() => { runLink.MAX_LINK = 8; });  // any run is longer than that
    await page.click('#share');
    await waitFor(page, () => /too long for a link/.test(document.getElementById('message').textContent), 'a run too long for a link is refused', 5000);
    const after = await page.evaluate(() => ({ link: window.tramolStatus.link, text: document.getElementById('message').textContent }));
    check('a run too long for a link is refused with a message, and no link made', after.link === before && /Save it as a script|save it as a script/.test(after.text),
      after.text);
  }
  check('no script errors with the opened scripts and the hostile links', page.errors.length === 0, page.errors.join('; '));
} finally {
  await fresh.close();
  server.close();
  fs.rmSync(scripts, { recursive: true, force: true });
  fs.rmSync(downloads, { recursive: true, force: true });
}
finish();
