// The page that plays the toys: one toy's module at a time on the canvas, the browser's
// pointer, touch and keys passed to it, and the page's buttons. The module's display
// (src/backend/web/web_display.cpp) calls the hooks in `hooksFor`; the page calls its
// exported tramol_web_* functions.
//
// A run passed on (share.js): #run=... replays a shared run, then the page's input takes over.
//
// URL settings: toy=tramol|tramol4|tramol5 starts that toy at once; mouse=none emulates a PC
// without a mouse driver; input=FILE runs the input script FILE from this folder instead of
// the page's input (tests); frames=1 keeps every shown page as a frame file in the module's
// own file system, /frames (tests: only where the page is served from 127.0.0.1, as the
// test harness serves it, since the frames are kept without bound); draw=page draws on the
// canvas from the page itself, as where a browser has no OffscreenCanvas (tests).
'use strict';

// The toys, by name only: a Map, so that no name of an object's own (constructor,
// __proto__) is taken for a toy. `waits`: the toy first waits for a key, which a tap on
// the picture gives too.
const TOYS = new Map([
  ['tramol', { about: 'The chain: it swings from the pointer.', waits: false }],
  ['tramol4', { about: 'The landscape: a chain dropped over it bounces off its slopes.', waits: true }],
  ['tramol5', { about: 'The net: its third corner follows the pointer.', waits: false }],
]);
// The first hints, as a person plays here: with keys and a mouse, or by touch.
const HINTS = {
  keys: { drag: 'move the mouse to drag · a key ends the toy', drop: 'a key drops the chain' },
  touch: { drag: 'drag a finger to move it · End ends the toy', drop: 'tap the picture to drop the chain' },
};

// What the tests read: the toy, pages shown, the one on the canvas, and how the toy ended.
window.tramolStatus = { toy: null, frames: 0, shown: 0, exited: false, status: null, paused: false, firstFrameMs: null, error: '' };

const canvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const chooser = document.getElementById('chooser');
const message = document.getElementById('message');
const about = document.getElementById('about');
const bar = document.getElementById('bar');
const stateLine = document.getElementById('state');
const hintLine = document.getElementById('hint');
const buttons = {
  key: document.getElementById('key'),
  menu: document.getElementById('menu'),
  restart: document.getElementById('restart'),
  pause: document.getElementById('pause'),
  picture: document.getElementById('picture'),
  record: document.getElementById('record'),
  fullscreen: document.getElementById('fullscreen'),
};
const params = new URLSearchParams(location.search);
const factories = {};  // each toy's script, loaded once
const binaries = {};   // each toy's wasm, fetched once (a restart makes a new module from it)
let current = null;    // the running toy: { toy, module, ready, live, wake, started, keys, recording, offered }
let paused = false;    // the machine holds the toy (its Pause key)
let recorder = null;   // a WebM of the canvas, the second choice (shift-click on Record)
let touching = matchMedia('(pointer: coarse)').matches;  // a touch screen first (taps, not keys), or since its first touch

// What the page does for each host key's action, by the name the host-key table gives it
// (tramol_web_key answers with that name).
const hostActions = {
  fullscreen: () => toggleFullscreen(),
  screenshot: () => savePicture(),
  record: () => toggleRecording(),
  pause: () => setPaused(!paused),
  start_over: () => current && startToy(current.toy),
  share: () => shareRun(),
};

function say(text) {
  message.textContent = text;
  message.hidden = !text;
}

function loadScript(toy) {
  if (!factories[toy]) {
    factories[toy] = new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = toy + '.js';
      script.onload = () => resolve(window['tramol_toy_' + toy]);
      script.onerror = () => reject(new LoadFailure(missingMessage(toy + '.js', null)));
      document.head.appendChild(script);
    });
  }
  return factories[toy];
}

