// The program's icon: the brand emblem, a teal diamond, on a night tile with
// a gold glint. Drawn on a 16-pixel grid and enlarged for each size.
import { Raster } from "./canvas.js";

const TILE = [
  "..kkkkkkkkkkkk..",
  ".knnnnnnnnnnnnk.",
  "knnnnnnnnnnngnnk",
  "knnnnnnrnnnnnnnk",
  "knnnnnrtrnnnnnnk",
  "knnnnrtctrnnnnnk",
  "knnnrtcttrnnnnk.".replace(/k\.$/, "nk"),
  "knnrtttttttrnnnk",
  "knnnrtttttrnnnnk",
  "knnnnrttttrnnnnk".replace("rttttr", "rtttrn"),
  "knnnnnrtrnnnnnnk",
  "knnnnnnrnnnnnnnk",
  "knnnnnnnnnnnnnnk",
  "knngnnnnnnnnnnnk",
  ".knnnnnnnnnnnnk.",
  "..kkkkkkkkkkkk..",
];

const PALETTE = { k: "#3b2a6e", n: "#0c0817", r: "#1b6b5e", t: "#4fe3c1", c: "#c7fff1", g: "#f2c36b" };

export function windowIcon(size) {
  const base = new Raster(16, 16);
  base.sprite(0, 0, TILE, PALETTE);
  if (size % 16 === 0) return base.scaled(size / 16);
  // 48 is not a multiple of 16 at every size we need: scale by 3.
  return base.scaled(Math.round(size / 16));
}

// A Windows icon file holding PNG images (16, 32, 48, 256).
export function icoFile(pngs) {
  const header = Buffer.alloc(6 + 16 * pngs.length);
  header.writeUInt16LE(0, 0);
  header.writeUInt16LE(1, 2);
  header.writeUInt16LE(pngs.length, 4);
  let offset = header.length;
  pngs.forEach(({ size, data }, i) => {
    const e = 6 + 16 * i;
    header.writeUInt8(size >= 256 ? 0 : size, e);
    header.writeUInt8(size >= 256 ? 0 : size, e + 1);
    header.writeUInt8(0, e + 2);
    header.writeUInt8(0, e + 3);
    header.writeUInt16LE(1, e + 4);
    header.writeUInt16LE(32, e + 6);
    header.writeUInt32LE(data.length, e + 8);
    header.writeUInt32LE(offset, e + 12);
    offset += data.length;
  });
  return Buffer.concat([header, ...pngs.map((p) => p.data)]);
}
