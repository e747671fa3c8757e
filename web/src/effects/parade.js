// The procession that walks along the top of the play dock while the game
// starts: four walkers in single file and a small companion ahead of them,
// cut from one sprite sheet of 64 x 64 cells. Created stopped at start-up;
// the play button starts it and stops it when the launch is over.

const CELL = 64;
const SPEED = 36; // CSS pixels per second
const MAX_STEP = 0.05; // seconds per animation callback, however long the gap
const RESTART_X = -40;
const WRAP_PAST = 216; // 136 + 80 pixels past the right edge
const COMPANION_AHEAD = 46;
const COMPANION_ROW = 4;

// Sheet row, frames of its walk cycle, pixels walked per frame, place behind
// the leader.
export const cast = [
  { row: 0, frames: 6, stride: 4.6, behind: 0 },
  { row: 1, frames: 8, stride: 4.9, behind: 34 },
  { row: 2, frames: 6, stride: 4.7, behind: 68 },
  { row: 3, frames: 8, stride: 5.3, behind: 102 },
];

export const startX = (cssWidth) => Math.max(140, 0.45 * (cssWidth || 400));

export function advance(x, step, canvasWidth) {
  const next = x + SPEED * step;
  return next > canvasWidth + WRAP_PAST ? RESTART_X : next;
}

// The sheet cells to draw for the leader at x over the baseline g, with the
// page clock at `seconds`: { col, row, left, top } each, walkers first. The
// walk cycle follows the distance walked, the companion's wings the clock.
export function paradeCells(x, g, seconds) {
  const cells = cast.map(({ row, frames, stride, behind }) => {
    const w = x - behind;
    const col = ((Math.floor(w / stride) % frames) + frames) % frames;
    return { col, row, left: Math.round(w - 32), top: Math.round(g - 61) };
  });
  const o = seconds;
  const col = Math.sin(0.9 * o) > 0.3 ? 8 + (Math.floor(4 * o) % 4) : Math.floor(8.2 * o) % 8;
  const cx = Math.round(x + COMPANION_AHEAD);
  const cy = Math.round(g - 52 + 4 * Math.sin(2.1 * o));
  cells.push({ col, row: COMPANION_ROW, left: cx - 32, top: cy - 32 });
  return cells;
}

export class Parade {
  constructor(canvas, sheetUrl) {
    this.canvas = canvas;
    this.ctx = canvas?.getContext("2d") ?? null;
    this.img = new Image();
    this.img.src = sheetUrl;
    this.running = false;
    this.cast = cast;
    this.x = 0;
    this.last = 0;
    this.pending = 0;
    this.frame = this.frame.bind(this);
  }

  start() {
    if (this.running || !this.ctx) return;
    this.running = true;
    this.x = startX(this.canvas.clientWidth);
    this.last = performance.now();
    // A callback still pending from before a stop would run a second loop.
    cancelAnimationFrame(this.pending);
    this.pending = requestAnimationFrame(this.frame);
  }

  stop() {
    this.running = false;
    if (this.ctx) this.ctx.clearRect(0, 0, this.canvas.width, this.canvas.height);
  }

  frame(now) {
    if (!this.running) return;
    const step = Math.min(MAX_STEP, Math.max(0, (now - this.last) / 1000));
    this.last = now;
    const { canvas, ctx } = this;
    const width = Math.round(canvas.clientWidth);
    const height = Math.round(canvas.clientHeight);
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
    ctx.imageSmoothingEnabled = false;
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    this.x = advance(this.x, step, canvas.width);
    if (this.img.complete && this.img.naturalWidth) {
      for (const { col, row, left, top } of paradeCells(this.x, canvas.height - 2, now / 1000)) {
        ctx.drawImage(this.img, col * CELL, row * CELL, CELL, CELL, left, top, CELL, CELL);
      }
    }
    this.pending = requestAnimationFrame(this.frame);
  }
}

let parade = null;
export const getParade = () => parade;
export function setParade(p) {
  parade = p;
}
