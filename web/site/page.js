// The page that plays the toys: one toy's module at a time on the canvas, the browser's
// pointer, touch and keys passed to it, and the page's buttons. The module's display
// (src/backend/web/web_display.cpp) calls the hooks in `hooksFor`; the page calls its
// exported tramol_web_* functions.
//
// URL settings: toy=tramol|tramol4|tramol5 starts that toy at once; mouse=none emulates a PC
// without a mouse driver; input=FILE runs the input script FILE from this folder instead of
// the page's input (tests); frames=1 keeps every shown page as a frame file in the module's
// own file system, /frames (tests); draw=page draws on the canvas from the page itself, as
// where a browser has no OffscreenCanvas (tests).
'use strict';

const TOYS = {
  tramol: 'The chain: move the mouse or drag a finger to swing it; any key ends it.',
  tramol4: 'The landscape: a key drops the chain, the mouse or a finger drags it; the next key ends it.',
  tramol5: 'The net: move the mouse or drag a finger to drag its corner; any key ends it.',
};

// What the tests read: the toy, pages shown, the one on the canvas, and how the toy ended.
window.tramolStatus = { toy: null, frames: 0, shown: 0, exited: false, status: null, paused: false, firstFrameMs: null, error: '' };

const canvas = document.getElementById('screen');
const stage = document.getElementById('stage');
const chooser = document.getElementById('chooser');
const message = document.getElementById('message');
const about = document.getElementById('about');
const buttons = {
  restart: document.getElementById('restart'),
  pause: document.getElementById('pause'),
  picture: document.getElementById('picture'),
  record: document.getElementById('record'),
  fullscreen: document.getElementById('fullscreen'),
};
const params = new URLSearchParams(location.search);
const factories = {};  // each toy's script, loaded once
const binaries = {};   // each toy's wasm, fetched once (a restart makes a new module from it)
let current = null;    // the running toy: { toy, module, ready, live, wake, started }
let paused = false;
let recorder = null;

// Actions the display returns for a key (web_display.cpp).
const NOT_OURS = -1, FULLSCREEN = 1, PICTURE = 2, RECORD = 3, PAUSE = 4, RESTART = 5;  // as tramol_web_key answers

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
      script.onerror = () => reject(new Error('cannot load ' + toy + '.js'));
      document.head.appendChild(script);
    });
  }
  return factories[toy];
}

function loadBinary(toy) {
  if (!binaries[toy]) {
    binaries[toy] = fetch(toy + '.wasm').then((response) => {
      if (!response.ok) throw new Error('cannot load ' + toy + '.wasm (' + response.status + ')');
      return response.arrayBuffer();
    });
  }
  return binaries[toy];
}

// An input script from this folder, by a plain file name only.
async function loadInput(name) {
  if (!/^[\w.-]+$/.test(name)) return null;
  const response = await fetch(name);
  return response.ok ? new Uint8Array(await response.arrayBuffer()) : null;
}

function isExit(error) {
  return error && (error.name === 'ExitStatus' || error === 'unwind');
}

// Gives a toy its next browser frame, unless it was replaced or is paused (then the frame
// waits for the resume; the toy forgets the time it was held, so nothing comes in a burst).
function giveFrame(run) {
  if (!run.live || paused || !run.wake) return;
  const wake = run.wake;
  run.wake = null;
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
      if (run.live && open) fitCanvas();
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
  current.live = false;  // its pending frame never comes: the module is left to the collector
  current = null;
}

