// The two profile pictures: Ellie in the clearing and Ellie at the void.
import { Raster, dither, mix } from "./canvas.js";

const FACE = [
  "......kkkkkkkk......",
  "....kkhhhhhhhhkk....",
  "...khhhhHHhhhhhhk...",
  "..khhhHHhhhhhHhhhk..",
  "..khhhhhhhhhhhhhhk..",
  ".khhhssssssssshhhhk.",
  ".khhssssssssssshhhk.",
  ".khhsskeskkeskshhhk.",
  ".khhssswsswssshhhhk.",
  ".khhsssssssssssshhk.",
  ".khhssrssssssrsshhk.",
  "..khhssssmmssssshk..",
  "..khhhssssssssshhk..",
  "...khhhkssssskhhhk..",
  "....khhhkkkkkhhhk...",
  "...kcccckssskccccck.",
  "..kcccCCCkkkCCCccck.",
  ".kccCCcccccccccCCcck",
  ".kcccccccCCccccccck.",
  "kccccccccccccccccck.",
];

function avatar(sky, ground, light, hair, cloth) {
  const img = new Raster(32, 32);
  for (let y = 0; y < 32; y++) {
    for (let x = 0; x < 32; x++) {
      const t = y / 31;
      img.put(x, y, dither(x, y, t) ? ground : sky);
    }
  }
  for (let r = 12; r > 0; r -= 3) img.disc(24, 7, r, light, 0.12);
  img.disc(24, 7, 3, light);
  img.sprite(6, 12, FACE, {
    k: "#0a0712", h: hair[0], H: hair[1], s: "#f3c9a8", e: "#2a1c52", w: "#ffffff",
    r: "#f08aa0", m: "#b8606e", c: cloth[0], C: cloth[1],
  });
  return img.scaled(2);
}

export const avatarLichtung = () => avatar("#1e5a4c", mix("#2fae92", "#156152", 0.4), "#fff0c8",
  ["#9a6526", "#f2c36b"], ["#2fae92", "#4fe3c1"]);
export const avatarLeere = () => avatar("#120a22", "#2a1c52", "#c9b4ff",
  ["#3b2a6e", "#8b5cff"], ["#3b2a6e", "#6d55b4"]);
