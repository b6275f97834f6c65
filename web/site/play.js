// The toy's side of the page: runs one toy's module at a time, draws its picture on the
// canvas (draw.js) and gives it the browser's frames, the page's input and its questions.
// It runs in a worker of its own, on the canvas's OffscreenCanvas, so that the page's main
// thread only passes on the input and keeps the page's status from what it hears (the
// counts of pages shown, once a browser frame while they change, unless memory shared with
// the page holds them and the pointer: shared-memory.js); where a page may start no worker
// (opened from disk) or draw=page asks, page.js makes a Player on the canvas.
//
// The page's messages: { canvas, shared } first, to the worker; { prepare } (a toy's script,
// while the page fetches its wasm), { start }, { stop }, { pointer, version }, { buttons },
// { key }, { host }, { resize }, { clear }, { hidden }, and questions ({ ask, id }: read,
// picture, input, files), each answered once by { answer: id, value }. The player's:
// { run, event, ... } for each of a run's events (see `hooksFor`, `exited`), and the answers.
'use strict';

const SAVED_FILES = '/saved';  // the module's folder for the host keys' files (TRAMOL_SAVE_DIR)

class Player {
  // `send(message, transfer)` gives the page a message; `loadFactory(toy)` resolves to the
  // toy's module factory (its script, <toy>.js); `shared` is a SharedMemory or null.
  constructor(canvas, send, loadFactory, shared = null) {
    this.drawing = new Drawing(canvas);
    this.send = send;
    this.loadFactory = loadFactory;
    this.shared = shared;
    this.run = null;  // { id, toy, module, ready, live, wake, errors, offered, replaying, counts, pointerSeen }
    this.place = null;  // the picture's place on the page: [w, h, ratio] in device pixels
    this.hidden = false;  // the page is not shown (a tab behind another, say)
  }

  receive(data) {
    if (data.prepare) return this.loadFactory(data.prepare).catch(() => {});  // told at its start
    if (data.start) return this.start(data.start);
    if (data.stop) return this.stop();
    if (data.resize) return this.resize(data.resize);
    if (data.clear) return this.drawing.clear();
    if (data.hidden !== undefined) return this.setHidden(data.hidden);
    if (data.ask) return this.answer(data.id, data.ask, data.path);
    const run = this.run;
    const m = run && run.live && run.ready && !run.ended && run.module;
    if (!m) return;
    if (data.pointer) this.pointer(run, data.pointer, data.version);
    if (data.buttons !== undefined) m._tramol_web_buttons(data.buttons);
    if (data.key !== undefined) this.key(m, data);
    if (data.host) {
      putName(m, data.host);
      m._tramol_web_host();
    }
  }

  // The pointer's place, from a message or from the shared memory at a frame: never one
  // older than a place already given, as the two may cross (`version` 0: no shared memory).
  pointer(run, [x, y], version = 0) {
    if (version) {
      if (version <= run.pointerSeen) return;
      run.pointerSeen = version;
    }
    run.module._tramol_web_pointer(x, y);
  }

  tell(run, event, fields = {}, transfer = []) {
    this.send({ run: run.id, event, ...fields }, transfer);
  }

  // The counts first, so that the page's status never lags behind what it hears next.
  flushCounts(run) {
    if (!run.counts) return;
    this.tell(run, 'counts', run.counts);
    run.counts = null;
  }

