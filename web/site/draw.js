// The page's drawing: puts the rows of the toy's picture that changed on the canvas. The
// module hands over 640 x 350 colour indices and the 16 colours; the canvas holds the picture
// with each pixel repeated kx times across and ky times down, and the browser scales it the
// rest of the way. The player (play.js) draws with it on the canvas's OffscreenCanvas in its
// worker, so that neither the drawing nor the canvas's hand-off to the compositor costs the
// page's main thread, or on the canvas itself where the player runs on the page.
'use strict';

class Drawing {
  constructor(canvas) {
    this.canvas = canvas;
    this.context = canvas.getContext('2d', { alpha: false });
    this.image = null;
    this.shown = 0;  // the frame on the canvas
    this.size(canvas.width, canvas.height);
  }

  size(w, h) {
    if (this.canvas.width !== w || this.canvas.height !== h) {
      this.canvas.width = w;
      this.canvas.height = h;
    }
    this.image = new ImageData(w, h);
    this.words = new Uint32Array(this.image.data.buffer);
    this.clear();
  }

  clear() {
    this.words.fill(0xFF000000);  // opaque black, as RGBA bytes
    this.context.putImageData(this.image, 0, 0);
  }

  // Rows top..bottom of the indices (640 a row), of which columns left..right changed.
  put({ rows, colours, kx, ky, top, bottom, left, right, shown }) {
    const width = 640 * kx;
    if (this.canvas.width !== width || this.canvas.height !== 350 * ky) return;  // a resize is on its way
    const words = this.words, run = (right - left + 1) * kx;
    for (let y = top; y <= bottom; ++y) {
      const from = (y - top) * 640;
      const start = y * ky * width + left * kx;
      let to = start;
      for (let x = left; x <= right; ++x) {
        const c = colours[rows[from + x] & 15];
        for (let i = 0; i < kx; ++i) words[to++] = c;
      }
      for (let r = 1; r < ky; ++r) words.copyWithin(start + r * width, start, start + run);
    }
    this.context.putImageData(this.image, 0, 0, left * kx, top * ky, run, (bottom - top + 1) * ky);
    this.shown = shown;
  }

  // The canvas's pixels and the frame they show.
  read() {
    const { width, height } = this.canvas;
    return { shown: this.shown, width, height, data: this.context.getImageData(0, 0, width, height).data };
  }
}
