// Not a test: what the page costs in headless Chromium, for each toy at two viewports (a
// desktop's 1280 x 960 and a phone's 390 x 844 at device scale 3): the main thread's task
// time a browser frame and the script's share of it (Chromium's own metrics, over a time of
// a pointer moving in circles over the picture), the page's frame rate, the time to its
// first frame, and the size of each toy's files gzipped. Beside them, four floors, the same
// for pages with nothing drawn: one with no listener and no frames asked for, which is what
// the browser itself spends on a pointer moving over any page; one that asks for every
// browser frame and listens to the pointer, which no page animated from its main thread goes
// below; and two that only pass the pointer on to a worker holding the canvas and asking for
// every frame, in a message a move or through shared memory, which no page animated from a
// worker goes below (the page's main thread still takes the input). The pages are served
// cross-origin isolated, as the README asks of a server. Each figure is the lowest of
// `rounds` runs, taken in turn (the machine's other work only ever adds to a figure).
//   node measure.mjs build-web/site [seconds] [rounds]   (default 10 s a run, 3 rounds)
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import zlib from 'node:zlib';
import { launch, serve } from './browser.mjs';

const site = path.resolve(process.argv[2] || 'build-web/site');
const seconds = Number(process.argv[3] || 10);
const rounds = Math.max(1, Number(process.argv[4] || 3));
const VIEWPORTS = [
  { name: '1280 x 960', viewport: { width: 1280, height: 960, deviceScaleFactor: 1 } },
  { name: '390 x 844 @3', viewport: { width: 390, height: 844, deviceScaleFactor: 3, isMobile: true, hasTouch: true } },
];
const GOAL_MS = 0.5;

const gzipped = (file) => zlib.gzipSync(fs.readFileSync(path.join(site, file)), { level: 9 }).length;
const kib = (bytes) => (bytes / 1024).toFixed(1);

// The main thread's metrics so far, in ms: the time its tasks took, the script's share, and
// its CPU time (on a machine shared with other work, tasks also take time the thread waits
// for a processor).
async function metrics(session) {
  const { metrics: list } = await session.send('Performance.getMetrics');
  const get = (name) => list.find((m) => m.name === name).value * 1000;
  return { task: get('TaskDuration'), script: get('ScriptDuration'), cpu: get('ThreadTime') };
}

