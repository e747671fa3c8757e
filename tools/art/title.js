// The logo: word mark, plants, glow, two halos and the two turning orbs.
import { Raster, dither, mix, rng } from "./canvas.js";
const W = 440;
const H = 240;
const BLOCK = 7;
const ROWS = 7;
// The word mark's own letters, seven blocks high and up to five wide. The
// page's 3 x 5 font is too narrow here: its M reads as an H at the logo's
// size, and its O is a diamond whose shoulders catch moss like umlaut dots.
const LETTERS = {
  V: ["X...X", "X...X", "X...X", "X...X", ".X.X.", ".X.X.", "..X.."],
  E: ["XXXX", "X...", "X...", "XXX.", "X...", "X...", "XXXX"],
  L: ["X...", "X...", "X...", "X...", "X...", "X...", "XXXX"],
  U: ["X...X", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
  M: ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
  B: ["XXX.", "X..X", "X..X", "XXX.", "X..X", "X..X", "XXX."],
  R: ["XXX.", "X..X", "X..X", "XXX.", "X.X.", "X..X", "X..X"],
  O: [".XXX.", "X...X", "X...X", "X...X", "X...X", "X...X", ".XXX."],
  K: ["X..X", "X..X", "X.X.", "XX..", "X.X.", "X..X", "X..X"],
};
// Both lines end 8 px left of the orbs, each centred on its orb's height.
const LINES = [
  { text: "VELLUM", right: 234, y: 72 },
  { text: "BROOK", right: 234, y: 131 },
];
const TOP = LINES[0].y;
const LINE_HEIGHT = ROWS * BLOCK;
export const ORB_VOID_CENTRE = [262, 96];
export const ORB_LIFE_CENTRE = [262, 155];

const lineColumns = (text) => [...text].reduce((sum, ch) => sum + LETTERS[ch][0].length + 1, -1);

// Lit letter pixels as blocks: [x, y] of each block's corner.
function blocks() {
  const out = [];
  for (const line of LINES) {
    let x = line.right - lineColumns(line.text) * BLOCK;
    for (const ch of line.text) {
      const glyph = LETTERS[ch];
      glyph.forEach((row, r) => {
        [...row].forEach((cell, c) => {
          if (cell === "X") out.push([x + c * BLOCK, line.y + r * BLOCK]);
        });
      });
      x += (glyph[0].length + 1) * BLOCK;
    }
  }
  return out;
}

function letterMask() {
  const mask = new Uint8Array(W * H);
  for (const [bx, by] of blocks()) {
    for (let y = by; y < by + BLOCK; y++) for (let x = bx; x < bx + BLOCK; x++) mask[y * W + x] = 1;
  }
  return mask;
}

// Distance in pixels (chessboard metric) from the mask, up to limit.
function distanceField(mask, limit) {
  const dist = new Uint8Array(W * H).fill(255);
  let frontier = [];
  for (let i = 0; i < mask.length; i++) if (mask[i]) { dist[i] = 0; frontier.push(i); }
  for (let d = 1; d <= limit; d++) {
    const next = [];
    for (const i of frontier) {
      const x = i % W;
      const y = (i - x) / W;
      for (let dy = -1; dy <= 1; dy++) {
        for (let dx = -1; dx <= 1; dx++) {
          const nx = x + dx;
          const ny = y + dy;
          if (nx < 0 || ny < 0 || nx >= W || ny >= H) continue;
          const j = ny * W + nx;
          if (dist[j] === 255) { dist[j] = d; next.push(j); }
        }
      }
    }
    frontier = next;
  }
  return dist;
}

const isLit = (mask, x, y) => x >= 0 && y >= 0 && x < W && y < H && mask[y * W + x] === 1;

export function titleBase() {
  const img = new Raster(W, H);
  const mask = letterMask();
  const dist = distanceField(mask, 4);
  // Violet drop shadow, then a dark outline, then the gilded letters.
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (isLit(mask, x - 5, y - 5)) img.put(x, y, "#2a1c52");
      if (dist[y * W + x] > 0 && dist[y * W + x] <= 3) img.put(x, y, "#140a06");
    }
  }
  for (const [bx, by] of blocks()) {
    const up = isLit(mask, bx, by - 1);
    const down = isLit(mask, bx, by + BLOCK);
    const left = isLit(mask, bx - 1, by);
    const right = isLit(mask, bx + BLOCK, by);
    for (let y = 0; y < BLOCK; y++) {
      for (let x = 0; x < BLOCK; x++) {
        const t = (by + y - TOP) / (LINES[1].y + LINE_HEIGHT - TOP);
        let c = mix("#ffd486", "#c98a3c", Math.max(0, Math.min(1, t)));
        if ((!up && y < 2) || (!left && x < 2)) c = mix(c, "#fff0c8", 0.7);
        if ((!down && y >= BLOCK - 2) || (!right && x >= BLOCK - 2)) c = mix(c, "#9a6526", 0.75);
        img.put(bx + x, by + y, c);
      }
    }
  }
  return img;
}

