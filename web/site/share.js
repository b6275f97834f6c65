// A run passed on: the input a toy saw, as an input script, shared in a link's fragment
// (#run=...), downloaded as a script for the native toys, or opened from a script file.
// Opening a link or a script replays it exactly (the module plays it as its input script),
// then the page's input takes over where it runs out. Loaded after page.js, whose running
// toy (`current`) and helpers it uses; page.js calls the hooks marked "page.js calls".
'use strict';

// The link's coding: the script's events as compact records, deflated, in base64url.
//   header: version byte, the toy's name (length byte, ASCII)
//   record: a tag byte, then its fields as varints (zigzag where signed)
//     tag bits 0-1: 0 mouse, 1 key, 2 end, 3 a line as it is (what the coding cannot hold)
//     tag bit 2: the time as microseconds after the last event's, else as refreshes after it
//     tag bits 3-5: a mouse event's buttons
//   mouse: x and y as the change from the position the last two mouse events point to;
//   key: the key's name (length, UTF-8); a line as it is: its text (length, UTF-8).
const runLink = (() => {
  const VERSION = 1;
  const MOUSE = 0, KEY = 1, END = 2, LINE = 3, EXACT = 4;
  const MAX_TIME = 86400000000;  // a day, in microseconds: later times are left to the toy to refuse
  const refresh = (k) => Math.floor(k * 1000000 / 70);  // as the emulated clock has them
  const refreshAtOrBefore = (t) => {
    let k = Math.floor(t * 70 / 1000000);
    while (refresh(k + 1) <= t) ++k;
    while (k > 0 && refresh(k) > t) --k;
    return k;
  };

  // An event line in the form the toys write, or null (comments, blank lines).
  function parseLine(line) {
    const words = line.trim().split(/\s+/);
    if (words[0] === '' || words[0].startsWith('#')) return null;
    const time = /^(\d{1,11})(?:\.(\d{1,3}))?$/.exec(words[0]);
    const t = time ? Number(time[1]) * 1000 + Number((time[2] || '').padEnd(3, '0')) : NaN;
    const int32 = (w) => /^-?\d{1,10}$/.test(w) && Math.abs(Number(w)) <= 2147483647 ? Number(w) : null;
    if (time && t <= MAX_TIME) {
      if (words[1] === 'end' && words.length === 2) return { kind: END, t };
      if (words[1] === 'key' && words.length <= 3) return { kind: KEY, t, name: words[2] || '' };
      if (words[1] === 'mouse' && (words.length === 4 || words.length === 5)) {
        const x = int32(words[2]), y = int32(words[3]), b = words.length === 5 ? int32(words[4]) : 0;
        if (x !== null && y !== null && b !== null && b >= 0 && b <= 7 && (words.length === 4 || /^\d$/.test(words[4])))
          return { kind: MOUSE, t, x, y, buttons: b };
      }
    }
    return { kind: LINE, text: line.replace(/\r$/, '') };
  }

  const ms = (t) => String(Math.floor(t / 1000)) + (t % 1000 ? '.' + String(t % 1000).padStart(3, '0').replace(/0+$/, '') : '');
  function lineOf(e) {
    if (e.kind === MOUSE) return `${ms(e.t)} mouse ${e.x} ${e.y}${e.buttons ? ' ' + e.buttons : ''}`;
    if (e.kind === KEY) return `${ms(e.t)} key${e.name ? ' ' + e.name : ''}`;
    if (e.kind === END) return `${ms(e.t)} end`;
    return e.text;
  }

  // The event lines of a script, without its comments and blank lines.
  function eventLines(text) {
    return text.split('\n').map((l) => l.replace(/\r$/, '')).filter((l) => parseLine(l) !== null);
  }

  class Writer {
    constructor() { this.bytes = []; }
    byte(b) { this.bytes.push(b); }
    uint(n) {  // n >= 0, up to 2^53
      while (n >= 128) {
        this.bytes.push((n % 128) | 128);
        n = Math.floor(n / 128);
      }
      this.bytes.push(n);
    }
    int(n) { this.uint(n < 0 ? -2 * n - 1 : 2 * n); }
    text(s) {
      const b = new TextEncoder().encode(s);
      this.uint(b.length);
      for (const x of b) this.bytes.push(x);
    }
  }

  class Reader {
    constructor(bytes) {
      this.bytes = bytes;
      this.at = 0;
    }
    done() { return this.at >= this.bytes.length; }
    byte() {
      if (this.at >= this.bytes.length) throw new Error('is cut short');
      return this.bytes[this.at++];
    }
    uint() {
      let n = 0, scale = 1;
      for (;;) {
        const b = this.byte();
        n += (b & 127) * scale;
        if (b < 128) return n;
        scale *= 128;
        if (scale > 2 ** 56) throw new Error('holds a number too large');
      }
    }
    int() {
      const z = this.uint();
      return z % 2 ? -(z + 1) / 2 : z / 2;
    }
    text() {
      const n = this.uint();
      if (this.at + n > this.bytes.length) throw new Error('is cut short');
      const s = new TextDecoder('utf-8', { fatal: true }).decode(this.bytes.subarray(this.at, this.at + n));
      this.at += n;
      return s;
    }
  }

  function records(toy, lines) {
    const w = new Writer();
    w.byte(VERSION);
    w.text(toy);
    let lastT = 0, p1 = null, p2 = null;  // the last two mouse positions
    for (const line of lines) {
      let e = parseLine(line);
      if (e && e.kind !== LINE && e.t < lastT) e = { kind: LINE, text: line };  // a time going back: kept as it is
      if (!e) continue;
      if (e.kind === LINE) {
        w.byte(LINE);
        w.text(e.text);
        continue;
      }
      const k = refreshAtOrBefore(e.t), onRefresh = refresh(k) === e.t;
      w.byte(e.kind | (onRefresh ? 0 : EXACT) | (e.kind === MOUSE ? e.buttons << 3 : 0));
      w.uint(onRefresh ? k - refreshAtOrBefore(lastT) : e.t - lastT);
      lastT = e.t;
      if (e.kind === MOUSE) {
        const px = p1 ? (p2 ? 2 * p1.x - p2.x : p1.x) : 0, py = p1 ? (p2 ? 2 * p1.y - p2.y : p1.y) : 0;
        w.int(e.x - px);
        w.int(e.y - py);
        p2 = p1;
        p1 = { x: e.x, y: e.y };
      } else if (e.kind === KEY) {
        w.text(e.name);
      }
    }
    return new Uint8Array(w.bytes);
  }

  function script(bytes) {
    const r = new Reader(bytes);
    if (r.byte() !== VERSION) throw new Error('is of a kind this page does not know');
    const toy = r.text();
    const lines = [];
    let lastT = 0, p1 = null, p2 = null;
    while (!r.done()) {
      const tag = r.byte(), kind = tag & 3;
      if (kind === LINE) {
        lines.push(r.text());
        continue;
      }
      if (tag & ~(kind === MOUSE ? 63 : 7)) throw new Error('holds a record this page does not know');
      const step = r.uint();
      const t = tag & EXACT ? lastT + step : refresh(refreshAtOrBefore(lastT) + step);
      if (t > MAX_TIME) throw new Error('holds a time past a day');
      lastT = t;
      if (kind === MOUSE) {
        const px = p1 ? (p2 ? 2 * p1.x - p2.x : p1.x) : 0, py = p1 ? (p2 ? 2 * p1.y - p2.y : p1.y) : 0;
        const e = { kind, t, x: px + r.int(), y: py + r.int(), buttons: tag >> 3 };
        p2 = p1;
        p1 = { x: e.x, y: e.y };
        lines.push(lineOf(e));
      } else {
        lines.push(lineOf({ kind, t, name: kind === KEY ? r.text() : '' }));
      }
    }
    return { toy, lines };
  }

  async function pipe(bytes, stream, limit) {
    const reader = new Blob([bytes]).stream().pipeThrough(stream).getReader();
    const parts = [];
    let size = 0;
    for (;;) {
      const { done, value } = await reader.read();
      if (done) break;
      size += value.length;
      if (size > limit) {
        reader.cancel().catch(() => {});
        throw new Error(`unpacks to more than ${limit / 1048576} MB`);
      }
      parts.push(value);
    }
    const out = new Uint8Array(size);
    parts.reduce((at, p) => (out.set(p, at), at + p.length), 0);
    return out;
  }

  const base64url = (bytes) => {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  };
  const unbase64url = (text) => {
    if (!/^[A-Za-z0-9_-]*$/.test(text)) throw new Error('holds characters a link\'s run never has');
    if (text.length % 4 === 1) throw new Error('is damaged or cut short');
    const s = atob(text.replace(/-/g, '+').replace(/_/g, '/'));
    return Uint8Array.from(s, (c) => c.charCodeAt(0));
  };

  return {
    MAX_LINK: 16384,   // characters after #run=: about a minute of the net dragged all the time
    MAX_UNPACKED: 1048576,
    eventLines,
    // The fragment's value for a toy's script.
    async encode(toy, text) {
      return base64url(await pipe(records(toy, eventLines(text)), new CompressionStream('deflate-raw'), Infinity));
    },
    // { toy, script } from a fragment's value; throws an Error saying, in a few words, what
    // is wrong with it.
    async decode(value) {
      if (!value) throw new Error('is empty');
      if (value.length > this.MAX_LINK) throw new Error(`is ${sizeText(value.length)} long; a link's run is at most ${sizeText(this.MAX_LINK)}`);
      let bytes = unbase64url(value);
      try {
        bytes = await pipe(bytes, new DecompressionStream('deflate-raw'), this.MAX_UNPACKED);
      } catch (error) {
        throw new Error(/unpacks/.test(error.message) ? error.message : 'is damaged or cut short');
      }
      try {
        const { toy, lines } = script(bytes);
        return { toy, script: lines.join('\n') + '\n' };
      } catch (error) {
        throw /^(is|holds) /.test(error.message) ? error : new Error('is damaged');
      }
    },
  };
})();

