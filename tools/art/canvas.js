// A tiny RGBA raster with the few drawing operations the art needs, and PNG
// output through pngjs (installed with the page's dev dependencies).
import { createRequire } from "node:module";
import { writeFileSync } from "node:fs";

const require = createRequire(new URL("../../web/package.json", import.meta.url));
const { PNG } = require("pngjs");

// "#rrggbb" or "#rrggbbaa" -> [r, g, b, a]
export function rgb(hex) {
  const h = hex.replace("#", "");
  const n = (i) => parseInt(h.slice(i, i + 2), 16);
  return [n(0), n(2), n(4), h.length >= 8 ? n(6) : 255];
}

export function mix(a, b, t) {
  const ca = typeof a === "string" ? rgb(a) : a;
  const cb = typeof b === "string" ? rgb(b) : b;
  return ca.map((v, i) => Math.round(v + (cb[i] - v) * t));
}

// Deterministic random numbers (mulberry32), so every run draws the same art.
export function rng(seed) {
  let s = seed >>> 0;
  return () => {
    s = (s + 0x6d2b79f5) >>> 0;
    let t = s;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export const BAYER4 = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5];
export const dither = (x, y, t) => t > (BAYER4[(y & 3) * 4 + (x & 3)] + 0.5) / 16;

export class Raster {
  constructor(w, h) {
    this.w = w;
    this.h = h;
    this.data = new Uint8ClampedArray(w * h * 4);
  }

  inside(x, y) {
    return x >= 0 && y >= 0 && x < this.w && y < this.h;
  }

  get(x, y) {
    const i = (y * this.w + x) * 4;
    return [this.data[i], this.data[i + 1], this.data[i + 2], this.data[i + 3]];
  }

  // Paints colour c (array or hex) over the pixel with its alpha, times k.
  put(x, y, c, k = 1) {
    x = Math.floor(x);
    y = Math.floor(y);
    if (!this.inside(x, y)) return;
    const col = typeof c === "string" ? rgb(c) : c;
    const a = (col[3] / 255) * k;
    if (a <= 0) return;
    const i = (y * this.w + x) * 4;
    const da = this.data[i + 3] / 255;
    const oa = a + da * (1 - a);
    for (let j = 0; j < 3; j++) {
      this.data[i + j] = oa > 0 ? (col[j] * a + this.data[i + j] * da * (1 - a)) / oa : 0;
    }
    this.data[i + 3] = oa * 255;
  }

  // Adds light (screen-like) without changing alpha of opaque pixels.
  glow(x, y, c, k) {
    x = Math.floor(x);
    y = Math.floor(y);
    if (!this.inside(x, y) || k <= 0) return;
    const col = typeof c === "string" ? rgb(c) : c;
    const i = (y * this.w + x) * 4;
    for (let j = 0; j < 3; j++) {
      const d = this.data[i + j] / 255;
      const s = (col[j] / 255) * k;
      this.data[i + j] = (1 - (1 - d) * (1 - s)) * 255;
    }
    this.data[i + 3] = Math.max(this.data[i + 3], Math.min(255, k * 255));
  }

  rect(x, y, w, h, c, k = 1) {
    for (let yy = y; yy < y + h; yy++) for (let xx = x; xx < x + w; xx++) this.put(xx, yy, c, k);
  }

  disc(cx, cy, r, c, k = 1) {
    for (let y = Math.floor(cy - r); y <= cy + r; y++) {
      for (let x = Math.floor(cx - r); x <= cx + r; x++) {
        if ((x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r) this.put(x, y, c, k);
      }
    }
  }

  // Draws a pixel map: rows of characters, each looked up in the palette
  // ("." and " " are transparent).
  sprite(x, y, rows, palette, scale = 1) {
    rows.forEach((row, r) => {
      [...row].forEach((ch, c) => {
        const col = palette[ch];
        if (col) this.rect(x + c * scale, y + r * scale, scale, scale, col);
      });
    });
  }

  // Nearest-neighbour enlargement, as pixel art is shown.
  scaled(f) {
    const out = new Raster(this.w * f, this.h * f);
    for (let y = 0; y < out.h; y++) {
      for (let x = 0; x < out.w; x++) {
        const si = (Math.floor(y / f) * this.w + Math.floor(x / f)) * 4;
        out.data.set(this.data.subarray(si, si + 4), (y * out.w + x) * 4);
      }
    }
    return out;
  }

  blit(src, dx, dy) {
    for (let y = 0; y < src.h; y++) {
      for (let x = 0; x < src.w; x++) {
        const c = src.get(x, y);
        if (c[3]) this.put(dx + x, dy + y, c);
      }
    }
  }

  png() {
    const png = new PNG({ width: this.w, height: this.h });
    png.data = Buffer.from(this.data.buffer);
    return PNG.sync.write(png, { colorType: 6, deflateLevel: 9 });
  }

  save(path) {
    writeFileSync(path, this.png());
  }
}
