// The page that plays the toys: one toy at a time on the canvas, the browser's pointer,
// touch and keys passed to it, and the page's buttons. The toy's module runs in the player
// (play.js), in a worker of its own that draws on the canvas, so that the page's main thread
// only passes on the input and shows what the player tells it.
//
// A run passed on (share.js): #run=... replays a shared run, then the page's input takes over.
//
// URL settings: toy=tramol|tramol4|tramol5 starts that toy at once; mouse=none emulates a PC
// without a mouse driver; input=FILE runs the input script FILE from this folder instead of
// the page's input (tests); frames=1 keeps every shown page as a frame file in the module's
// own file system, /frames (tests: only where the page is served from 127.0.0.1, as the
// test harness serves it, since the frames are kept without bound); draw=page draws on the
// canvas from the page itself, as where a browser has no OffscreenCanvas (tests): the
// player then runs on the page, as it does opened from disk, where a page may start no worker.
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
window.tramolStatus = { toy: null, exited: false, status: null, paused: false, firstFrameMs: null, error: '' };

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
const factories = {};  // each toy's script, loaded once (by the player on the page)
const binaries = {};   // each toy's wasm, fetched once
const compiled = {};   // and compiled once (a restart makes a new module from it)
let current = null;    // the running toy: { id, toy, sent, ready, opened, live, started, keys, recording, replay, replaying, buttons }
let runs = 0;          // the runs started, each the player's by its number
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

function loadPageScript(file) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = file;
    script.onload = resolve;
    script.onerror = () => reject(new Error(file + ' is missing'));
    document.head.appendChild(script);
  });
}

// A toy's module factory, for the player on the page.
function loadScript(toy) {
  if (!factories[toy]) factories[toy] = loadPageScript(toy + '.js').then(() => window['tramol_toy_' + toy]);
  return factories[toy];
}

// The toy's compiled WebAssembly, which the player's module is made from: compiled here, off
// the main thread by the browser, while the player loads the toy's script.
function loadWasm(toy) {
  if (!binaries[toy] && location.protocol === 'file:') binaries[toy] = inlinedBinary(toy);  // offline.js
  if (!binaries[toy]) {
    binaries[toy] = fetch(toy + '.wasm').then((response) => {
      if (!response.ok) throw new LoadFailure(missingMessage(toy + '.wasm', response.status));
      return response.arrayBuffer();
    }, (error) => {
      throw new LoadFailure(unreachableMessage(toy + '.wasm', error));
    });
  }
  if (!compiled[toy]) {
    compiled[toy] = binaries[toy].then((bytes) => WebAssembly.compile(bytes).catch((error) => {
      throw error instanceof WebAssembly.CompileError ? new LoadFailure(damagedMessage(toy + '.wasm')) : error;
    }));
  }
  return compiled[toy];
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

function stopToy() {
  if (recorder) stopRecording();
  if (!current) return;
  player.send({ stop: true });  // the recordings it finished still come
  current.live = false;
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
  const run = { id: ++runs, toy, sent: false, ready: false, opened: false, live: true, started: performance.now(), keys: 0, recording: false,
    replay, replaying: false, buttons: 0 };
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
  player.send({ clear: true });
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
    player.send({ prepare: toy });
    const [module, script] = await Promise.all([loadWasm(toy), input ? loadInput(input) : null]);
    if (!run.live) return;
    // What the module starts with: its environment, folders and files.
    const setup = { id: run.id, toy, compiled: module, env: {}, dirs: [SAVED], files: [], replaying: !!replay };
    const mouse = params.get('mouse');
    if (mouse !== null) setup.env.TRAMOL_MOUSE = mouse;
    if (input) {
      setup.dirs.push('/input');
      if (script) setup.files.push(['/input/' + input, script]);
      setup.env.TRAMOL_INPUT = '/input/' + input;  // a missing one is refused by the toy, by name
    }
    if (params.get('frames') === '1' && location.hostname === '127.0.0.1') setup.env.TRAMOL_FRAMES = '/frames';
    setup.env.TRAMOL_SAVE_DIR = SAVED;  // the host keys' pictures and recordings, offered as downloads
    prepareRun(setup, run);
    run.sent = true;
    player.send({ start: setup });
  } catch (error) {
    notLoaded(run, error instanceof LoadFailure ? error.message : loadMessage(toy, error));
  }
}

function notLoaded(run, text) {
  if (!run.live) return;
  tramolStatus.exited = true;
  tramolStatus.status = 'not loaded';
  say(text);
  toyEnded(run);
}

// What the player tells of the run `data.run`: the events of the one on the canvas, and the
// recordings of any (a replaced one's too).
function heard(data) {
  const run = current && current.id === data.run ? current : null;
  if (data.event === 'recording') offerRecording(run, data);
  else if (run && Object.hasOwn(runEvents, data.event)) runEvents[data.event](run, data);
}

