// Layout of pixel text in font pixels, free of the DOM so it can be checked
// without a browser.
import { pixelGlyphs, umlautBases } from "./glyphs.js";

export const CELL_ADVANCE = 4;
export const CELL_HEIGHT = 7;

export function pixelCase(text) {
  return String(text).replaceAll("ß", "SS").toUpperCase();
}

// Width in font pixels of the text as drawn; counted in UTF-16 code units.
export function pixelTextWidth(text) {
  return Math.max(0, CELL_ADVANCE * pixelCase(text).length - 1);
}

// The lit font pixels of an already upper-cased text, as [x, y] pairs in a
// box of CELL_HEIGHT rows. Characters without a glyph leave a blank cell.
export function litPixels(drawn) {
  const lit = [];
  let pen = 0;
  for (const ch of drawn) {
    const base = umlautBases[ch];
    const glyph = pixelGlyphs[base ?? ch];
    if (glyph) {
      glyph.forEach((row, r) => {
        for (let c = 0; c < 3; c++) if (row[c] === "X") lit.push([pen + c, 2 + r]);
      });
      if (base) lit.push([pen, 0], [pen + 2, 0]);
    }
    pen += CELL_ADVANCE;
  }
  return lit;
}
