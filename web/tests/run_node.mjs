// Runs one toy of the web build under node, headless, as the native toys run with
// TRAMOL_VIDEO=headless: the input script and the frame directory named by TRAMOL_INPUT
// and TRAMOL_FRAMES (and TRAMOL_MOUSE) in this process's environment.
//   node run_node.mjs build-web/site/tramol5.js
// The frames are made in the module's own file system and written to TRAMOL_FRAMES at the
// end; the exit status is the toy's.
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const toyJs = path.resolve(process.argv[2] ?? '');
if (!process.argv[2] || !fs.existsSync(toyJs)) {
  console.error('run_node: usage: node run_node.mjs <site>/<toy>.js (with TRAMOL_INPUT, TRAMOL_FRAMES)');
  process.exit(2);
}
const toy = path.basename(toyJs, '.js');
const factory = createRequire(import.meta.url)(toyJs);
const input = process.env.TRAMOL_INPUT ?? '';
const framesDir = process.env.TRAMOL_FRAMES ?? '';

let module = null;
const finish = (status) => {
  if (framesDir && module) {
    fs.mkdirSync(framesDir, { recursive: true });
    let names = [];
    try { names = module.FS.readdir('/frames').filter((n) => n.endsWith('.png')); } catch { /* no frames */ }
    for (const name of names) fs.writeFileSync(path.join(framesDir, name), module.FS.readFile('/frames/' + name));
  }
  process.exit(status);
};

factory({
  thisProgram: toy,
  // This emscripten's loader cannot fetch a file under node 20: the binary is handed in.
  wasmBinary: fs.readFileSync(toyJs.replace(/\.js$/, '.wasm')),
  print: (line) => process.stdout.write(line + '\n'),
  printErr: (line) => process.stderr.write(line + '\n'),
  preRun: [(m) => {
    m.ENV.TRAMOL_VIDEO = 'headless';
    if (process.env.TRAMOL_MOUSE) m.ENV.TRAMOL_MOUSE = process.env.TRAMOL_MOUSE;
    if (input) {
      const name = '/input/' + path.basename(input);
      m.FS.mkdir('/input');
      try { m.FS.writeFile(name, fs.readFileSync(input)); } catch { /* the toy refuses it by name */ }
      m.ENV.TRAMOL_INPUT = name;
    }
    if (framesDir) m.ENV.TRAMOL_FRAMES = '/frames';
  }],
  onExit: (status) => setImmediate(() => finish(status)),
  // The loader would end the process at once; the frames are copied out first.
  quit: (status, toThrow) => { throw toThrow; },
}).then((m) => { module = m; });
