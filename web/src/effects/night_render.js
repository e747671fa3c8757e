// The night layer's arithmetic, free of the page so that it can be tested on
// its own: one RGBA pixel per 4 x 4 cell of the window, darkness from a
// vignette and a slow wave, reduced to six levels by a 4 x 4 ordered dither,
// with holes where lights shine and drifting motes on top.
export const CELL = 4;
export const MOTE_COUNT = 46;
export const DARK = [7, 4, 15];
export const MOTE_COLORS = {
  violet: [154, 107, 255],
  lilac: [201, 166, 255],
  teal: [95, 240, 208],
  gold: [255, 211, 138],
};

const MATRIX = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5];
export const THRESHOLDS = Float64Array.from(MATRIX, (m) => (m + 0.5) / 16);

// The dither threshold of the cell at column x, row y.
export const threshold = (x, y) => THRESHOLDS[(y & 3) * 4 + (x & 3)];

// One pixel as a 32-bit word of the buffer, for whole-pixel writes.
const LITTLE_ENDIAN = new Uint8Array(Uint32Array.of(1).buffer)[0] === 1;
const pack = (r, g, b, a) =>
  (LITTLE_ENDIAN ? ((a << 24) | (b << 16) | (g << 8) | r) : ((r << 24) | (g << 16) | (b << 8) | a)) >>> 0;
// The darkness colour at each of the six levels (alpha 242 x level, rounded).
const DARK_PIXELS = Uint32Array.from([0, 1, 2, 3, 4, 5], (s) => pack(DARK[0], DARK[1], DARK[2], Math.round(242 * s / 5)));

// A value g of a few whole steps, dithered: its whole part, plus one where its
// fraction lies above the cell's threshold.
export function ditherStep(g, th) {
  const whole = Math.floor(g);
  return whole + (g - whole > th ? 1 : 0);
}

// A light in window CSS pixels, turned into cells: centre, inverse radius,
// strength and colour.
export function lightToCells({ x, y, radius, strength, color }) {
  return { cx: x / CELL, cy: y / CELL, k: CELL / radius, strength, color };
}

// Per-column sines and cosines of the wave, made once per grid size: the wave
// is evaluated through the angle-sum identities, so a frame needs sines per
// row and per column only, never per cell.
export function makeColumns(cw) {
  const cols = {
    sa: new Float64Array(cw), ca: new Float64Array(cw), sb: new Float64Array(cw), cb: new Float64Array(cw),
  };
  for (let x = 0; x < cw; x++) {
    cols.sa[x] = Math.sin(0.052 * x);
    cols.ca[x] = Math.cos(0.052 * x);
    cols.sb[x] = Math.sin(0.021 * x);
    cols.cb[x] = Math.cos(0.021 * x);
  }
  return cols;
}

