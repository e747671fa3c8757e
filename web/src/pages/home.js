// Home page: the art set-up that the whole page relies on (icon sheets,
// landscape slides, logo pictures) and the play dock's entry points, which
// arrive with the home page's own work.
import { UiState } from "../app/state.js";
import { art } from "../art/index.js";

const LANDSCAPES = [
  { picture: art.riversWorld, caption: "Tannen am Fluss" },
  { picture: art.lakeShore, caption: "Schleierweiden am See" },
  { picture: art.riverBanks, caption: "Terrassen am Rand der Leere" },
  { picture: art.lakeNight, caption: "Glimmende Ufer bei Nacht" },
  { picture: art.riverNightGlow, caption: "Leuchtende Strömung" },
];

const LOGO_LAYERS = {
  "logo-halo-void": art.titleHaloVoid,
  "logo-halo-life": art.titleHaloLife,
  "logo-base": art.titleBase,
  "logo-plants": art.titlePlants,
  "logo-glow": art.titleGlow,
};

const cssUrl = (url) => `url("${url}")`;

export function updateLogoScale() {
  const big = window.innerWidth >= 1700 && window.innerHeight >= 950;
  document.documentElement.style.setProperty("--logo-scale", big ? "2" : "1");
}

export function setupHomeArt() {
  for (const [cls, picture] of Object.entries(LOGO_LAYERS)) {
    for (const el of document.querySelectorAll(`.${cls}`)) el.style.backgroundImage = cssUrl(picture);
  }
  const root = document.documentElement.style;
  root.setProperty("--orb-void", cssUrl(art.titleOrbVoid));
  root.setProperty("--orb-life", cssUrl(art.titleOrbLife));
  root.setProperty("--logo-mask", cssUrl(art.titleBase));
  root.setProperty("--icons", cssUrl(art.menuIcons));
  root.setProperty("--icons-glow", cssUrl(art.menuIconsGlow));
  for (const icon of document.querySelectorAll(".pix-icon")) {
    icon.style.setProperty("--i", icon.dataset.icon ?? "0");
  }

  const slides = document.getElementById("slides");
  slides.replaceChildren(...LANDSCAPES.map((landscape, i) => {
    const slide = document.createElement("div");
    slide.className = i === 0 ? "slide is-active" : "slide";
    slide.style.backgroundImage = cssUrl(landscape.picture);
    return slide;
  }));
  const sceneName = document.getElementById("scene-name");
  if (sceneName) sceneName.textContent = LANDSCAPES[0].caption;
  updateLogoScale();
  window.addEventListener("resize", updateLogoScale);
}

export function showSlide(n) {
  const count = LANDSCAPES.length;
  UiState.slide = ((n % count) + count) % count;
  document.querySelectorAll("#slides .slide").forEach((slide, i) => {
    slide.classList.toggle("is-active", i === UiState.slide);
  });
  const sceneName = document.getElementById("scene-name");
  if (sceneName) sceneName.textContent = LANDSCAPES[UiState.slide].caption;
}

export function updatePlayDock() {}
export function renderGameStatus() {}
export function renderRunning() {}
