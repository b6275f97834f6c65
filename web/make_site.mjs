// Finishes the web build's two folders once the toys are linked:
// - SITE/sw.js, the service worker, from web/site/sw.js with the cache's name (the
//   project's version and a hash of every file of the site) and the list of those files;
// - FILE_SITE, the page that plays from disk (file://): the same page, with each toy's
//   WebAssembly inlined as base64 in <toy>.wasm.js, and no manifest or worker.
//   node web/make_site.mjs SITE VERSION [FILE_SITE]
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [site, version, fileSite] = process.argv.slice(2);
if (!site || !version) {
  console.error('usage: node make_site.mjs SITE VERSION [FILE_SITE]');
  process.exit(2);
}

function filesOf(dir, prefix = '') {
  return fs.readdirSync(path.join(dir, prefix), { withFileTypes: true }).flatMap((entry) => {
    const name = prefix ? prefix + '/' + entry.name : entry.name;
    if (entry.name.startsWith('.')) return [];
    return entry.isDirectory() ? filesOf(dir, name) : [name];
  }).sort();
}

// Written beside, then renamed: a file appears only complete.
function writeWhole(file, content) {
  fs.writeFileSync(file + '.part', content);
  fs.renameSync(file + '.part', file);
}

const files = filesOf(site).filter((name) => name !== 'sw.js');
const hash = crypto.createHash('sha256');
for (const name of files) hash.update(name + '\0').update(fs.readFileSync(path.join(site, name))).update('\0');
const cache = `tramol-${version}-${hash.digest('hex').slice(0, 12)}`;
const worker = fs.readFileSync(path.join(here, 'site/sw.js'), 'utf8')
  .replace("const CACHE = 'tramol-unbuilt';", `const CACHE = ${JSON.stringify(cache)};`)
  .replace('const FILES = [];', `const FILES = ${JSON.stringify(files, null, 2)};`);
if (!worker.includes(cache)) throw new Error('web/site/sw.js has no cache name to fill in');
writeWhole(path.join(site, 'sw.js'), worker);
console.log(`${site}/sw.js: cache ${cache}, ${files.length} files`);

if (fileSite) {
  fs.rmSync(fileSite, { recursive: true, force: true });
  fs.mkdirSync(fileSite, { recursive: true });
  const page = fs.readFileSync(path.join(site, 'index.html'), 'utf8').replace(/^.*rel="manifest".*\n/m, '');
  writeWhole(path.join(fileSite, 'index.html'), page);
  for (const name of files.filter((n) => n.endsWith('.js'))) fs.copyFileSync(path.join(site, name), path.join(fileSite, name));
  for (const name of files.filter((n) => n.endsWith('.wasm'))) {
    const toy = path.basename(name, '.wasm');
    const inlined = `(window.tramolWasm = window.tramolWasm || {})[${JSON.stringify(toy)}] = "${fs.readFileSync(path.join(site, name)).toString('base64')}";\n`;
    writeWhole(path.join(fileSite, toy + '.wasm.js'), inlined);
  }
  console.log(`${fileSite}: the page for file://`);
}
