// The five landscape slides: violet night over water, gold light at the
// horizon. Drawn at a quarter size and enlarged 4x so they read as pixel art.
import { Raster, dither, mix, rng } from "./canvas.js";

const W = 320;
const H = 180;

// Sky colour bands from top to horizon, blended with an ordered dither.
function sky(img, top, mid, low, horizon) {
  for (let y = 0; y < horizon; y++) {
    const t = y / horizon;
    for (let x = 0; x < W; x++) {
      const steps = 7;
      const v = t * steps;
      const band = Math.floor(v);
      const frac = v - band;
      const level = (band + (dither(x, y, frac) ? 1 : 0)) / steps;
      const c = level < 0.55 ? mix(top, mid, level / 0.55) : mix(mid, low, (level - 0.55) / 0.45);
      img.put(x, y, c);
    }
  }
}

function stars(img, rand, horizon, count) {
  for (let i = 0; i < count; i++) {
    const x = Math.floor(rand() * W);
    const y = Math.floor(rand() * horizon * 0.75);
    const c = rand() < 0.2 ? "#f2c36b" : rand() < 0.5 ? "#c9b4ff" : "#ece4ff";
    img.put(x, y, c, 0.35 + rand() * 0.6);
    if (rand() < 0.08) {
      for (const [dx, dy] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) img.put(x + dx, y + dy, c, 0.35);
    }
  }
}

// A round light (moon or low sun) with a stepped halo.
function lightSource(img, cx, cy, r, color, halo) {
  for (let ring = 4; ring >= 1; ring--) img.disc(cx, cy, r + ring * 5, halo, 0.07 * (5 - ring));
  img.disc(cx, cy, r, color);
  img.disc(cx - r * 0.3, cy - r * 0.3, r * 0.45, "#fff6dc", 0.6);
}

// A ridge line from summed waves; returns the height of each column.
function ridge(rand, base, amp, waves) {
  const phases = Array.from({ length: waves }, () => rand() * Math.PI * 2);
  const freqs = Array.from({ length: waves }, (_, i) => (i + 1) * (0.012 + rand() * 0.01));
  return Array.from({ length: W }, (_, x) => {
    let v = 0;
    for (let i = 0; i < waves; i++) v += Math.sin(x * freqs[i] * Math.PI * 2 + phases[i]) / (i + 1);
    return Math.round(base - amp * v);
  });
}

function fillBelow(img, heights, bottom, color, rim) {
  heights.forEach((top, x) => {
    for (let y = Math.max(0, top); y < bottom; y++) img.put(x, y, color);
    if (rim) img.put(x, top, rim, 0.8);
  });
}

function pine(img, x, baseY, height, body, light) {
  img.rect(x, baseY - 2, 1, 3, "#120a22");
  const tiers = Math.max(2, Math.floor(height / 4));
  for (let t = 0; t < tiers; t++) {
    const y0 = baseY - 2 - t * 3;
    const half = tiers - t + 1;
    for (let row = 0; row < 4; row++) {
      const w = Math.max(0, half - (3 - row));
      img.rect(x - w, y0 - 3 + row, w * 2 + 1, 1, body);
      if (light && w > 0) img.put(x - w, y0 - 3 + row, light, 0.8);
    }
  }
  img.put(x, baseY - 2 - tiers * 3 - 1, body);
}

function willow(img, rand, x, baseY, size, body, leaf) {
  img.rect(x, baseY - size, 2, size, "#1a1226");
  const crownY = baseY - size;
  img.disc(x + 1, crownY, size * 0.6, body);
  for (let i = -Math.floor(size * 0.7); i <= size * 0.7; i++) {
    const len = Math.floor(size * (0.3 + rand() * 0.7));
    for (let j = 0; j < len; j++) img.put(x + 1 + i, crownY + j, rand() < 0.06 ? leaf : body);
  }
}

function water(img, rand, mask, horizon, deep, shine, reflectX, reflectColor) {
  for (let y = horizon; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (!mask(x, y)) continue;
      const t = (y - horizon) / (H - horizon);
      img.put(x, y, mix(shine, deep, Math.min(1, t * 1.6 + 0.2)));
    }
  }
  // Light streaks on the water, thicker near the reflection's column.
  for (let i = 0; i < 520; i++) {
    const y = horizon + 1 + Math.floor(rand() * (H - horizon - 1));
    const near = reflectX !== null && rand() < 0.6;
    const x = near ? Math.floor(reflectX + (rand() - 0.5) * (10 + (y - horizon) * 0.9)) : Math.floor(rand() * W);
    if (!mask(x, y)) continue;
    const len = 2 + Math.floor(rand() * 6);
    const c = near ? reflectColor : "#6d55b4";
    for (let k = 0; k < len; k++) if (mask(x + k, y)) img.put(x + k, y, c, near ? 0.75 : 0.35);
  }
}