  // { id, toy, compiled, env, dirs, files, replaying }: a new module of the toy (`compiled` its
  // WebAssembly.Module), given the environment, folders and files it starts with.
  async start(setup) {
    this.stop();
    const run = { id: setup.id, toy: setup.toy, module: null, ready: false, live: true, wake: null, errors: [], offered: new Set(),
      replaying: setup.replaying, counts: null, frames: 0, shown: 0, first: true, ended: false,
      pointerSeen: this.shared ? this.shared.pointerVersion() : 0 };  // the moves before it are not its
    this.run = run;
    this.drawing.clear();
    let factory;
    try {
      factory = await this.loadFactory(setup.toy);
    } catch (error) {  // a script that could not be fetched, or not run
      this.tell(run, 'failed', { why: error instanceof SyntaxError ? 'damaged' : 'missing', file: setup.toy + '.js' });
      return;
    }
    if (!run.live) return;
    if (typeof factory !== 'function') {
      this.tell(run, 'failed', { why: 'damaged', file: setup.toy + '.js' });
      return;
    }
    // The options become the module itself: its exports appear on it, and its display calls
    // back (opened) once it can take the page's calls.
    run.module = {
      thisProgram: setup.toy,
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(setup.compiled, imports).then((instance) => receive(instance, setup.compiled),
          (error) => this.tell(run, 'failed', { why: 'error', text: String(error && error.message || error), compile: true }));
        return {};  // the exports come later, to `receive`
      },
      print: (line) => console.log(line),
      printErr: (line) => {
        run.errors.push(line);
        console.warn(line);
      },
      preRun: [(m) => {
        for (const dir of setup.dirs) m.FS.mkdir(dir);
        for (const [file, bytes] of setup.files) m.FS.writeFile(file, bytes);
        Object.assign(m.ENV, setup.env);
      }],
      onExit: (status) => this.exited(run, status, 'exit'),
      onAbort: (what) => this.exited(run, String(what && what.message || what), 'abort'),
      tramolPage: this.hooksFor(run),
    };
    try {
      await factory(run.module);
    } catch (error) {
      if (run.live && !run.ended) this.tell(run, 'failed', { why: 'error', text: String(error && error.message || error),
        compile: typeof WebAssembly === 'object' && (error instanceof WebAssembly.CompileError || error instanceof WebAssembly.LinkError) });
    }
  }

  // The running toy is replaced: its pending frame never comes (the module is left to the
  // collector), and the recordings it finished are still offered.
  stop() {
    const run = this.run;
    if (!run) return;
    this.offerRecordings(run);
    run.live = false;
    this.run = null;
  }

  exited(run, what, how) {
    if (!run.live || run.ended) return;
    run.ended = true;
    this.flushCounts(run);
    this.offerRecordings(run);
    this.tell(run, how, { what, errors: run.errors });
  }

  hooksFor(run) {
    return {
      put: (rows, colours, kx, ky, top, bottom, left, right) => {
        if (!run.live) return;
        this.drawing.put({ rows, colours, kx, ky, top, bottom, left, right, shown: run.shown });
        if (run.first) {
          run.first = false;
          this.flushCounts(run);
          this.tell(run, 'drawn');
        }
      },
      counts: (frames, shown) => {
        if (!run.live) return;
        if (frames === run.frames && shown === run.shown) return;
        run.frames = frames;
        run.shown = shown;
        if (this.shared) this.shared.setCounts(run.id, frames, shown);
        else run.counts = { frames, shown };  // the page hears them once a browser frame at most (waitFrame)
      },
      pointerVisible: (visible) => run.live && this.tell(run, 'pointer', { visible }),
      fullscreen: () => run.live && this.tell(run, 'fullscreen'),
      opened: (open) => {
        run.ready = open;
        if (!run.live) return;
        if (open && this.place) run.module._tramol_web_resize(...this.place);
        this.flushCounts(run);
        this.tell(run, 'opened', { open, hostKeys: open ? hostKeysText(run.module) : '' });
      },
      notify: (text) => {
        if (!run.live) return;
        this.flushCounts(run);
        this.offerRecordings(run);
        this.tell(run, 'notify', { text });
      },
      // The toy has drawn its browser frame: the page hears the counts at once, so that its
      // status is never a frame behind.
      waitFrame: (wake) => {
        this.flushCounts(run);
        run.wake = wake;
        requestAnimationFrame(() => this.giveFrame(run));
      },
    };
  }

  // A hidden page's toy is held, as the page's own frames stop there and a worker's need
  // not: it gets its next frame once the page is shown again, and goes on from there.
  setHidden(hidden) {
    this.hidden = hidden;
    const run = this.run;
    if (!hidden && run && run.held) {
      run.held = false;
      requestAnimationFrame(() => this.giveFrame(run));
    }
  }

  // Gives a toy its next browser frame, unless it was replaced or the page is hidden. A
  // paused toy gets its frames too: the machine holds it and still carries out the host's
  // keys (Record, Pause).
  giveFrame(run) {
    if (!run.live || !run.wake) return;
    if (this.hidden) {
      run.held = true;
      return;
    }
    const wake = run.wake;
    run.wake = null;
    const moved = this.shared && run.ready && !run.ended && this.shared.pointerAfter(run.pointerSeen);
    if (moved) this.pointer(run, [moved.x, moved.y], moved.version);
    if (run.replaying && run.ready && !run.module._tramol_web_replaying()) {
      run.replaying = false;
      this.flushCounts(run);
      this.tell(run, 'replayed');
    }
    try {
      wake();
    } catch (error) {
      if (!(error && (error.name === 'ExitStatus' || error === 'unwind'))) throw error;
    }
  }

  // [canvasWidth, canvasHeight, placeWidth, placeHeight, ratio]: the canvas's size, and the
  // picture's place on the page in device pixels.
  resize([w, h, pw, ph, ratio]) {
    if (this.drawing.canvas.width !== w || this.drawing.canvas.height !== h) this.drawing.size(w, h);
    this.place = [pw, ph, ratio];
    const run = this.run;
    if (run && run.live && run.ready) run.module._tramol_web_resize(pw, ph, ratio);
  }

  // A key, by the browser's name: the page hears whether it was the toy's ('') or a host
  // key's action (its name), or neither (null).
  key(m, { key, modifiers, repeat }) {
    const name = new TextEncoder().encode(key);
    if (name.length > 31) return;
    putName(m, key);
    const answer = m._tramol_web_key(modifiers, repeat ? 1 : 0);
    if (answer) this.tell(this.run, 'key', { action: m.UTF8ToString(answer), repeat });
  }

  answer(id, what, path) {
    let value = null, transfer = [];
    const run = this.run;
    const m = run && run.module;
    if (what === 'read') {  // with the picture of the same moment when `path` asks for it
      value = this.drawing.read();
      if (path) value.picture = picture(run);
      transfer = [value.data.buffer];
    } else if (what === 'picture') {
      value = picture(run);
    } else if (what === 'input' && m) {
      value = { text: this.inputSoFar(run, path), replaying: run.replaying };
    } else if (what === 'files' && m && m.FS) {
      value = filesOf(m, path.dir, new Set(path.known));
      transfer = value.map(([, bytes]) => bytes.buffer);  // each a copy of its own
    }
    this.send({ answer: id, value }, transfer);
  }

  // The input the toy saw so far, as a script: from the machine while it runs, else from the
  // file it kept (`recording`, TRAMOL_RECORD_INPUT).
  inputSoFar(run, recording) {
    const m = run.module;
    if (run.ready && !run.ended) {
      const size = m._tramol_web_input_so_far();
      const at = m._tramol_web_input_bytes();
      return new TextDecoder().decode(m.HEAPU8.subarray(at, at + size));
    }
    try {
      return m.FS.readFile(recording, { encoding: 'utf8' });
    } catch {
      return '';  // the toy ended before it saw any input
    }
  }

  // Each recording the machine finished, once, for the page to offer as a download.
  offerRecordings(run) {
    const m = run.module;
    if (!m || !m.FS) return;
    let names = [];
    try {
      names = m.FS.readdir(SAVED_FILES).filter((n) => /^[^.].*\.gif$/.test(n) && !run.offered.has(n));
    } catch {
      return;  // not made yet
    }
    for (const name of names) {
      const bytes = m.FS.readFile(SAVED_FILES + '/' + name);
      run.offered.add(name);  // kept, so that the next one is numbered after it
      this.tell(run, 'recording', { name, bytes }, [bytes.buffer]);
    }
  }
}