// Fills `data` (cw x ch RGBA bytes) with the darkness and the lights' tint for
// effect time t and base darkness dim. `lights` are in cells (lightToCells).
// Bytes are stored through a Uint8ClampedArray: rounded half to even, clamped.
export function renderDarkness(data, cw, ch, cols, t, dim, lights) {
  const pixels = new Uint32Array(data.buffer, data.byteOffset, cw * ch);
  const { sa, ca, sb, cb } = cols;
  const vx = new Float64Array(cw);
  for (let x = 0; x < cw; x++) {
    const d = (x - 0.46 * cw) / (0.62 * cw);
    vx[x] = d * d;
  }
  // The lights' sums of one row: strength F and the colour sums, filled only
  // over the cells each light reaches.
  const fs = new Float64Array(cw), rs = new Float64Array(cw), gs = new Float64Array(cw), bs = new Float64Array(cw);
  for (let y = 0; y < ch; y++) {
    fs.fill(0);
    for (const l of lights) {
      const c = (y - l.cy) * l.k * 1.25;
      const rest = 1 - c * c;
      if (rest <= 0) continue;
      const reach = Math.sqrt(rest) / l.k;
      const from = Math.max(0, Math.ceil(l.cx - reach));
      const to = Math.min(cw - 1, Math.floor(l.cx + reach));
      for (let x = from; x <= to; x++) {
        const a = (x - l.cx) * l.k;
        const q = a * a + c * c;
        if (q >= 1) continue;
        const e = (1 - q) * (1 - q) * l.strength;
        if (fs[x] === 0) {
          rs[x] = 0;
          gs[x] = 0;
          bs[x] = 0;
        }
        fs[x] += e;
        rs[x] += l.color[0] * e;
        gs[x] += l.color[1] * e;
        bs[x] += l.color[2] * e;
      }
    }
    const dy = (y - 0.5 * ch) / (0.62 * ch);
    const vy = dy * dy;
    // W = sin(0.052x + P) * sin(Q - 0.021x) with P, Q fixed for the row.
    const p = 0.17 * t + 2.1 * Math.sin(0.071 * y - 0.21 * t);
    const q = 0.043 * y + 0.11 * t;
    const sp = Math.sin(p), cp = Math.cos(p), sq = Math.sin(q), cq = Math.cos(q);
    const trow = (y & 3) * 4;
    const row = y * cw;
    for (let x = 0; x < cw; x++) {
      const f = fs[x];
      const w = (sa[x] * cp + ca[x] * sp) * (sq * cb[x] - cq * sb[x]);
      let u = dim + 0.42 * (vx[x] + vy) + 0.07 * w - f;
      if (u < 0) u = 0;
      else if (u > 0.96) u = 0.96;
      const th = THRESHOLDS[trow + (x & 3)];
      const g = 5 * u;
      const whole = g | 0;  // u is never negative here
      const level = g - whole > th ? whole + 1 : whole;
      if (level > 0) {
        pixels[row + x] = DARK_PIXELS[level];
      } else if (f > 0.05) {
        const tint = ditherStep(4 * Math.min(0.5, 0.32 * f), th) / 4;
        const i = (row + x) * 4;
        data[i] = rs[x] / f;
        data[i + 1] = gs[x] / f;
        data[i + 2] = bs[x] / f;
        data[i + 3] = 44 * tint;
      } else {
        pixels[row + x] = 0;
      }
    }
  }
}

// A new mote; `initial` places it anywhere, otherwise just below the bottom.
export function spawnMote(cw, ch, initial, random = Math.random) {
  const firefly = random() < 0.3;
  const x = random() * cw;
  const y = initial ? random() * ch : ch + 2;
  const vx = (random() - 0.5) * 1.4;
  const vy = firefly ? -(0.6 + random() * 1.2) : -(0.6 + random() * 2.6);
  let color;
  if (firefly) color = random() < 0.6 ? MOTE_COLORS.teal : MOTE_COLORS.gold;
  else color = random() < 0.5 ? MOTE_COLORS.violet : MOTE_COLORS.lilac;
  const phase = random() * 6.28;
  const blink = firefly ? 0.7 + random() * 1.3 : 0;
  return { x, y, vx, vy, color, phase, blink, firefly };
}

// Moves the motes by i seconds (unless frozen), replaces those that left the
// grid with new ones from below, and draws the others over `data`.
export function stepMotes(data, cw, ch, motes, t, i, frozen, random = Math.random) {
  for (let m = 0; m < motes.length; m++) {
    const mote = motes[m];
    if (!frozen) {
      mote.x += (mote.vx + 0.5 * Math.sin(0.7 * t + mote.phase)) * i;
      mote.y += mote.vy * i;
    }
    if (mote.y < -2 || mote.x < -2 || mote.x > cw + 2) {
      motes[m] = spawnMote(cw, ch, false, random);
      continue;
    }
    const base = mote.firefly ? Math.max(0, Math.sin(2 * mote.blink * t + mote.phase)) : 0.7;
    const bright = base * Math.min(1, (4 * mote.y) / ch);
    const cx = Math.trunc(mote.x), cy = Math.trunc(mote.y);
    if (bright < 0.08 || cx < 0 || cy < 0 || cx >= cw || cy >= ch) continue;
    const k = (cy * cw + cx) * 4;
    data[k] = mote.color[0];
    data[k + 1] = mote.color[1];
    data[k + 2] = mote.color[2];
    data[k + 3] = 255 * bright;
  }
}