function loadBinary(toy) {
  if (!binaries[toy] && location.protocol === 'file:') binaries[toy] = inlinedBinary(toy);  // offline.js
  if (!binaries[toy]) {
    binaries[toy] = fetch(toy + '.wasm').then((response) => {
      if (!response.ok) throw new LoadFailure(missingMessage(toy + '.wasm', response.status));
      return response.arrayBuffer();
    }, (error) => {
      throw new LoadFailure(unreachableMessage(toy + '.wasm', error));
    });
  }
  return binaries[toy];
}

// A plain file name of this folder: letters, digits, '_', '-' and '.', but not first (no
// '.', '..' or hidden file).
function isPlainName(name) {
  return /^[\w-][\w.-]*$/.test(name);
}

// An input script from this folder, by a plain file name only.
async function loadInput(name) {
  if (!isPlainName(name)) return null;
  const response = await fetch(name);
  return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
}

function isExit(error) {
  return error && (error.name === 'ExitStatus' || error === 'unwind');
}

// Gives a toy its next browser frame, unless it was replaced. A paused toy gets its frames
// too: the machine holds it and still carries out the host's keys (Record, Pause).
function giveFrame(run) {
  if (!run.live || !run.wake) return;
  const wake = run.wake;
  run.wake = null;
  watchReplay(run);
  try {
    wake();
  } catch (error) {
    if (!isExit(error)) throw error;
  }
}

function hooksFor(run) {
  return {
    put(rows, colours, kx, ky, top, bottom, left, right) {
      if (!run.live) return;
      painter.put({ rows, colours, kx, ky, top, bottom, left, right, shown: tramolStatus.shown });
      if (tramolStatus.firstFrameMs === null) tramolStatus.firstFrameMs = Math.round(performance.now() - run.started);
    },
    counts(frames, shown) {
      if (!run.live) return;
      tramolStatus.frames = frames;
      tramolStatus.shown = shown;
    },
    pointerVisible(visible) {
      if (run.live) canvas.style.cursor = visible ? 'default' : 'none';
    },
    fullscreen() {
      toggleFullscreen();
    },
    opened(open) {
      run.ready = open;
      if (open) labelHostKeys(run.module);
      if (run.live && open) fitCanvas();
      if (run.live) updateControls();
    },
    notify(text) {
      if (run.live) hostSaid(run, text);
    },
    waitFrame(wake) {
      run.wake = wake;
      requestAnimationFrame(() => giveFrame(run));
    },
  };
}

function stopToy() {
  if (recorder) stopRecording();
  if (!current) return;
  offerRecordings(current);
  current.live = false;  // its pending frame never comes: the module is left to the collector
  current = null;
}