const runEvents = {
  counts(run, { frames, shown }) {
    Object.assign(heardCounts, { frames, shown });
  },
  drawn(run) {
    if (tramolStatus.firstFrameMs === null) tramolStatus.firstFrameMs = Math.round(performance.now() - run.started);
  },
  pointer(run, { visible }) {
    canvas.style.cursor = visible ? 'default' : 'none';
  },
  fullscreen: () => toggleFullscreen(),
  opened(run, { open, hostKeys }) {
    run.ready = open;
    if (open) {
      run.opened = true;
      labelHostKeys(hostKeys);
      fitCanvas();
    }
    updateControls();
  },
  notify: (run, { text }) => hostSaid(run, text),
  replayed: (run) => showReplaying(run, false),
  // A key the player took: the toy's (''), or a host key's action, which the page carries out.
  key(run, { action, repeat }) {
    if (!action) keyGiven(run);
    else if (!repeat && Object.hasOwn(hostActions, action)) hostActions[action]();
  },
  exit(run, { what: status, errors }) {
    tramolStatus.exited = true;
    tramolStatus.status = status;
    tramolStatus.error = status === 0 ? '' : errors.join('\n');
    canvas.style.cursor = 'default';
    if (runEnded(run, status, errors)) return;
    say(status === 0 ? 'The toy has ended. Restart it or choose another.' : errors[errors.length - 1] || 'The toy ended with status ' + status + '.');
    toyEnded(run);
  },
  abort(run, { what }) {
    tramolStatus.exited = true;
    tramolStatus.status = 'aborted';
    say(abortMessage(run.toy, what));
    toyEnded(run);
  },
  failed(run, { why, file, text, compile }) {
    if (why === 'missing') notLoaded(run, missingMessage(file, null));
    else if (why === 'damaged' || compile) notLoaded(run, damagedMessage(compile ? run.toy + '.wasm' : file));
    else notLoaded(run, 'The toy could not start: ' + cleaned(text) + '. Reload the page to try again.');
  },
};

function showChooser(text) {
  stopToy();
  player.send({ clear: true });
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
  Object.assign(canvas.style, { left: place.x / ratio + 'px', top: place.y / ratio + 'px', width: place.w / ratio + 'px', height: place.h / ratio + 'px' });
  player.send({ resize: [w, h, place.w, place.h, ratio] });
}

// The player (play.js): in a worker holding the canvas as an OffscreenCanvas, so that the
// toy, its drawing and the canvas's hand-off to the compositor are all off the main thread;
// or, where the browser has no OffscreenCanvas or the page may start no worker (opened from
// disk, whose scripts have no origin to share), or the address says draw=page, on the page
// itself. Either way it hears the page's messages and answers as a worker would, later.
// ask(what, path) resolves to its answer.
function makePlayer() {
  const asked = new Map();
  let questions = 0;
  const hear = (data) => {
    if (data.answer === undefined) return heard(data);
    const resolve = asked.get(data.answer);
    asked.delete(data.answer);
    resolve(data.value);
  };
  let where = 'page', send, shared = null;
  if (canvas.transferControlToOffscreen && window.Worker && params.get('draw') !== 'page' && location.protocol !== 'file:') {
    const worker = new Worker('play.js');
    const offscreen = canvas.transferControlToOffscreen();
    if (SharedMemory.usable()) shared = new SharedMemory();
    worker.postMessage({ canvas: offscreen, shared: shared && shared.buffer }, [offscreen]);
    worker.onmessage = ({ data }) => hear(data);
    // A player that could not be loaded, or failed: the toy on the canvas ends, saying so.
    worker.onerror = (event) => {
      console.error('the player failed: ' + (event.message || 'play.js could not be loaded'));
      if (!current || !current.live || tramolStatus.exited) return;
      if (event.message) runEvents.abort(current, { what: event.message });
      else notLoaded(current, missingMessage('play.js', null));
    };
    where = 'worker';
    send = (message) => worker.postMessage(message);
  } else {
    const local = Promise.all(['draw.js', 'play.js'].map(loadPageScript))
      .then(() => new Player(canvas, (message) => queueMicrotask(() => hear(message)), loadScript));
    send = (message) => local.then((p) => p.receive(message));
  }
  return {
    where,
    send,
    shared,  // the memory shared with the worker, or null
    ask: (what, path) => new Promise((resolve) => {
      asked.set(++questions, resolve);
      send({ ask: what, id: questions, path });
    }),
  };
}
const player = makePlayer();

