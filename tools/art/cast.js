// The launch parade's sprite sheet: 12 x 5 cells of 64 x 64. Rows 0 to 3 are
// four walkers facing right (6, 8, 6 and 8 frames), row 4 the companion.
import { Raster } from "./canvas.js";

const CELL = 32; // drawn at half size, enlarged 2x

function humanoid(img, ox, phase, look) {
  const s = Math.sin(phase);
  const bob = Math.round(Math.abs(Math.cos(phase)) * 1);
  const top = 31 - look.height - bob;
  // Legs: the front one swings forwards while the back one pushes off.
  const hip = 31 - 8;
  for (const [dir, col] of [[-1, look.legBack], [1, look.leg]]) {
    const foot = Math.round(s * 3 * dir);
    for (let y = hip - bob; y < 31; y++) {
      const t = (y - hip) / 8;
      img.put(ox + 15 + Math.round(foot * t), y, col);
      img.put(ox + 16 + Math.round(foot * t), y, col);
    }
    img.rect(ox + 15 + foot, 30, 3, 1, "#0a0712");
  }
  // Body (cloak), head and hood.
  for (let y = top + 7; y < hip + 2 - bob; y++) {
    const w = 3 + Math.floor((y - top - 7) / 3);
    img.rect(ox + 16 - w, y, w * 2, 1, look.cloak);
    img.put(ox + 16 - w, y, "#0a0712");
    img.put(ox + 15 + w, y, look.cloakLight);
  }
  img.disc(ox + 16.5, top + 4, 3.6, look.hood);
  img.rect(ox + 17, top + 3, 2, 3, "#f3c9a8");
  img.put(ox + 18, top + 4, "#0a0712");
  if (look.scarf) img.rect(ox + 13, top + 7, 7, 2, look.scarf);
  return { top, bob };
}

function lanternBearer(img, ox, f) {
  const phase = (f / 6) * Math.PI * 2;
  const { top } = humanoid(img, ox, phase, {
    height: 20, leg: "#2a1c52", legBack: "#1a1226", cloak: "#6d55b4", cloakLight: "#8b5cff", hood: "#3b2a6e",
  });
  const swing = Math.round(Math.sin(phase) * 1);
  img.rect(ox + 21, top + 9, 1, 4, "#3b2412");
  img.disc(ox + 22 + swing, top + 15, 3.5, "#f2c36b", 0.25);
  img.rect(ox + 21 + swing, top + 13, 3, 4, "#9a6526");
  img.rect(ox + 22 + swing, top + 14, 1, 2, "#fff0c8");
}

function wanderer(img, ox, f) {
  const phase = (f / 8) * Math.PI * 2;
  const { top, bob } = humanoid(img, ox, phase, {
    height: 19, leg: "#156152", legBack: "#0d3a32", cloak: "#2a1c52", cloakLight: "#3b2a6e", hood: "#221836",
    scarf: "#4fe3c1",
  });
  img.rect(ox + 10, top + 9 - bob, 4, 7, "#7a5326");
  img.rect(ox + 10, top + 9 - bob, 4, 1, "#9a6526");
}

function fox(img, ox, f) {
  const phase = (f / 6) * Math.PI * 2;
  const s = Math.sin(phase);
  const y0 = 22 + Math.round(Math.abs(s));
  img.rect(ox + 10, y0, 12, 5, "#d9963f");
  img.rect(ox + 10, y0 + 4, 12, 1, "#9a6526");
  img.rect(ox + 20, y0 - 4, 5, 5, "#d9963f");
  img.rect(ox + 20, y0 - 6, 1, 2, "#d9963f");
  img.rect(ox + 23, y0 - 6, 1, 2, "#d9963f");
  img.rect(ox + 24, y0 - 2, 2, 2, "#fff0c8");
  img.put(ox + 22, y0 - 3, "#0a0712");
  for (const [x, d] of [[11, 1], [13, -1], [18, -1], [20, 1]]) {
    const step = Math.round(s * 2 * d);
    img.rect(ox + x + step, y0 + 5, 1, 31 - (y0 + 5), "#5a3412");
  }
  for (let k = 0; k < 7; k++) img.rect(ox + 9 - k, y0 - Math.round(Math.sin(phase + k * 0.5) * 1) - (k >> 1), 2, 2, k > 4 ? "#4fe3c1" : "#d9963f");
}

function staffBearer(img, ox, f) {
  const phase = (f / 8) * Math.PI * 2;
  const { top, bob } = humanoid(img, ox, phase, {
    height: 23, leg: "#3b2a6e", legBack: "#221836", cloak: "#4a3784", cloakLight: "#c9b4ff", hood: "#2a1c52",
  });
  const sx = ox + 23 + Math.round(Math.sin(phase));
  img.rect(sx, top - 2 - bob, 1, 31 - top, "#7a5326");
  img.disc(sx + 0.5, top - 3 - bob, 2.5, "#4fe3c1", 0.35);
  img.rect(sx - 1, top - 5 - bob, 3, 3, "#4fe3c1");
  img.put(sx, top - 5 - bob, "#c7fff1");
}

function companion(img, ox, f) {
  const cx = ox + 16;
  const cy = 16;
  if (f < 8) {
    const flap = Math.round(Math.sin((f / 8) * Math.PI * 2) * 3);
    img.rect(cx - 5, cy - 2 - flap, 4, 3, "#c9b4ff");
    img.rect(cx + 2, cy - 2 - flap, 4, 3, "#c9b4ff");
  } else {
    img.rect(cx - 5, cy - 1, 4, 2, "#8b5cff");
    img.rect(cx + 2, cy - 1, 4, 2, "#8b5cff");
  }
  const pulse = f < 8 ? 0 : [1, 2, 3, 2][f - 8];
  img.disc(cx + 0.5, cy + 2, 4 + pulse, "#f2c36b", 0.18);
  img.rect(cx - 1, cy - 1, 3, 5, "#3b2a6e");
  img.rect(cx - 1, cy + 2, 3, 2, "#ffd486");
  img.put(cx, cy + 3, "#fff0c8");
}

const ROWS = [
  [lanternBearer, 6], [wanderer, 8], [fox, 6], [staffBearer, 8], [companion, 12],
];

export function loadingCast() {
  const half = new Raster(12 * CELL, 5 * CELL);
  ROWS.forEach(([draw, frames], row) => {
    for (let f = 0; f < frames; f++) {
      const cell = new Raster(CELL, CELL);
      draw(cell, 0, f);
      half.blit(cell, f * CELL, row * CELL);
    }
  });
  return half.scaled(2);
}
