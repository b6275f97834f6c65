// The link sizes of a minute of each toy, dragged all the time by the pointer on a wandering
// path, and the sizes of the two site folders (the README's figures).
//   node measure_links.mjs build-web/site [seconds]
import fs from 'node:fs';
import path from 'node:path';
import { canvasBox, launch, pagePoint, serve } from './browser.mjs';

const site = path.resolve(process.argv[2] || 'build-web/site');
const seconds = Number(process.argv[3] || 60);
const folderSize = (dir) => fs.readdirSync(dir, { withFileTypes: true })
  .reduce((n, e) => n + (e.isDirectory() ? folderSize(path.join(dir, e.name)) : fs.statSync(path.join(dir, e.name)).size), 0);

const { server, url } = await serve(site);
const { browser, close } = await launch();
try {
  for (const toy of ['tramol', 'tramol4', 'tramol5']) {
    const page = await browser.newPage();
    await page.goto(url + '?toy=' + toy, { waitUntil: 'load' });
    await page.waitForFunction(() => window.tramolStatus.shown > 0);
    if (toy === 'tramol4') await page.keyboard.press('Space');
    const box = await canvasBox(page);
    let seed = 1;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    let x = 320, y = 175, vx = 0, vy = 0;
    const end = Date.now() + seconds * 1000;
    while (Date.now() < end) {  // a hand's wandering: speed changes a little every move
      vx = Math.max(-25, Math.min(25, vx + (random() - 0.5) * 6));
      vy = Math.max(-25, Math.min(25, vy + (random() - 0.5) * 6));
      x = Math.max(0, Math.min(639, x + vx));
      y = Math.max(0, Math.min(349, y + vy));
      if (x === 0 || x === 639) vx = -vx;
      if (y === 0 || y === 349) vy = -vy;
      const to = pagePoint(box, box.w, box.h, x, y);
      await page.mouse.move(to.x, to.y);
      await new Promise((resolve) => setTimeout(resolve, 16));
    }
    await page.click('#pause');
    await page.click('#share');
    await page.waitForFunction(() => window.tramolStatus.link);
    const { link, frames } = await page.evaluate(() => window.tramolStatus);
    console.log(`${toy}: ${seconds} s dragged (${frames} frames): a link of ${link.length} characters (${(link.length / 1024).toFixed(1)} KB)`);
    await page.close();
  }
} finally {
  await close();
  server.close();
}
for (const dir of [site, path.join(site, '../site-file')])
  if (fs.existsSync(dir)) console.log(`${path.basename(dir)}/: ${(folderSize(dir) / 1024).toFixed(0)} KiB`);