async function startToy(toy) {
  stopToy();
  if (!TOYS[toy]) {
    showChooser('There is no toy "' + toy + '" here: choose one.');
    return;
  }
  if (paused) setPaused(false);
  const run = { toy, module: null, ready: false, live: true, wake: null, started: performance.now() };
  current = run;
  Object.assign(tramolStatus, { toy, frames: 0, shown: 0, exited: false, status: null, firstFrameMs: null, error: '' });
  chooser.hidden = true;
  about.textContent = TOYS[toy];
  for (const b of document.querySelectorAll('nav button')) b.setAttribute('aria-pressed', String(b.dataset.toy === toy));
  say('');
  canvas.style.cursor = 'default';
  painter.clear();
  try {
    const input = params.get('input');
    const [factory, binary, script] = await Promise.all([loadScript(toy), loadBinary(toy), input ? loadInput(input) : null]);
    if (!run.live) return;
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
        if (params.get('frames') === '1') m.ENV.TRAMOL_FRAMES = '/frames';
      }],
      onExit: (status) => {
        if (!run.live) return;
        tramolStatus.exited = true;
        tramolStatus.status = status;
        tramolStatus.error = status === 0 ? '' : errors.join('\n');
        canvas.style.cursor = 'default';
        say(status === 0 ? 'The toy has ended. Restart it or choose another.' : errors[errors.length - 1] || 'The toy ended with status ' + status + '.');
      },
      onAbort: (what) => {
        if (!run.live) return;
        tramolStatus.exited = true;
        tramolStatus.status = 'aborted';
        say('The toy stopped: ' + what);
      },
      tramolPage: hooksFor(run),
    };
    window.tramolModule = run.module;
    await factory(run.module);
  } catch (error) {
    if (!run.live) return;
    tramolStatus.exited = true;
    tramolStatus.status = 'not loaded';
    say(String(error.message || error) + '. Serve this folder over HTTP (python3 -m http.server) and reload.');
  }
}

function showChooser(text) {
  stopToy();
  painter.clear();
  chooser.hidden = false;
  about.textContent = 'Choose a toy.';
  tramolStatus.toy = null;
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
  if (canvas.transferControlToOffscreen && window.Worker && params.get('draw') !== 'page') {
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
  const action = m._tramol_web_key(modifiers, event.repeat ? 1 : 0);
  if (action === NOT_OURS) return;
  event.preventDefault();
  if (event.repeat) return;
  if (action === FULLSCREEN) toggleFullscreen();
  else if (action === PICTURE) savePicture();
  else if (action === RECORD) toggleRecording();
  else if (action === PAUSE) setPaused(!paused);
  else if (action === RESTART && current) startToy(current.toy);
});

function setPaused(on) {
  paused = on;
  tramolStatus.paused = on;
  buttons.pause.setAttribute('aria-pressed', String(on));
  buttons.pause.textContent = on ? 'Resume' : 'Pause';
  if (!on && current) requestAnimationFrame(() => giveFrame(current));
}

function download(blob, name) {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(blob);
  link.download = name;
  link.click();
  setTimeout(() => URL.revokeObjectURL(link.href), 10000);
}

function savePicture() {
  const m = current && current.ready && current.module;
  const size = m ? m._tramol_web_picture() : 0;
  if (!size) return;
  const at = m._tramol_web_picture_bytes();
  download(new Blob([m.HEAPU8.slice(at, at + size)], { type: 'image/png' }), current.toy + '.png');
}

function stopRecording() {
  const done = recorder;
  recorder = null;
  buttons.record.setAttribute('aria-pressed', 'false');
  if (done && done.state !== 'inactive') done.stop();
}

function toggleRecording() {
  if (recorder) {
    stopRecording();
    return;
  }
  if (!current || !canvas.captureStream || typeof MediaRecorder === 'undefined') {
    say('This browser cannot record the canvas.');
    return;
  }
  const toy = current.toy;
  const chunks = [];
  recorder = new MediaRecorder(canvas.captureStream(70), { mimeType: 'video/webm' });
  recorder.ondataavailable = (event) => event.data.size && chunks.push(event.data);
  recorder.onstop = () => download(new Blob(chunks, { type: 'video/webm' }), toy + '.webm');
  recorder.start(1000);
  buttons.record.setAttribute('aria-pressed', 'true');
}

for (const b of document.querySelectorAll('button[data-toy]')) b.addEventListener('click', () => chooseToy(b.dataset.toy));
buttons.restart.addEventListener('click', () => current ? startToy(current.toy) : null);
buttons.pause.addEventListener('click', () => setPaused(!paused));
buttons.picture.addEventListener('click', savePicture);
buttons.record.addEventListener('click', toggleRecording);
buttons.fullscreen.addEventListener('click', toggleFullscreen);
// A clicked button gives the keys back to the toy.
for (const b of document.querySelectorAll('button')) b.addEventListener('click', () => canvas.focus());

if (params.get('toy')) startToy(params.get('toy'));
else showChooser();