function sizeText(bytes) {
  return bytes < 1024 ? bytes + ' bytes' : bytes < 1048576 ? (bytes / 1024).toFixed(1) + ' KB' : (bytes / 1048576).toFixed(1) + ' MB';
}

Object.assign(tramolStatus, { link: null, replaying: false });

const RUN_INPUT = '/shared/run.txt';      // the replayed script, in the module's files
const RUN_RECORDING = '/run/input.txt';   // what the toy saw from the page (TRAMOL_RECORD_INPUT)
// For the tests: the input the toy saw so far, as the script Save script gives.
window.tramolRun.input = async () => ((await player.ask('input', RUN_RECORDING)) || { text: '' }).text;
const MAX_SCRIPT_FILE = 16 * 1048576;

const shareUi = {
  share: document.getElementById('share'),
  save: document.getElementById('save-script'),
  open: document.getElementById('open-script'),
  file: document.getElementById('script-file'),
  box: document.getElementById('sharebox'),
  link: document.getElementById('link'),
  replay: document.getElementById('replay'),
  again: document.getElementById('watch-again'),
};

// page.js calls: the `setup` of a new module ({ env, dirs, files }), replaying `run.replay`
// ({ script, from }) when given.
function prepareRun(setup, run) {
  setup.dirs.push('/run');
  setup.env.TRAMOL_RECORD_INPUT = RUN_RECORDING;
  if (!run.replay) return;
  setup.dirs.push('/shared');
  setup.files.push([RUN_INPUT, run.replay.script]);
  setup.env.TRAMOL_INPUT = RUN_INPUT;
}