// `replay`: a run to play first ({ script, from }, share.js), or nothing.
async function startToy(toy, replay = null) {
  const finishing = finishRecording();
  if (finishing) await finishing;
  stopToy();
  if (!TOYS.has(toy)) {
    showChooser('There is no toy "' + toy + '" here: the toys are ' + [...TOYS.keys()].join(', ') + '.');
    return;
  }
  const run = { toy, module: null, ready: false, live: true, wake: null, started: performance.now(), keys: 0, recording: false,
    offered: new Set(), replay, replaying: false };
  current = run;
  Object.assign(tramolStatus, { toy, frames: 0, shown: 0, exited: false, status: null, firstFrameMs: null, error: '', recording: false,
    recordings: [] });
  showPaused(false);
  showReplaying(run, !!replay);
  chooser.hidden = true;
  document.body.classList.add('playing');
  about.textContent = TOYS.get(toy).about;
  startHint(run);
  updateControls();
  for (const b of document.querySelectorAll('nav button')) b.setAttribute('aria-pressed', String(b.dataset.toy === toy));
  say('');
  canvas.style.cursor = 'default';
  painter.clear();
  const input = params.get('input');
  if (input !== null && !isPlainName(input)) {
    const error = 'input=' + input + ' is not accepted: name an input script of this folder by its plain file name ' +
      "(letters, digits, '_', '-' and '.', not first)";
    Object.assign(tramolStatus, { exited: true, status: 2, error });
    say(error);
    return;
  }
  try {
    checkWebAssembly();
    const [binary, factory, script] = await Promise.all([loadBinary(toy), loadScript(toy), input ? loadInput(input) : null]);
    if (!run.live) return;
    checkToy(toy, factory, binary);
    const errors = [];
    // The options become the module itself: its exports appear on it, and its display calls
    // back (opened) once it can take the page's calls.
    run.module = {
      thisProgram: toy,
      wasmBinary: binary,
      print: (line) => console.log(line),
      printErr: (line) => {
        errors.push(line);
        console.warn(line);
      },
      preRun: [(m) => {
        const mouse = params.get('mouse');
        if (mouse !== null) m.ENV.TRAMOL_MOUSE = mouse;
        if (input) {
          m.FS.mkdir('/input');
          if (script) m.FS.writeFile('/input/' + input, script);
          m.ENV.TRAMOL_INPUT = '/input/' + input;  // a missing one is refused by the toy, by name
        }
        if (params.get('frames') === '1' && location.hostname === '127.0.0.1') m.ENV.TRAMOL_FRAMES = '/frames';
        m.FS.mkdir(SAVED);
        m.ENV.TRAMOL_SAVE_DIR = SAVED;  // the host keys' pictures and recordings, offered as downloads
        prepareRun(m, run);
      }],
      onExit: (status) => {
        if (!run.live) return;
        tramolStatus.exited = true;
        tramolStatus.status = status;
        tramolStatus.error = status === 0 ? '' : errors.join('\n');
        canvas.style.cursor = 'default';
        if (runEnded(run, status, errors)) return;
        say(status === 0 ? 'The toy has ended. Restart it or choose another.' : errors[errors.length - 1] || 'The toy ended with status ' + status + '.');
        toyEnded(run);
      },
      onAbort: (what) => {
        if (!run.live) return;
        tramolStatus.exited = true;
        tramolStatus.status = 'aborted';
        say(abortMessage(toy, what));
        toyEnded(run);
      },
      tramolPage: hooksFor(run),
    };
    window.tramolModule = run.module;
    await factory(run.module);
  } catch (error) {
    if (!run.live) return;
    tramolStatus.exited = true;
    tramolStatus.status = 'not loaded';
    say(error instanceof LoadFailure ? error.message : loadMessage(toy, error));
    toyEnded(run);
  }
}

function showChooser(text) {
  stopToy();
  painter.clear();
  chooser.hidden = false;
  document.body.classList.remove('playing');
  about.textContent = 'Choose a toy.';
  tramolStatus.toy = null;
  hintLine.textContent = '';
  showPaused(false);
  updateControls();
  say(text || '');
}

function chooseToy(toy) {
  params.set('toy', toy);
  history.replaceState(null, '', '?' + params.toString());
  startToy(toy);
  canvas.focus();
}

// The picture's place on the stage, w x h device pixels: the 4:3 shape, as large as fits,
// centred.
function picturePlace(w, h) {
  const pw = w * 3 > h * 4 ? Math.round(h * 4 / 3) : w;
  const ph = w * 3 > h * 4 ? h : Math.round(w * 3 / 4);
  return { x: Math.floor((w - pw) / 2), y: Math.floor((h - ph) / 2), w: pw, h: ph };
}

// The canvas is the picture alone, laid on its place on the stage: 640 x 350 with each
// pixel repeated the whole number of times that fits the place, which the browser scales
// the rest of the way, smoothly. So the page hands the browser only the pixels that
// changed, at a fraction of the place's size.
function fitCanvas() {
  const ratio = window.devicePixelRatio || 1;
  const box = stage.getBoundingClientRect();
  const place = picturePlace(Math.max(1, Math.round(box.width * ratio)), Math.max(1, Math.round(box.height * ratio)));
  const w = 640 * Math.max(1, Math.floor(place.w / 640)), h = 350 * Math.max(1, Math.floor(place.h / 350));
  if (painter.width !== w || painter.height !== h) painter.size(w, h);
  Object.assign(canvas.style, { left: place.x / ratio + 'px', top: place.y / ratio + 'px', width: place.w / ratio + 'px', height: place.h / ratio + 'px' });
  const m = current && current.ready && current.module;
  if (m) m._tramol_web_resize(place.w, place.h, ratio);
}

