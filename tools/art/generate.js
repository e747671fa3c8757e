#!/usr/bin/env node
// Draws every picture of the page and the program icon. Deterministic: the
// same code gives the same bytes, so the committed PNGs can be regenerated.
//   node tools/art/generate.js   (or npm run art in web/) writes web/src/art/*.png
//   and the window icon's sizes to web/icons/ (<n>x<n>.png and icon.ico)
import { mkdirSync, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { drawLandscape, landscapes } from "./landscapes.js";
import {
  titleBase, titleGlow, titleHaloLife, titleHaloVoid, titleOrbLife, titleOrbVoid, titlePlants,
} from "./title.js";
import { menuIcons, menuIconsGlow } from "./icons.js";
import { avatarLeere, avatarLichtung } from "./avatars.js";
import { loadingCast } from "./cast.js";
import { icoFile, windowIcon } from "./window_icon.js";

const artDir = fileURLToPath(new URL("../../web/src/art/", import.meta.url));
const iconDir = fileURLToPath(new URL("../../web/icons/", import.meta.url));
mkdirSync(artDir, { recursive: true });
mkdirSync(iconDir, { recursive: true });

const pictures = {
  title_base: titleBase,
  title_plants: titlePlants,
  title_glow: titleGlow,
  title_halo_void: titleHaloVoid,
  title_halo_life: titleHaloLife,
  title_orb_void: titleOrbVoid,
  title_orb_life: titleOrbLife,
  menu_icons: menuIcons,
  menu_icons_glow: menuIconsGlow,
  avatar_lichtung: avatarLichtung,
  avatar_leere: avatarLeere,
  loading_cast: loadingCast,
};
for (const name of Object.keys(landscapes)) pictures[name] = () => drawLandscape(name);

for (const [name, draw] of Object.entries(pictures)) {
  const img = draw();
  img.save(`${artDir}${name}.png`);
  console.log(`${name}.png ${img.w}x${img.h}`);
}

const sizes = [16, 32, 48, 128, 256];
const icons = Object.fromEntries(sizes.map((s) => [s, windowIcon(s).png()]));
for (const size of sizes) writeFileSync(`${iconDir}${size}x${size}.png`, icons[size]);
writeFileSync(`${iconDir}icon.ico`, icoFile([16, 32, 48, 256].map((size) => ({ size, data: icons[size] }))));
console.log(`icons: ${sizes.map((s) => `${s}x${s}.png`).join(" ")} icon.ico`);