// page.js calls once a toy's display is open: each button's title names its host keys, as
// the one table of them has them (src/host_keys.cpp).
function labelHostKeys(text) {
  const keys = {};
  for (const line of text.split('\n')) {
    const [action, name] = line.split('\t');
    const button = { screenshot: 'picture', start_over: 'restart' }[action] || action;  // the page's buttons' ids
    if (name) (keys[button] = keys[button] || []).push(name);
  }
  for (const [button, names] of Object.entries(keys)) {
    const b = document.getElementById(button);
    if (b) b.title = b.title.replace(/ \(also .*\)$/, '') + ' (also ' + names.join(' or ') + ')';
  }
}

function showReplaying(run, on) {
  run.replaying = on;
  tramolStatus.replaying = on;
  shareUi.replay.hidden = !run.replay;
  shareUi.replay.classList.toggle('over', !on);
  shareUi.replay.querySelector('span').textContent = on ? 'Replay of ' + run.replay.from : 'The replay is over: the toy is yours.';
}

// page.js calls when the toy has ended: true when the page showed why itself.
function runEnded(run, status, errors) {
  if (!run.replay) return false;
  const wasReplaying = run.replaying;
  showReplaying(run, false);
  if (status === 2 && tramolStatus.frames === 0) {  // refused before anything was drawn
    shareUi.replay.hidden = true;
    refuseRun(run.replay.from, (errors[errors.length - 1] || 'it was refused').replace(/^tramol\d?: /, ''));
    return true;
  }
  if (wasReplaying && status === 0) {
    shareUi.replay.querySelector('span').textContent = 'The replay has ended with the toy.';
    say('The replay has ended with the toy. Watch it again, or choose a toy.');
  }
  return wasReplaying && status === 0;
}