export function titlePlants() {
  const img = new Raster(W, H);
  const mask = letterMask();
  const rand = rng(7);
  const leaf = ["#2fae92", "#4fe3c1", "#156152"];
  // Moss only on top edges at least two blocks wide (bars, not stroke
  // ends), so that no tuft stands alone above a letter like an umlaut dot;
  // vines hang from the lower edges, short under the first line so that
  // they never reach into the second.
  const openTop = (x, y) => isLit(mask, x, y) && !isLit(mask, x, y - 1);
  const topRun = (x, y) => {
    let from = x;
    let to = x;
    while (openTop(from - 1, y)) from--;
    while (openTop(to + 1, y)) to++;
    return { from, to };
  };
  for (let x = 0; x < W; x++) {
    for (let y = 1; y < H - 1; y++) {
      if (openTop(x, y)) {
        const { from, to } = topRun(x, y);
        if (to - from + 1 >= 2 * BLOCK && x > from && x < to && rand() < 0.4) {
          const h = 1 + Math.floor(rand() * 3);
          for (let k = 1; k <= h; k++) img.put(x, y - k + 1, leaf[(k + x) % 3]);
        }
      }
      if (isLit(mask, x, y) && !isLit(mask, x, y + 1) && x % 4 === 0 && rand() < 0.16) {
        const longest = y < LINES[1].y ? 6 : 20;
        const len = Math.min(longest, 5 + Math.floor(rand() * 16));
        for (let k = 1; k <= len; k++) {
          const sway = Math.round(Math.sin(k * 0.5 + x) * 1.2);
          img.put(x + sway, y + k, k % 4 === 0 ? "#4fe3c1" : "#156152");
          if (k % 4 === 0) img.put(x + sway + (k % 8 === 0 ? 1 : -1), y + k, "#2fae92");
        }
        if (rand() < 0.5 && len > 6) img.put(x, y + len + 1, "#f2c36b");
      }
    }
  }
  // A young tree growing beside the orbs.
  const tx = 318;
  for (let y = 118; y < 186; y++) img.rect(tx + Math.round(Math.sin(y * 0.08) * 2), y, 3, 1, "#3b2412");
  for (let i = 0; i < 60; i++) {
    const a = rand() * Math.PI * 2;
    const r = rand() * 22;
    const x = tx + 1 + Math.cos(a) * r * 1.3;
    const y = 108 + Math.sin(a) * r * 0.8;
    img.rect(Math.round(x), Math.round(y), 3, 2, leaf[i % 3]);
  }
  for (let i = 0; i < 9; i++) img.put(tx - 20 + rand() * 44, 96 + rand() * 26, "#f2c36b");
  return img;
}

export function titleGlow() {
  const img = new Raster(W, H);
  const dist = distanceField(letterMask(), 14);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const d = dist[y * W + x];
      if (d === 0 || d > 14) continue;
      const level = Math.ceil((1 - d / 15) * 4) / 4;
      if (dither(x, y, level)) img.put(x, y, "#f2c36b", 0.18 + 0.25 * level);
    }
  }
  return img;
}

function halo(centre, inner, outer, radius) {
  const img = new Raster(W, H);
  const [cx, cy] = centre;
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const d = Math.hypot((x - cx) / 1.15, y - cy) / radius;
      if (d >= 1) continue;
      const level = Math.round((1 - d) * 6) / 6;
      if (!dither(x >> 1, y >> 1, level + 0.08)) continue;
      img.put(x, y, mix(outer, inner, level), 0.18 + 0.5 * level);
    }
  }
  return img;
}

export const titleHaloVoid = () => halo(ORB_VOID_CENTRE, "#c9b4ff", "#5a2fc0", 96);
export const titleHaloLife = () => halo(ORB_LIFE_CENTRE, "#c7fff1", "#2fae92", 92);

// Eight 40 x 40 frames of a sphere whose pattern turns one eighth per frame.
function orbStrip(palette, pattern) {
  const img = new Raster(320, 40);
  for (let f = 0; f < 8; f++) {
    const turn = (f / 8) * Math.PI * 2;
    for (let y = 0; y < 40; y++) {
      for (let x = 0; x < 40; x++) {
        const nx = (x + 0.5 - 20) / 15;
        const ny = (y + 0.5 - 20) / 15;
        const rr = nx * nx + ny * ny;
        if (rr > 1.18) continue;
        if (rr > 1) { img.put(f * 40 + x, y, palette.rim); continue; }
        const nz = Math.sqrt(1 - rr);
        const lon = Math.atan2(nx, nz) + turn;
        const lat = Math.asin(ny);
        const light = Math.max(0, -0.45 * nx - 0.55 * ny + 0.7 * nz);
        const band = pattern(lon, lat) ? 1 : 0;
        const shade = Math.min(3, Math.floor(light * 4));
        const c = palette.levels[band][shade];
        img.put(f * 40 + x, y, c);
      }
    }
    img.rect(f * 40 + 13, 11, 3, 2, palette.spark);
    img.put(f * 40 + 12, 13, palette.spark);
  }
  return img;
}

export const titleOrbVoid = () => orbStrip({
  rim: "#0a0712",
  spark: "#f1e6ff",
  levels: [["#120a22", "#2a1c52", "#3b2a6e", "#5a43a0"], ["#3b2a6e", "#6d55b4", "#8b5cff", "#c9b4ff"]],
}, (lon, lat) => Math.sin(lon * 2 + lat * 4) > 0.35);

export const titleOrbLife = () => orbStrip({
  rim: "#06201b",
  spark: "#fff0c8",
  levels: [["#0d3a32", "#156152", "#2fae92", "#4fe3c1"], ["#9a6526", "#d9a04a", "#f2c36b", "#fff0c8"]],
}, (lon, lat) => Math.abs(Math.sin(lon * 3)) > 0.8 || Math.abs(lat) < 0.12);