// What draws on the canvas (draw.js): a worker holding the canvas as an OffscreenCanvas, so
// that the drawing and the canvas's hand-off to the compositor are off the main thread; or,
// where the browser has none (or the address says draw=page), the canvas itself.
function makePainter() {
  // A page opened from disk may start no worker (its scripts have no origin to share).
  if (canvas.transferControlToOffscreen && window.Worker && params.get('draw') !== 'page' && location.protocol !== 'file:') {
    const worker = new Worker('draw.js');
    const offscreen = canvas.transferControlToOffscreen();
    worker.postMessage({ canvas: offscreen }, [offscreen]);
    const waiting = new Map();
    let reads = 0;
    worker.onmessage = ({ data }) => {
      const resolve = waiting.get(data.read);
      waiting.delete(data.read);
      if (resolve) resolve(data);
    };
    return {
      where: 'worker',
      width: offscreen.width,
      height: offscreen.height,
      size(w, h) {
        this.width = w;
        this.height = h;
        worker.postMessage({ size: [w, h] });
      },
      clear: () => worker.postMessage({ clear: true }),
      // The rows are a view of the module's memory: the worker gets a copy of its own.
      put(message) {
        const rows = message.rows.slice();
        worker.postMessage({ ...message, rows, colours: message.colours.slice() }, [rows.buffer]);
      },
      read: () => new Promise((resolve) => {
        waiting.set(++reads, resolve);
        worker.postMessage({ read: reads });
      }),
    };
  }
  const drawing = new Drawing(canvas);
  return {
    where: 'page',
    get width() { return canvas.width; },
    get height() { return canvas.height; },
    size: (w, h) => drawing.size(w, h),
    clear: () => drawing.clear(),
    put: (message) => drawing.put(message),
    read: async () => drawing.read(),
  };
}
const painter = makePainter();
// The canvas as drawn, for the tests: a promise of { shown, width, height, data (RGBA) }.
window.tramolCanvas = { where: painter.where, read: () => painter.read() };
new ResizeObserver(fitCanvas).observe(stage);

function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen().catch(() => {});
  else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
}

// The pointer over the picture or the black bars beside it (the stage itself; not the
// chooser or a message over it), in CSS pixels from the picture's corner: the module
// clamps a position off the picture to its edge, as the window does.
function onStage(event) {
  return event.target === canvas || event.target === stage;
}
function pointer(event) {
  const m = current && current.ready && current.module;
  if (!m || !onStage(event)) return;
  const box = canvas.getBoundingClientRect();
  m._tramol_web_pointer(event.clientX - box.left, event.clientY - box.top);
  if (event.type !== 'pointermove' || event.pointerType === 'touch') m._tramol_web_buttons(event.type === 'pointerup' ? 0 : event.buttons);
}
stage.addEventListener('pointermove', pointer);
stage.addEventListener('pointerdown', (event) => {
  if (!onStage(event)) return;
  canvas.setPointerCapture(event.pointerId);
  canvas.focus();
  pointer(event);
});
stage.addEventListener('pointerup', pointer);
stage.addEventListener('contextmenu', (event) => onStage(event) && event.preventDefault());