// Moves the pointer in circles over the picture until `until` (ms since the epoch).
async function circle(page, until) {
  const { width, height } = page.viewport();
  for (let i = 0; Date.now() < until; ++i) {
    const a = i / 10;
    await page.mouse.move(width / 2 + width * 0.3 * Math.cos(a), height / 2 + height * 0.25 * Math.sin(a));
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// The browser's frame rate, counted over a second (before the measured time, so that the
// count costs it nothing).
async function frameRate(page) {
  return page.evaluate(() => new Promise((resolve) => {
    let frames = -1, t0 = 0;
    const tick = (t) => {
      if (++frames === 0) t0 = t;
      if (t - t0 < 1000) requestAnimationFrame(tick);
      else resolve(frames * 1000 / (t - t0));
    };
    requestAnimationFrame(tick);
  }));
}

// The cost a browser frame of the page at `address` (a toy's when `toy` is given).
async function measure(browser, address, toy, viewport) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const session = await page.createCDPSession();
  await session.send('Performance.enable', { timeDomain: 'timeTicks' });
  await page.goto(address, { waitUntil: 'load' });
  let first = null;
  if (toy) {
    await page.waitForFunction(() => window.tramolStatus.firstFrameMs !== null, { timeout: 15000 });
    first = await page.evaluate(() => window.tramolStatus.firstFrameMs);
    if (toy === 'tramol4') {  // the landscape waits for a key before the chain falls
      await page.keyboard.press('Space');
      await page.waitForFunction(() => window.tramolStatus.frames > 10, { timeout: 5000 });
    }
  }
  const rate = await frameRate(page);
  const shown = () => page.evaluate(() => (window.tramolStatus ? window.tramolStatus.frames : 0));
  const s0 = await shown(), t0 = Date.now(), m0 = await metrics(session);
  await circle(page, t0 + seconds * 1000);
  const m1 = await metrics(session), t1 = Date.now(), s1 = await shown();
  await page.close();
  const frames = rate * (t1 - t0) / 1000;
  return { task: (m1.task - m0.task) / frames, script: (m1.script - m0.script) / frames, cpu: (m1.cpu - m0.cpu) / frames, rate, toyPerSecond: (s1 - s0) * 1000 / (t1 - t0), first };
}

// The floors' pages: the toys' canvas and the page's listeners, nothing drawn; no listener
// at all (what a moving pointer costs any page), the frames asked for on the main thread, or
// by a worker that is given the canvas and the pointer, in messages or in shared memory.
const FLOOR_HEAD = `<!doctype html><meta name="viewport" content="width=device-width, initial-scale=1">
<body style="margin:0;height:100vh;background:#000"><canvas id="screen" width="640" height="350"
style="width:100%;height:100%;display:block;image-rendering:pixelated"></canvas><script>
const canvas = document.getElementById('screen');`;
const FLOORS = [
  { name: 'nothing listened to, no frames asked for: the browser\'s own work for the pointer', file: 'floor-still.html', page: `${FLOOR_HEAD}
</script>` },
  { name: 'frames asked for on the main thread', file: 'floor.html', page: `${FLOOR_HEAD}
canvas.addEventListener('pointermove', () => {});
const tick = () => requestAnimationFrame(tick);
requestAnimationFrame(tick);
</script>` },
  { name: 'the pointer passed on to a worker', file: 'floor-worker.html', page: `${FLOOR_HEAD}
const worker = new Worker('floor-worker.js');
const offscreen = canvas.transferControlToOffscreen();
worker.postMessage({ canvas: offscreen }, [offscreen]);
canvas.addEventListener('pointermove', (event) => worker.postMessage({ pointer: [event.clientX, event.clientY] }));
</script>` },
  { name: 'the pointer passed on to a worker in shared memory', file: 'floor-shared.html', page: `${FLOOR_HEAD}
const worker = new Worker('floor-worker.js');
const offscreen = canvas.transferControlToOffscreen();
const place = new Float64Array(new SharedArrayBuffer(16));
worker.postMessage({ canvas: offscreen, place }, [offscreen]);
canvas.addEventListener('pointermove', (event) => {
  place[0] = event.clientX;
  place[1] = event.clientY;
});
</script>` },
];
const FLOOR_WORKER = `let pointer = null, place = null;
self.onmessage = ({ data }) => {
  if (data.pointer) pointer = data.pointer;
  if (data.place) place = data.place;
};
const tick = () => {
  if (place) pointer = [place[0], place[1]];
  requestAnimationFrame(tick);
};
requestAnimationFrame(tick);
`;

const extra = fs.mkdtempSync(path.join(os.tmpdir(), 'tramol-measure-'));
for (const { file, page } of FLOORS) fs.writeFileSync(path.join(extra, file), page);
fs.writeFileSync(path.join(extra, 'floor-worker.js'), FLOOR_WORKER);
const { server, url } = await serve(site, extra);
const { browser, close } = await launch();
let over = 0;
try {
  const own = ['index.html', 'page.js', 'share.js', 'offline.js', 'play.js', 'draw.js', 'shared-memory.js'].filter((f) => fs.existsSync(path.join(site, f)));
  console.log(`the page (${own.join(', ')}) gzipped: ${kib(own.reduce((n, f) => n + gzipped(f), 0))} KiB`);
  // Every page at every viewport once a round; of each, the run with the lowest task time.
  const runs = [
    ...FLOORS.map(({ name: what, file }) => ({ what, address: url + file, toy: null })),
    ...['tramol', 'tramol4', 'tramol5'].map((toy) => ({ what: toy, address: url + '?toy=' + toy, toy })),
  ].flatMap((run) => VIEWPORTS.map(({ name, viewport }) => ({ ...run, at: name, viewport, results: [] })));
  for (let round = 0; round < rounds; ++round)
    for (const run of runs) run.results.push(await measure(browser, run.address, run.toy, run.viewport));
  const lowest = (run) => run.results.reduce((a, b) => (b.task < a.task ? b : a));
  const all = (run) => (rounds > 1 ? ` (of ${run.results.map((r) => r.task.toFixed(3)).join(', ')})` : '');
  const floor = {};
  for (const run of runs.filter((r) => !r.toy)) {
    const r = lowest(run);
    floor[run.at] = (floor[run.at] || []).concat(r.task.toFixed(3));
    console.log(`floor (nothing drawn, ${run.what}) at ${run.at}: main-thread task ${r.task.toFixed(3)} ms a frame${all(run)} (script ${r.script.toFixed(3)} ms, ` +
      `CPU ${r.cpu.toFixed(3)} ms), browser frames at ${r.rate.toFixed(1)}/s`);
  }
  for (const run of runs.filter((r) => r.toy)) {
    if (run.viewport === VIEWPORTS[0].viewport)
      console.log(`${run.toy}: gzipped wasm ${kib(gzipped(run.toy + '.wasm'))} KiB + js ${kib(gzipped(run.toy + '.js'))} KiB`);
    const r = lowest(run);
    if (r.task > GOAL_MS) ++over;
    console.log(`  ${run.at}: main-thread task ${r.task.toFixed(3)} ms a frame${all(run)} (goal <= ${GOAL_MS} ms; floors ${floor[run.at].join(' and ')} ms; ` +
      `script ${r.script.toFixed(3)} ms, CPU ${r.cpu.toFixed(3)} ms), browser frames at ${r.rate.toFixed(1)}/s, the toy at ${r.toyPerSecond.toFixed(1)}/s, first frame ${r.first} ms`);
  }
  console.log(over ? `${over} figure(s) above the goal` : 'every figure within the goal');
} finally {
  await close();
  server.close();
  fs.rmSync(extra, { recursive: true, force: true });
}
