// Memory the page shares with the player's worker, where the page is cross-origin isolated
// (its server or its service worker sends the headers for it): the pointer's latest place,
// written by the page as it moves and taken by the player at each browser frame; and the
// run's counts, written by the player as they change and read by the page when asked. Each
// would otherwise be a message a frame, and a message wakes the thread it goes to, which
// cost the page's main thread more than all else it does while a toy runs.
'use strict';

class SharedMemory {
  static usable() {
    return typeof SharedArrayBuffer === 'function' && self.crossOriginIsolated === true;
  }

  constructor(buffer = new SharedArrayBuffer(32)) {
    this.buffer = buffer;
    // The pointer's version (odd while the page writes it), and the run whose counts these are.
    this.words = new Int32Array(buffer, 0, 4);  // [version, run, frames, shown]
    this.place = new Float64Array(buffer, 16, 2);  // the pointer: x, y
  }

  // The page's side: the pointer moved; returns the version it is now.
  movePointer(x, y) {
    Atomics.add(this.words, 0, 1);
    this.place[0] = x;
    this.place[1] = y;
    return Atomics.add(this.words, 0, 1) + 1;
  }

  // The counts of run `run`, or null while the player has not yet told any of it.
  counts(run) {
    if (Atomics.load(this.words, 1) !== run) return null;
    return { frames: Atomics.load(this.words, 2), shown: Atomics.load(this.words, 3) };
  }

  // The player's side: the version of the last move, or of the one being written.
  pointerVersion() {
    return (Atomics.load(this.words, 0) + 1) & ~1;
  }

  // The pointer if a version later than `seen` is whole, else null (the
  // page is between its two stores: the next frame takes it).
  pointerAfter(seen) {
    const version = Atomics.load(this.words, 0);
    if (version <= seen || version & 1) return null;
    const x = this.place[0], y = this.place[1];
    return Atomics.load(this.words, 0) === version ? { version, x, y } : null;
  }

  // The run last, so that a page reading a new run's number reads its counts too.
  setCounts(run, frames, shown) {
    Atomics.store(this.words, 2, frames);
    Atomics.store(this.words, 3, shown);
    Atomics.store(this.words, 1, run);
  }
}