function sparks(img, rand, count, area, colors) {
  for (let i = 0; i < count; i++) {
    const x = area.x + Math.floor(rand() * area.w);
    const y = area.y + Math.floor(rand() * area.h);
    const c = colors[Math.floor(rand() * colors.length)];
    img.put(x, y, c);
    img.put(x - 1, y, c, 0.3);
    img.put(x + 1, y, c, 0.3);
    img.put(x, y - 1, c, 0.3);
    img.put(x, y + 1, c, 0.3);
  }
}

function grass(img, rand, fromY, color, tip) {
  for (let x = 0; x < W; x++) {
    const h = 1 + Math.floor(rand() * 4);
    for (let k = 0; k < h; k++) img.put(x, fromY - k, k === h - 1 ? tip : color);
  }
}

// A winding river from the bottom edge up to a point on the horizon.
const riverMask = (horizon, cx, wide, narrow, bend) => (x, y) => {
  if (y < horizon) return false;
  const t = (y - horizon) / (H - horizon);
  const centre = cx + Math.sin(t * 3.1 + 0.6) * bend * t;
  return Math.abs(x - centre) < narrow + (wide - narrow) * t * t;
};

function riversWorld() {
  const img = new Raster(W, H);
  const rand = rng(11);
  const horizon = 104;
  sky(img, "#0d0820", "#3a1f5e", "#c7764a", horizon);
  stars(img, rand, horizon, 110);
  lightSource(img, 214, 92, 11, "#ffd486", "#f2a45a");
  fillBelow(img, ridge(rand, 88, 9, 4), horizon, "#2b1d52", "#6d55b4");
  fillBelow(img, ridge(rand, 97, 5, 3), horizon + 2, "#1f1540", "#3b2a6e");
  const mask = riverMask(horizon, 214, 120, 4, 60);
  for (let y = horizon; y < H; y++) for (let x = 0; x < W; x++) img.put(x, y, "#140d26");
  water(img, rand, mask, horizon, "#1c1450", "#f2c36b", 214, "#ffd486");
  for (let i = 0; i < 46; i++) {
    const x = Math.floor(rand() * W);
    const y = horizon + 4 + Math.floor(rand() * 70);
    if (mask(x, y) || mask(x + 4, y) || mask(x - 4, y)) continue;
    pine(img, x, y, 10 + Math.floor((y - horizon) * 0.35 + rand() * 6), "#0e0a1c", "#3b2a6e");
  }
  sparks(img, rand, 26, { x: 0, y: horizon, w: W, h: 70 }, ["#4fe3c1", "#f2c36b"]);
  return img;
}

function lakeShore() {
  const img = new Raster(W, H);
  const rand = rng(23);
  const horizon = 92;
  sky(img, "#0a0718", "#2a1c52", "#7a4e8c", horizon);
  stars(img, rand, horizon, 160);
  lightSource(img, 92, 40, 9, "#f1e6ff", "#8b5cff");
  fillBelow(img, ridge(rand, 80, 8, 3), horizon, "#231848", "#5a43a0");
  const shore = (x) => 150 + Math.round(Math.sin(x * 0.03) * 6);
  water(img, rand, (x, y) => y >= horizon && y < shore(x), horizon, "#120c30", "#5a43a0", 92, "#e9dcff");
  for (let x = 0; x < W; x++) for (let y = shore(x); y < H; y++) img.put(x, y, y === shore(x) ? "#3b2a6e" : "#0e0a1c");
  for (let i = 0; i < 7; i++) {
    const x = 10 + i * 46 + Math.floor(rand() * 16);
    willow(img, rand, x, shore(x) + 2, 16 + Math.floor(rand() * 10), "#17102c", "#4fe3c1");
  }
  grass(img, rand, H - 1, "#120c22", "#2fae92");
  sparks(img, rand, 30, { x: 0, y: 120, w: W, h: 55 }, ["#4fe3c1", "#c9b4ff", "#f2c36b"]);
  return img;
}