// The run's counts of frames and of pages shown: from the shared memory once the player has
// told it of the run on the canvas, else as the player's messages last told them. The
// shared counts only once the page has heard that the toy opened: the memory runs ahead of
// the messages, and a status that showed frames before the page takes the toy's keys would
// say more than the page knows.
const heardCounts = { frames: 0, shown: 0 };
for (const name of ['frames', 'shown']) {
  Object.defineProperty(tramolStatus, name, {
    enumerable: true,
    get: () => {
      const counts = player.shared && current && current.opened && player.shared.counts(current.id);
      return counts ? counts[name] : heardCounts[name];
    },
    set: (value) => {
      heardCounts[name] = value;
    },
  });
}
// For the tests: the canvas as drawn, a promise of { shown, width, height, data (RGBA) } (and
// the Picture button's PNG of the same moment, `picture`, when asked for); the files of a
// folder of the running module's (frames=1 keeps its frames in /frames) but those named in
// `known`, a promise of [[name, bytes], ...]; and the Picture button's PNG.
window.tramolCanvas = { where: player.where, read: (withPicture = false) => player.ask('read', withPicture) };
window.tramolRun = { files: (dir, known = []) => player.ask('files', { dir, known }), picture: () => player.ask('picture') };
new ResizeObserver(fitCanvas).observe(stage);
const tellVisibility = () => player.send({ hidden: document.visibilityState === 'hidden' });
document.addEventListener('visibilitychange', tellVisibility);
tellVisibility();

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
// A move goes through the shared memory where there is one, as moves come once a frame; a
// press or a release (of a finger: a move with other buttons too) goes as a message, with
// its place, which the memory shows first. A mouse's moves carry no buttons.
function pointer(event) {
  const run = current;
  if (!run || !run.ready || !onStage(event)) return;
  const box = canvas.getBoundingClientRect();
  const x = event.clientX - box.left, y = event.clientY - box.top;
  const buttons = event.type === 'pointerup' ? 0 : event.buttons;
  const move = event.type === 'pointermove' && (event.pointerType !== 'touch' || buttons === run.buttons);
  const shared = player.shared;
  const version = shared ? shared.movePointer(x, y) : 0;
  if (move && shared) return;
  const message = { pointer: [x, y], version };
  if (!move) {
    message.buttons = buttons;
    run.buttons = buttons;
  }
  player.send(message);
}
// One listener for the moves, which come once a frame: each costs the page's main thread.
stage.addEventListener('pointermove', (event) => {
  if (event.target === canvas) noteMoved(event);
  pointer(event);
});
stage.addEventListener('pointerdown', (event) => {
  if (!onStage(event)) return;
  canvas.setPointerCapture(event.pointerId);
  canvas.focus();
  pointer(event);
});
stage.addEventListener('pointerup', pointer);
stage.addEventListener('contextmenu', (event) => onStage(event) && event.preventDefault());

// The browser's names of the keys the toy's keyboard has besides the characters and F1 to
// F12 (as src/backend/web/web_input.cpp names them): the page keeps these from the browser
// at once, as it cannot wait for the player's answer.
const NAMED_KEYS = new Set(['Escape', 'Esc', 'Enter', 'Backspace', 'Tab', 'Insert', 'Delete', 'Del', 'Home', 'End', 'PageUp', 'PageDown',
  'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight', 'Up', 'Down', 'Left', 'Right', 'Pause', 'Spacebar']);
const encoder = new TextEncoder();

function isToyKey(key) {
  if (encoder.encode(key).length > 31) return false;
  if (/^F0*([1-9]|1[0-2])$/.test(key) || NAMED_KEYS.has(key)) return true;
  const characters = [...key];
  const c = characters.length === 1 ? characters[0].codePointAt(0) : 0;
  return c >= 0x20 && c !== 0x7F;
}

document.addEventListener('keydown', (event) => {
  if (!isRunning() || event.metaKey || event.isComposing) return;
  if (event.target instanceof HTMLButtonElement && (event.key === 'Enter' || event.key === ' ')) return;
  if (!isToyKey(event.key)) return;  // not a key of the toy's or the host's: the browser's
  event.preventDefault();
  const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0);
  player.send({ key: event.key, modifiers, repeat: event.repeat });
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

async function savePicture() {
  if (!isRunning()) return;
  const toy = current.toy;
  const bytes = await player.ask('picture');
  if (bytes && bytes.length) download(new Blob([bytes], { type: 'image/png' }), toy + '.png');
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
  return Boolean(current && current.live && current.ready && !tramolStatus.exited);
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
  player.send({ host: action });
}

// The on-screen key: a space, as the keyboard would give it.
function giveKey() {
  if (isRunning()) player.send({ key: ' ', modifiers: 0, repeat: false });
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
  if (!run.recording && run.recorded) {
    const recorded = run.recorded;
    run.recorded = null;
    recorded();
  }
}

// A recording the machine finished, as a download (of a toy replaced since, too).
function offerRecording(run, { name, bytes }) {
  if (run) tramolStatus.recordings.push({ name, size: bytes.length });
  download(new Blob([bytes], { type: 'image/gif' }), name);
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

// Once every script of the page has run: a shared run's link first.
document.addEventListener('DOMContentLoaded', async () => {
  applyWording();
  if (await openLink()) return;
  if (params.get('toy')) startToy(params.get('toy'));
  else showChooser();
});
