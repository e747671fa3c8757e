// The icon sheet: fourteen 12 x 12 icons in a row, and its glowing twin.
import { Raster, rgb } from "./canvas.js";

const P = {
  k: "#120a22", w: "#ece4ff", l: "#c9b4ff", v: "#8b5cff", d: "#3b2a6e",
  t: "#4fe3c1", T: "#2fae92", D: "#156152", c: "#c7fff1",
  g: "#f2c36b", G: "#9a6526", y: "#fff0c8", b: "#7a5326",
  r: "#ff7d8c", R: "#8a2a40", e: "#6fdc7a", E: "#2e8a45", s: "#a99cc6",
};

// Cell order is fixed: the page refers to icons by their index.
const ICONS = [
  [ // 0 speaker
    "............", ".....k......", "....kgk..l..", ".kkkggk...l.", ".kgggGk.l.l.", ".kgggGk.l.l.",
    ".kgggGk.l.l.", ".kgggGk.l.l.", ".kkkggk...l.", "....kgk..l..", ".....k......", "............",
  ],
  [ // 1 globe
    "....kkkk....", "..kkTttDkk..", ".kTttDttDDk.", ".kttDDtttDk.", "kttDDDttTtDk", "kTttDttttTDk",
    "kttttTtDDtDk", "kDtttTDDDTDk", ".kDtTtDDTDk.", ".kDDtttTDDk.", "..kkDDDDkk..", "....kkkk....",
  ],
  [ // 2 green four-pointed gem
    ".....k......", "....kck.....", "....kek.....", "...keeEk....", ".kkeeceEkk..", "kceeccceeEEk",
    ".kkEeceEEkk.", "...kEeEk....", "....kEk.....", "....kEk.....", ".....k......", "............",
  ],
  [ // 3 screen
    "............", "kkkkkkkkkkkk", "kdddddddddLk".replace("L", "d"), "kdvvvvvvvvdk", "kdvllvvvvvdk", "kdvlvvvvvvdk",
    "kdvvvvvvvvdk", "kdddddddddk.".replace(/\.$/, "k"), "kkkkkkkkkkkk", ".....kk.....", "...kkkkkk...", "............",
  ],
  [ // 4 lantern
    ".....kk.....", "....k..k....", "...kkkkkk...", "...kGggGk...", "..kGyyygGk..", "..kgyyyggk..",
    "..kgyyyggk..", "..kGgyggGk..", "...kGggGk...", "...kkkkkk...", "....kggk....", ".....kk.....",
  ],
  [ // 5 glowing tent
    ".....kk.....", "....kddk....", "...kdvvdk...", "...kdvgvdk..", "..kdvggvvdk.", "..kdvgyggvdk",
    ".kdvgyyggvdk", ".kdvgyyygvdk", "kdvvgyyygvvd", "kdvgyyyyygvd", "kkkkkkkkkkkk", "............",
  ],
  [ // 6 key
    "............", ".kkkk.......", "kgyyGk......", "kgkkGk......", "kgkkGk......", "kgGGGkkkkkkk",
    ".kkkkgggggGk", "......kGkGk.", "......kGkGk.", ".......k.k..", "............", "............",
  ],
  [ // 7 two paper sheets
    "..kkkkkk....", "..kwwwwkk...", "..kwsswkwk..", "kkkkkkkkkkk.", "kwwwwwwwwk..", "kwsssswwwk..",
    "kwwwwwwwwk..", "kwssssswwk..", "kwwwwwwwwk..", "kwssswwwwk..", "kwwwwwwwwk..", "kkkkkkkkkk..",
  ],
  [ // 8 crown
    "............", "............", ".k...k...k..", "kgk.kgk.kgk.", "kggkgygkggk.", "kgggggggggk.",
    "kgrgggtgggk.", "kgggggggggk.", "kGGGGGGGGGk.", "kkkkkkkkkkk.", "............", "............",
  ],
  [ // 9 crystal
    ".....k......", "....klk.....", "...klwvk....", "...klvvk....", "..klwvvdk...", "..klvvvdk...",
    "..klvvvdk...", "..klvvddk...", "...klvdk....", "...kkvdk....", "....kdk.....", ".....k......",
  ],
  [ // 10 red cross
    "............", ".kk......kk.", "krrk....krRk", ".krrk..krRk.", "..krrkkrRk..", "...krrrRk...",
    "...krrRRk...", "..krrkkRRk..", ".krrk..kRRk.", "krrk....kRRk", ".kk......kk.", "............",
  ],
  [ // 11 sprout with sparkles
    "..g......g..", ".gyg....gyg.", "..g..kk..g..", "....keTk....", "...keeTk....", "..kkeTkkk...",
    "..keTkTeek..", "...kkTkeek..", ".....Tkkk...", "....kTk.....", "..kbbbbbk...", "..kkkkkkk...",
  ],
  [ // 12 two circling arrows
    "...kkkkk....", "..kttttTk...", ".ktkkkkTTk..", ".kk....ktTk.", "kTk...kttttk", "kTk....kttk.",
    ".kttk....kTk", "kttttk...kTk", ".kTtk....kk.", "..kTTkkkktk.", "...kTttttk..", "....kkkkk...",
  ],
  [ // 13 door
    "...kkkkkk...", "..kbbbbbbk..", ".kbGbbbbGbk.", ".kbGbbbbGbk.", ".kbGbbbbGbk.", ".kbbbbbbbbk.",
    ".kbGbbbbgbk.", ".kbGbbbbGbk.", ".kbGbbbbGbk.", ".kbGbbbbGbk.", ".kbbbbbbbbk.", "kkkkkkkkkkkk",
  ],
];

export function menuIcons() {
  const img = new Raster(168, 12);
  ICONS.forEach((rows, i) => img.sprite(i * 12, 0, rows, P));
  return img;
}

// The same icons brightened, with a one-pixel halo of their own light where
// the outline was, for hovered and active buttons.
export function menuIconsGlow() {
  const base = menuIcons();
  const img = new Raster(168, 12);
  for (let y = 0; y < 12; y++) {
    for (let x = 0; x < 168; x++) {
      const c = base.get(x, y);
      if (!c[3]) continue;
      const dark = c[0] + c[1] + c[2] < 120;
      img.put(x, y, dark ? [...rgb("#4fe3c1").slice(0, 3), 150] : c.map((v, i) => (i < 3 ? Math.min(255, v + 40) : v)));
    }
  }
  return img;
}