const encoder = new TextEncoder();
document.addEventListener('keydown', (event) => {
  const m = current && current.ready && current.module;
  if (!m || tramolStatus.exited || event.metaKey || event.isComposing) return;
  if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ')) return;
  const name = encoder.encode(event.key);
  if (name.length > 31) return;
  const buffer = m._tramol_web_key_buffer();
  m.HEAPU8.set(name, buffer);
  m.HEAPU8[buffer + name.length] = 0;
  const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
  const answer = m._tramol_web_key(modifiers, event.repeat ? 1 : 0);
  if (!answer) return;  // not a key of the toy's or the host's: the browser's
  event.preventDefault();
  const action = m.UTF8ToString(answer);
  if (!action) keyGiven(current);
  if (event.repeat || !action) return;
  if (Object.hasOwn(hostActions, action)) hostActions[action]();
});

function setPaused(on) {
  if (!isRunning() || on === paused) return;
  pressHost('pause');
  showPaused(on);
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function savePicture() {
  const m = isRunning() && current.module;
  const size = m ? m._tramol_web_picture() : 0;
  if (!size) return;
  const at = m._tramol_web_picture_bytes();
  download(new Blob([m.HEAPU8.slice(at, at + size)], { type: 'image/png' }), current.toy + '.png');
}

function stopRecording() {
  const done = recorder;
  recorder = null;
  showState();
  if (done && done.state !== 'inactive') done.stop();
}

// Record: the machine records the toy's own screen as the native toys do, a 16-colour GIF
// (TRAMOL_RECORD_SHAPE), into its files; the finished file is offered as a download. With
// Shift, a WebM of the canvas instead, where the browser can make one.
function toggleRecording(event) {
  if (recorder || (event && event.shiftKey)) {
    toggleCanvasRecording();
    return;
  }
  const run = current;
  if (!isRunning()) return;
  pressHost('record');
  run.recording = !run.recording;
  tramolStatus.recording = run.recording;
  showState();
}

function toggleCanvasRecording() {
  if (recorder) {
    stopRecording();
    return;
  }
  if (!isRunning() || !canvas.captureStream || typeof MediaRecorder === 'undefined') {
    say('This browser cannot record the canvas as a video; Record without Shift makes a GIF.');
    return;
  }
  const toy = current.toy;
  const chunks = [];
  recorder = new MediaRecorder(canvas.captureStream(70), { mimeType: 'video/webm' });
  recorder.ondataavailable = (event) => event.data.size && chunks.push(event.data);
  recorder.onstop = () => download(new Blob(chunks, { type: 'video/webm' }), toy + '.webm');
  recorder.start(1000);
  showState();
}

// The person's side of the page: which controls can act, the states that last, the first
// hint, the on-screen key and taps, Record's files, and what a failure says.

const SAVED = '/saved';  // the module's folder for the host keys' files (TRAMOL_SAVE_DIR)

// A toy that could not be loaded, with the message that says why and what to do.
class LoadFailure extends Error {}

function isRunning() {
  return Boolean(current && current.live && current.ready && current.module && !tramolStatus.exited);
}

// A toy that first waits for a key, and has not had one yet.
function waitingForKey() {
  return isRunning() && TOYS.get(current.toy).waits && current.keys === 0;
}

function updateControls() {
  const running = isRunning();
  buttons.restart.disabled = !current;
  for (const b of [buttons.pause, buttons.picture, buttons.record, buttons.key]) b.disabled = !running;
  const drop = waitingForKey() || Boolean(current && !running && TOYS.has(current.toy) && TOYS.get(current.toy).waits && current.keys === 0);
  buttons.key.textContent = drop ? 'Drop' : 'End';
  buttons.key.title = drop ? 'Drops the chain, as a key does (a tap on the picture does too)' : 'Ends the toy, as a key does';
}

function showPaused(on) {
  paused = on;
  tramolStatus.paused = on;
  buttons.pause.setAttribute('aria-pressed', String(on));
  buttons.pause.textContent = on ? 'Resume' : 'Pause';
  showState();
}

// Paused and recording, for as long as they last.
function showState() {
  const recording = Boolean(current && current.recording);
  const parts = [];
  if (paused) parts.push('paused');
  if (recording) parts.push('● recording');
  if (recorder) parts.push('● recording video');
  stateLine.textContent = parts.join(' · ');
  stateLine.classList.toggle('paused-only', paused && !recording && !recorder);
  buttons.record.setAttribute('aria-pressed', String(recording || Boolean(recorder)));
}

// The host's key for `action` (host_keys.h) pressed on the machine: it carries it out at
// the toy's next moment.
function pressHost(action) {
  const m = current.module;
  putName(m, action);
  return m._tramol_web_host() === 1;
}

function putName(m, name) {
  const bytes = encoder.encode(name);
  const buffer = m._tramol_web_key_buffer();
  m.HEAPU8.set(bytes, buffer);
  m.HEAPU8[buffer + bytes.length] = 0;
}

// The on-screen key: a space, as the keyboard would give it.
function giveKey() {
  if (!isRunning()) return;
  putName(current.module, ' ');
  if (current.module._tramol_web_key(0, 0)) keyGiven(current);
}

function keyGiven(run) {
  run.keys += 1;
  if (run.keys === 1 && TOYS.get(run.toy).waits) {
    run.hint = 'drag';
    showHint(run);
  }
  updateControls();
}

// A tap: a short press that hardly moved. On a toy that waits for a key it is that key.
let tap = null;
function noteTapStart(event) {
  openMenu(false);
  if (event.pointerType === 'touch' && !touching) {
    touching = true;
    applyWording();
  }
  tap = { x: event.clientX, y: event.clientY, t: performance.now() };
}

function noteTapEnd(event) {
  const press = tap;
  tap = null;
  if (!press || performance.now() - press.t > 500 || Math.hypot(event.clientX - press.x, event.clientY - press.y) > 12) return;
  if (waitingForKey()) giveKey();
}

// The first hint goes a moment after the person did what it says.
function noteMoved(event) {
  const run = current;
  if (!run || run.hint !== 'drag' || run.hintGoing || (event.pointerType !== 'mouse' && !event.buttons)) return;
  run.hintGoing = true;
  setTimeout(() => {
    if (current === run && run.hint === 'drag') hintLine.textContent = '';
  }, 3000);
}

function startHint(run) {
  run.hint = TOYS.get(run.toy).waits ? 'drop' : 'drag';
  run.hintGoing = false;
  showHint(run);
}

function showHint(run) {
  if (current === run && run.hint) hintLine.textContent = HINTS[touching ? 'touch' : 'keys'][run.hint];
}

// The page's texts speak of taps on a touch screen and of keys elsewhere.
function applyWording() {
  for (const p of document.querySelectorAll('#chooser .keys')) p.textContent = touching ? p.dataset.touch : p.dataset.keys;
  if (current && hintLine.textContent) showHint(current);
}

function openMenu(open) {
  bar.classList.toggle('open', open);
  buttons.menu.setAttribute('aria-expanded', String(open));
}

// What the machine said about a host key's action.
function hostSaid(run, text) {
  if (text.startsWith('could not')) {
    if (text.startsWith('could not record')) run.recording = false;
    say(text.replace(SAVED + '/', '') + '.');
    showState();
  }
  offerRecordings(run);
  if (!run.recording && run.recorded) {
    const recorded = run.recorded;
    run.recorded = null;
    recorded();
  }
}

// Each recording the machine finished, once, as a download.
function offerRecordings(run) {
  const m = run.module;
  if (!m || !m.FS) return;
  let names = [];
  try {
    names = m.FS.readdir(SAVED).filter((n) => /^[^.].*\.gif$/.test(n) && !run.offered.has(n));
  } catch {
    return;  // not made yet
  }
  for (const name of names) {
    const bytes = m.FS.readFile(SAVED + '/' + name);
    run.offered.add(name);  // kept, so that the next one is numbered after it
    tramolStatus.recordings.push({ name, size: bytes.length });
    download(new Blob([bytes], { type: 'image/gif' }), name);
  }
}

// Before the toy is replaced: its recording finished and offered.
function finishRecording() {
  const run = current;
  if (!run || !run.recording || !isRunning()) return null;
  return new Promise((resolve) => {
    run.recorded = resolve;
    run.recording = false;
    pressHost('record');
    setTimeout(resolve, 2000);  // a machine that no longer answers keeps nothing back
  });
}

function toyEnded(run) {
  run.recording = false;
  offerRecordings(run);
  if (run.recorded) run.recorded();
  showPaused(false);
  hintLine.textContent = '';
  updateControls();
}

function checkWebAssembly() {
  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function')
    throw new LoadFailure('This browser cannot run WebAssembly, or it is turned off: the toys need a browser with WebAssembly on.');
}

function damagedMessage(file) {
  return 'The file ' + file + ' on this site is damaged (it is not what the page needs): reloading will not mend it; ' +
    'the site needs its files put back as they were built.';
}

function checkToy(toy, factory, binary) {
  if (typeof factory !== 'function') throw new LoadFailure(damagedMessage(toy + '.js'));
  if (!WebAssembly.validate(new Uint8Array(binary))) throw new LoadFailure(damagedMessage(toy + '.wasm'));
}

function missingMessage(file, status) {
  return 'The file ' + file + ' is missing from this site' + (status ? ' (HTTP ' + status + ')' : '') +
    ': each toy needs its .js and .wasm files beside index.html.';
}

function unreachableMessage(file, error) {
  if (location.protocol === 'file:')
    return 'This page was opened as a file, and the browser will not load ' + file + ' from there: ' +
      'serve its folder over HTTP (python3 -m http.server in it) and open http://localhost:8000/.';
  return 'The file ' + file + ' could not be fetched (' + (error && error.message || 'no answer') + '): check the connection and reload.';
}

// The runtime's words without its advice to the toy's builder.
function cleaned(what) {
  return String(what && what.message || what).replace(/\s*\(?Build with -s ASSERTIONS=1 for more info\.?\)?/g, '').replace(/\.$/, '');
}

function loadMessage(toy, error) {
  if (typeof WebAssembly === 'object' && (error instanceof WebAssembly.CompileError || error instanceof WebAssembly.LinkError))
    return damagedMessage(toy + '.wasm');
  return 'The toy could not start: ' + cleaned(error) + '. Reload the page to try again.';
}

function abortMessage(toy, what) {
  const text = cleaned(what);
  if (/CompileError|LinkError/.test(text)) return damagedMessage(toy + '.wasm');
  return 'The toy stopped unexpectedly (' + text + '). Restart it to play again.';
}

for (const b of document.querySelectorAll('button[data-toy]')) b.addEventListener('click', () => chooseToy(b.dataset.toy));
buttons.restart.addEventListener('click', () => current ? startToy(current.toy) : null);
buttons.pause.addEventListener('click', () => setPaused(!paused));
buttons.picture.addEventListener('click', savePicture);
buttons.record.addEventListener('click', (event) => toggleRecording(event));
buttons.key.addEventListener('click', () => giveKey());
buttons.menu.addEventListener('click', () => openMenu(!bar.classList.contains('open')));
buttons.fullscreen.addEventListener('click', toggleFullscreen);
// A clicked button gives the keys back to the toy, and closes the menu.
for (const b of document.querySelectorAll('button')) b.addEventListener('click', () => {
  if (b !== buttons.menu) openMenu(false);
  canvas.focus();
});
canvas.addEventListener('pointerdown', noteTapStart);
canvas.addEventListener('pointerup', noteTapEnd);
canvas.addEventListener('pointermove', noteMoved);

// Once every script of the page has run: a shared run's link first.
document.addEventListener('DOMContentLoaded', async () => {
  applyWording();
  if (await openLink()) return;
  if (params.get('toy')) startToy(params.get('toy'));
  else showChooser();
});
