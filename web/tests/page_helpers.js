// Put into the test's pages before they load: reads the canvas back as the emulated screen,
// decodes the module's frame files (stored PNGs) and hashes frames as the native tests do.
// The module runs in the page's player (a worker): its files and pictures come as answers,
// so the frame files are fetched (loadFrames) before they are compared.
window.tramolTest = {
  // The canvas as drawn at the centre of every emulated pixel: a promise of 640 x 350 RGB
  // and the frame it shows. The canvas is the picture alone, each emulated pixel a block of
  // whole canvas pixels.
  async screenAndFrame(withPicture = false) {
    const { shown, width: w, height: h, data, picture } = await window.tramolCanvas.read(withPicture);
    const rgb = new Uint8Array(640 * 350 * 3);
    for (let y = 0; y < 350; ++y) {
      const cy = Math.floor((y + 0.5) * h / 350);
      for (let x = 0; x < 640; ++x) {
        const cx = Math.floor((x + 0.5) * w / 640);
        const from = (cy * w + cx) * 4, to = (y * 640 + x) * 3;
        rgb[to] = data[from];
        rgb[to + 1] = data[from + 1];
        rgb[to + 2] = data[from + 2];
      }
    }
    return { shown, rgb, picture };
  },
  async screen() {
    return (await this.screenAndFrame()).rgb;
  },
  // The running module's frame files (its /frames) by name, as loadFrames fetched them: each
  // once, as a frame file is written whole and never changes.
  frames: new Map(),
  async loadFrames() {
    for (const [name, bytes] of await window.tramolRun.files('/frames', [...this.frames.keys()]))
      if (name.endsWith('.png')) this.frames.set(name, bytes);
    return this.frames.size;
  },
  // Frame file n: pixels and palette.
  frame(n) {
    const name = String(n).padStart(6, '0') + '.png';
    if (!this.frames.has(name)) throw new Error('no frame file ' + name + ' (loadFrames first)');
    return this.decode(this.frames.get(name));
  },
  // The Picture button's PNG as the module makes it (compressed: the test inflates it).
  async pictureBytes() {
    return Array.from(await window.tramolRun.picture());
  },
  // The Picture button's PNG and the canvas at the same moment, between two of the toy's frames.
  async pictureAndScreen() {
    const { rgb, picture } = await this.screenAndFrame(true);
    return { png: Array.from(picture), rgb: Array.from(rgb) };
  },
  // A 640 x 350 indexed PNG of stored deflate blocks: pixels and palette.
  decode(bytes) {
    let at = 8, palette = null;
    const idat = [];
    while (at < bytes.length) {
      const length = (bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]) >>> 0;
      const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8));
      const data = bytes.subarray(at + 8, at + 8 + length);
      if (type === 'PLTE') palette = data;
      if (type === 'IDAT') idat.push(data);
      at += 12 + length;
    }
    const z = new Uint8Array(idat.reduce((n, d) => n + d.length, 0));
    idat.reduce((o, d) => (z.set(d, o), o + d.length), 0);
    const raw = [];
    for (let i = 2, last = false; !last;) {  // stored deflate blocks after the zlib header
      last = (z[i] & 1) === 1;
      const size = z[i + 1] | z[i + 2] << 8;
      raw.push(z.subarray(i + 5, i + 5 + size));
      i += 5 + size;
    }
    const rows = new Uint8Array(raw.reduce((n, d) => n + d.length, 0));
    raw.reduce((o, d) => (rows.set(d, o), o + d.length), 0);
    const pixels = new Uint8Array(640 * 350);
    for (let y = 0; y < 350; ++y) pixels.set(rows.subarray(y * 641 + 1, y * 641 + 641), y * 640);
    return { pixels, palette };
  },
  // Where the canvas differs from frame file n (or a decoded picture): the first differing
  // pixel, or null.
  compare(rgb, n) {
    const { pixels, palette } = typeof n === 'number' ? this.frame(n) : n;
    for (let i = 0; i < pixels.length; ++i) {
      const c = pixels[i] * 3;
      if (rgb[i * 3] !== palette[c] || rgb[i * 3 + 1] !== palette[c + 1] || rgb[i * 3 + 2] !== palette[c + 2])
        return { x: i % 640, y: Math.floor(i / 640), index: pixels[i], canvas: [rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]] };
    }
    return null;
  },
  // FNV-1a over every frame file's pixels then palette (the first `limit`): "<n> frames
  // <hash>", as tests/golden.
  async framesHash(limit = Infinity) {
    await this.loadFrames();
    const names = [...this.frames.keys()].sort().slice(0, limit);
    let hi = 0x14650fb0, lo = 0x739d0383;  // the offset basis of frames_hash in tests/toy_run.cpp
    const mix = (bytes) => {
      for (let i = 0; i < bytes.length; ++i) {
        lo = (lo ^ bytes[i]) >>> 0;
        const a = lo * 435;
        const carry = Math.floor(a / 4294967296);
        hi = (hi * 435 + carry + lo * 256) >>> 0;
        lo = a >>> 0;
      }
    };
    for (let n = 1; n <= names.length; ++n) {
      const { pixels, palette } = this.frame(n);
      mix(pixels);
      mix(palette);
    }
    return names.length + ' frames ' + hi.toString(16).padStart(8, '0') + lo.toString(16).padStart(8, '0');
  },
  // Every picture the canvas showed, with its frame number, read once a browser frame (a
  // read still on its way skips the frame).
  samples: [],
  reading: false,
  async sample() {
    if (this.reading) return;
    this.reading = true;
    const { shown, rgb } = await this.screenAndFrame();
    this.reading = false;
    const last = this.samples[this.samples.length - 1];
    if (shown > 0 && (!last || last.shown !== shown)) this.samples.push({ shown, rgb });
  },
  startSampling() {
    const tick = () => {
      this.sample();
      if (!window.tramolStatus.exited) requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  },
};