// The picture on the canvas as the machine saves it (Picture): PNG bytes, none without a toy.
function picture(run) {
  const m = run && run.ready && !run.ended && run.module;
  if (!m) return new Uint8Array(0);
  const size = m._tramol_web_picture();
  const at = m._tramol_web_picture_bytes();
  return m.HEAPU8.slice(at, at + size);
}

function putName(m, name) {
  const bytes = new TextEncoder().encode(name);
  const buffer = m._tramol_web_key_buffer();
  m.HEAPU8.set(bytes, buffer);
  m.HEAPU8[buffer + bytes.length] = 0;
}

// The host keys by their actions' names: "<action>\t<key>" a line.
function hostKeysText(m) {
  const size = m._tramol_web_host_keys();
  const at = m._tramol_web_host_keys_text();
  return new TextDecoder().decode(m.HEAPU8.subarray(at, at + size));
}

// The files of a folder of the module's by name, but those `known`: [[name, bytes], ...] (none
// when it is missing).
function filesOf(m, dir, known) {
  try {
    const names = m.FS.readdir(dir).filter((n) => n !== '.' && n !== '..' && !known.has(n)).sort();
    return names.map((n) => [n, m.FS.readFile(dir + '/' + n)]);
  } catch {
    return [];
  }
}

if (typeof WorkerGlobalScope !== 'undefined' && self instanceof WorkerGlobalScope) {
  importScripts('draw.js', 'shared-memory.js');
  const factories = {};  // each toy's script, loaded once
  const loadFactory = async (toy) => {
    if (!(toy in factories)) {
      importScripts(toy + '.js');
      factories[toy] = self['tramol_toy_' + toy];
    }
    return factories[toy];
  };
  let player = null;
  self.onmessage = ({ data }) => {
    if (data.canvas) {
      const shared = data.shared ? new SharedMemory(data.shared) : null;
      player = new Player(data.canvas, (message, transfer) => self.postMessage(message, transfer), loadFactory, shared);
    }
    else player.receive(data);
  };
}
