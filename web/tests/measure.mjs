// Not a test: the page's frame rate over 10 s for each toy in headless Chromium, the time to
// its first frame, and the size of each toy's files gzipped.
//   node measure.mjs build-web/site [seconds]
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { launch, serve } from './browser.mjs';

const site = path.resolve(process.argv[2] || 'build-web/site');
const seconds = Number(process.argv[3] || 10);
const { server, url } = await serve(site);
const { browser, close } = await launch();
try {
  for (const toy of ['tramol', 'tramol4', 'tramol5']) {
    const bytes = ['.wasm', '.js'].map((ext) => zlib.gzipSync(fs.readFileSync(path.join(site, toy + ext)), { level: 9 }).length);
    const page = await browser.newPage();
    await page.goto(url + '?toy=' + toy, { waitUntil: 'load' });
    await page.waitForFunction(() => window.tramolStatus.firstFrameMs !== null, { timeout: 15000 });
    const first = await page.evaluate(() => window.tramolStatus.firstFrameMs);
    if (toy === 'tramol4') {  // the landscape waits for a key before the chain falls
      await page.keyboard.press('Space');
      await page.waitForFunction(() => window.tramolStatus.frames > 10, { timeout: 5000 });
    }
    const rate = await page.evaluate((ms) => new Promise((resolve) => {
      const f0 = window.tramolStatus.frames, t0 = performance.now();
      setTimeout(() => resolve({ frames: window.tramolStatus.frames - f0, ms: performance.now() - t0 }), ms);
    }), seconds * 1000);
    const perSecond = rate.frames * 1000 / rate.ms;
    console.log(`${toy}: ${rate.frames} frames in ${(rate.ms / 1000).toFixed(3)} s = ${perSecond.toFixed(2)}/s ` +
      `(${((perSecond / 70 - 1) * 100).toFixed(2)} % from 70); first frame ${first} ms; ` +
      `gzipped wasm ${(bytes[0] / 1024).toFixed(1)} KiB + js ${(bytes[1] / 1024).toFixed(1)} KiB`);
    await page.close();
  }
} finally {
  await close();
  server.close();
}