function riverBanks() {
  const img = new Raster(W, H);
  const rand = rng(37);
  const horizon = 98;
  sky(img, "#07050f", "#24164a", "#a05a6a", horizon);
  img.rect(0, horizon, W, H - horizon, "#120a22");
  stars(img, rand, horizon, 90);
  // The void: a dark rift on the right with violet cracks.
  for (let y = 0; y < H; y++) {
    const edge = 232 + Math.round(Math.sin(y * 0.09) * 8 + Math.sin(y * 0.31) * 3);
    for (let x = edge; x < W; x++) img.put(x, y, dither(x, y, (x - edge) / 40) ? "#050309" : "#120a22");
  }
  for (let i = 0; i < 14; i++) {
    let x = 250 + Math.floor(rand() * 60);
    let y = Math.floor(rand() * H);
    for (let k = 0; k < 18; k++) {
      img.put(x, y, "#8b5cff", 0.9);
      img.put(x + 1, y, "#c9b4ff", 0.3);
      x += rand() < 0.5 ? 1 : -1;
      y += 1;
    }
  }
  lightSource(img, 70, 86, 9, "#ffd486", "#f2a45a");
  // Terraces stepping down towards the river.
  for (let step = 0; step < 5; step++) {
    const top = horizon - 14 + step * 16;
    const right = 226 - step * 18;
    const face = mix("#3b2a6e", "#120a22", step / 5);
    for (let x = 0; x < right; x++) {
      const lip = top + Math.round(Math.sin(x * 0.21 + step) * 1.2 + Math.sin(x * 0.05) * 1.5);
      img.rect(x, lip, 1, H - lip, face);
      img.put(x, lip, "#6d55b4");
      if (rand() < 0.3) img.put(x, lip - 1, "#2fae92");
    }
    img.rect(right - 1, top, 1, H - top, "#0a0712");
    for (let i = 0; i < 6; i++) pine(img, 8 + Math.floor(rand() * (right - 16)), top, 8 + step * 2, "#0e0a1c", "#3b2a6e");
  }
  water(img, rand, (x, y) => y > 150 && x > 60 + (170 - y), horizon, "#160f38", "#f2c36b", 70, "#ffd486");
  sparks(img, rand, 24, { x: 0, y: 90, w: 220, h: 80 }, ["#f2c36b", "#4fe3c1"]);
  return img;
}

function lakeNight() {
  const img = new Raster(W, H);
  const rand = rng(41);
  const horizon = 88;
  sky(img, "#05030b", "#160d30", "#3b2a6e", horizon);
  stars(img, rand, horizon, 220);
  lightSource(img, 250, 30, 7, "#f1e6ff", "#6d55b4");
  fillBelow(img, ridge(rand, 78, 10, 4), horizon, "#150e2c", "#3b2a6e");
  water(img, rand, (x, y) => y >= horizon && y < 160, horizon, "#0b0820", "#3b2a6e", 250, "#e9dcff");
  img.rect(0, 160, W, 20, "#0a0714");
  // Glimmering lights along the far shore and their trembling reflections.
  for (let i = 0; i < 16; i++) {
    const x = 8 + Math.floor(rand() * (W - 16));
    const c = rand() < 0.7 ? "#f2c36b" : "#4fe3c1";
    img.disc(x, horizon - 1, 3, c, 0.18);
    img.put(x, horizon - 1, c);
    for (let k = 2; k < 22; k += 2) img.put(x + (k % 4 === 0 ? 1 : 0), horizon + k, c, 0.7 - k * 0.03);
  }
  grass(img, rand, H - 12, "#0e0a1c", "#3b2a6e");
  sparks(img, rand, 18, { x: 0, y: 150, w: W, h: 28 }, ["#4fe3c1", "#f2c36b"]);
  return img;
}

function riverNightGlow() {
  const img = new Raster(W, H);
  const rand = rng(53);
  const horizon = 84;
  sky(img, "#06040e", "#1d1240", "#2b5a6e", horizon);
  stars(img, rand, horizon, 140);
  fillBelow(img, ridge(rand, 74, 8, 3), horizon, "#170f33", "#2fae92");
  for (let y = horizon; y < H; y++) for (let x = 0; x < W; x++) img.put(x, y, "#0d0a1c");
  const mask = riverMask(horizon, 150, 110, 3, -70);
  water(img, rand, mask, horizon, "#0f4a44", "#4fe3c1", 150, "#c7fff1");
  // The current glows: teal motes above the water.
  for (let y = horizon; y < H; y++) {
    for (let x = 0; x < W; x++) {
      if (!mask(x, y)) continue;
      if (rand() < 0.025) img.glow(x, y, "#4fe3c1", 0.8);
    }
  }
  for (let i = 0; i < 40; i++) {
    const x = Math.floor(rand() * W);
    const y = horizon + 6 + Math.floor(rand() * 80);
    if (mask(x, y) || mask(x + 5, y) || mask(x - 5, y)) continue;
    pine(img, x, y, 10 + Math.floor((y - horizon) * 0.3 + rand() * 5), "#0a0714", "#156152");
  }
  sparks(img, rand, 40, { x: 0, y: horizon - 20, w: W, h: 96 }, ["#4fe3c1", "#c7fff1", "#f2c36b"]);
  return img;
}

export const landscapes = {
  rivers_world: riversWorld,
  lake_shore: lakeShore,
  river_banks_v2: riverBanks,
  lake_night: lakeNight,
  river_night_glow: riverNightGlow,
};

export const drawLandscape = (name) => landscapes[name]().scaled(4);