function refuseRun(from, why) {
  showChooser(`The ${from} was not played: ${why}.`.replace(/\.\.$/, '.'));
}

function replayRun(toy, script, from) {
  shareUi.box.hidden = true;
  if (!TOYS.has(toy)) {
    refuseRun(from, `it is for a toy "${String(toy).slice(0, 40)}" this page does not have (tramol, tramol4, tramol5)`);
    return;
  }
  params.set('toy', toy);
  startToy(toy, { script, from });
}


// The run of the toy on the canvas so far, as a script's event lines: the player answers
// with what the toy saw from the page (while it runs, or as it kept it once ended).
async function runSoFar(run) {
  const { text, replaying } = (await player.ask('input', RUN_RECORDING)) || { text: '', replaying: run.replaying };
  if (replaying) return runLink.eventLines(run.replay.script);
  return (run.replay ? runLink.eventLines(run.replay.script) : []).concat(runLink.eventLines(text));
}

function scriptText(toy, lines) {
  return `# The input ${toy} saw in the web page. Play it again with\n` +
    `# TRAMOL_VIDEO=headless TRAMOL_INPUT=${toy}-run.txt ${toy}\n` + lines.map((l) => l + '\n').join('');
}

async function shareRun() {
  const run = current;
  if (!run || !run.sent) {
    say('Play a toy first: a link holds the run of the toy on the screen.');
    return;
  }
  const value = await runLink.encode(run.toy, (await runSoFar(run)).join('\n'));
  shareUi.box.hidden = false;
  if (value.length > runLink.MAX_LINK) {
    shareUi.link.value = '';
    say(`This run is too long for a link (${sizeText(value.length)}; a link holds ${sizeText(runLink.MAX_LINK)}, about a minute of steady dragging): save it as a script instead.`);
    return;
  }
  const link = location.href.replace(/[?#].*$/, '') + '#run=' + value;
  tramolStatus.link = link;
  shareUi.link.value = link;
  shareUi.link.select();
  const copied = navigator.clipboard ? await navigator.clipboard.writeText(link).then(() => true, () => false) : false;
  say(`A link to this run (${sizeText(link.length)})${copied ? ' is copied' : ''}: opening it replays the run.`);
}

async function saveScript() {
  const run = current;
  if (!run || !run.sent) {
    say('Play a toy first: the script holds the run of the toy on the screen.');
    return;
  }
  download(new Blob([scriptText(run.toy, await runSoFar(run))], { type: 'text/plain' }), run.toy + '-run.txt');
}

// A script file: the toy its first lines name (as the page's and the toys' recordings do),
// else the toy on the screen or last chosen.
async function openScript(file) {
  if (!file) return;
  const from = `script "${file.name.slice(0, 60)}"`;
  if (file.size > MAX_SCRIPT_FILE) {
    refuseRun(from, `it is ${sizeText(file.size)}; a script opened here is at most ${sizeText(MAX_SCRIPT_FILE)}`);
    return;
  }
  const text = await file.text();
  const named = /^# The input (\S+) saw/m.exec(text.slice(0, 4096));
  const toy = named ? named[1] : (current && current.toy) || params.get('toy');
  if (!toy) {
    showChooser(`Which toy's is the ${from}? Start that toy, then open the script again.`);
    return;
  }
  replayRun(toy, text, from);
}

async function openLink() {
  const found = /^#run=(.*)$/s.exec(location.hash);
  if (!found) return false;
  try {
    const { toy, script } = await runLink.decode(found[1]);
    replayRun(toy, script, 'shared run');
  } catch (error) {
    refuseRun('shared run', 'the link ' + error.message);
  }
  return true;
}

shareUi.share.addEventListener('click', shareRun);
shareUi.save.addEventListener('click', saveScript);
shareUi.open.addEventListener('click', () => shareUi.file.click());
shareUi.file.addEventListener('change', () => {
  openScript(shareUi.file.files[0]);
  shareUi.file.value = '';
});
shareUi.again.addEventListener('click', () => current && current.replay && startToy(current.toy, current.replay));
document.getElementById('close-link').addEventListener('click', () => (shareUi.box.hidden = true));
stage.addEventListener('dragover', (event) => {
  if ([...event.dataTransfer.types].includes('Files')) event.preventDefault();
});
stage.addEventListener('drop', (event) => {
  event.preventDefault();
  openScript(event.dataTransfer.files[0]);
});
window.addEventListener('hashchange', openLink);
