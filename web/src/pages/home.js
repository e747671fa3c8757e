// Home page: the logo over five landscapes that cross-fade behind the whole
// window, the ribbon with the newest patch, the news board and the scene
// chip. The play dock is its own module (dock.js).
import { $, element } from "../app/dom.js";
import { showPage } from "../app/nav.js";
import { restingInterval } from "../app/rest.js";
import { UiState } from "../app/state.js";
import { alignEndless } from "../app/step_clock.js";
import { art } from "../art/index.js";
import { setPixelText } from "../pixel/render.js";
import { formatChangelogDate, titleText, withoutBeta } from "./changelog.js";
import { prepareDimmedSlides } from "./dimmed_slides.js";
import { recheckGameStatus, renderGameStatus, renderRunning, updatePlayDock, wireDock } from "./dock.js";
import { showVersion } from "./news.js";
import { cssUrl, docPicture, markMissing } from "./pictures.js";

export { recheckGameStatus, renderGameStatus, renderRunning, updatePlayDock };

const SLIDE_MS = 11000;
const BANNER_MS = 6500;
const NEWS_ROWS = 4;
const BANNER_ITEMS = 4;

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

let bannerIndex = 0;
let bannerTimer = null;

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

  $("slides").replaceChildren(...LANDSCAPES.map((landscape, i) => {
    const slide = document.createElement("div");
    slide.className = i === 0 ? "slide is-active" : "slide";
    slide.style.backgroundImage = cssUrl(landscape.picture);
    return slide;
  }));
  $("scene-name").textContent = LANDSCAPES[0].caption;
  updateLogoScale();
  window.addEventListener("resize", updateLogoScale);
  alignEndless($("slides").firstChild.getAnimations());
  prepareDimmedSlides($("slides").children, LANDSCAPES.map((landscape) => landscape.picture));
}

// --- landscapes -----------------------------------------------------------

export function showSlide(n) {
  const count = LANDSCAPES.length;
  const next = ((n % count) + count) % count;
  const slides = $("slides").children;
  const leaving = slides[UiState.slide];
  UiState.slide = next;
  for (let i = 0; i < slides.length; i++) slides[i].classList.toggle("is-active", i === next);
  // The slide fading out keeps drifting instead of jumping back, until its
  // fade has ended (which holds with the page at rest).
  if (leaving && leaving !== slides[next]) {
    leaving.classList.add("is-leaving");
    const faded = (event) => {
      if (event.target !== leaving || event.propertyName !== "opacity") return;
      leaving.classList.remove("is-leaving");
      leaving.removeEventListener("transitionend", faded);
      leaving.removeEventListener("transitioncancel", faded);
    };
    leaving.addEventListener("transitionend", faded);
    leaving.addEventListener("transitioncancel", faded);
  }
  const chip = $("scene-chip");
  chip.classList.remove("is-swap");
  void chip.offsetWidth; // a style flush, so the caption animation runs again
  chip.classList.add("is-swap");
  $("scene-name").textContent = LANDSCAPES[next].caption;
  // The new drift and both cross-fades step with the page's step clock (and
  // so does any endless animation that started since).
  alignEndless([...slides[next].getAnimations(), ...(leaving?.getAnimations() ?? [])]);
}

function onPointerMove(event) {
  if (UiState.prefs.reduceMotion === true) return;
  const app = $("app");
  app.style.setProperty("--mx", (event.clientX / window.innerWidth - 0.5).toFixed(3));
  app.style.setProperty("--my", (event.clientY / window.innerHeight - 0.5).toFixed(3));
}

// --- ribbon and news board ------------------------------------------------

function openVersion(index) {
  showVersion(index, false);
  showPage("news");
}

export function renderNewsList() {
  $("news-list").replaceChildren(...UiState.versions.slice(0, NEWS_ROWS).map((version) => {
    const row = element("button", "news-row");
    row.type = "button";
    row.append(
      element("span", "news-kind", withoutBeta(version.version)),
      element("span", "news-title", titleText(version.title)),
      element("span", "news-date", formatChangelogDate(version.date).slice(0, 5)),
    );
    row.addEventListener("click", () => openVersion(version.index));
    return row;
  }));
}

export function showBanner(n) {
  const items = $("banner-track").children;
  const count = items.length;
  if (!count) return;
  bannerIndex = ((n % count) + count) % count;
  const dots = $("banner-dots").children;
  // Only the item shown is a Tab stop: one fading out is still drawn for a
  // moment, and the focus would stay on it once it is gone.
  for (let i = 0; i < count; i++) {
    items[i].classList.toggle("is-active", i === bannerIndex);
    items[i].inert = i !== bannerIndex;
    dots[i]?.classList.toggle("is-active", i === bannerIndex);
  }
}

export function renderBanner() {
  const withPicture = UiState.versions.filter((v) => v.image).slice(0, BANNER_ITEMS);
  const items = [];
  const dots = [];
  withPicture.forEach((version, i) => {
    const item = element("button", i === 0 ? "banner-item is-active" : "banner-item");
    item.type = "button";
    item.inert = i !== 0;
    const picture = element("span", "banner-img");
    const text = element("span", "banner-text");
    text.append(
      element("span", "banner-ver", `${version.version}, ${formatChangelogDate(version.date)}`),
      element("span", "banner-title", titleText(version.title)),
    );
    item.append(picture, text);
    item.addEventListener("click", () => openVersion(version.index));
    docPicture(version.image).then((url) => {
      if (url) picture.style.backgroundImage = cssUrl(url);
      else markMissing(picture);
    });
    items.push(item);

    const dot = element("button", i === 0 ? "banner-dot is-active" : "banner-dot");
    dot.type = "button";
    dot.setAttribute("aria-label", `Neuigkeit ${i + 1}`);
    dot.addEventListener("click", () => showBanner(i));
    dots.push(dot);
  });
  $("banner-track").replaceChildren(...items);
  $("banner-dots").replaceChildren(...dots);
  bannerIndex = 0;
  if (bannerTimer) bannerTimer.restart();
  else {
    // It holds still under the pointer and while one of its items or dots
    // has the keyboard's focus, so that Enter opens what the ring shows.
    bannerTimer = restingInterval(() => {
      const banner = $("news-banner");
      if (document.hidden || UiState.page !== "home" || banner.matches(":hover")) return;
      if (banner.querySelector(":focus-visible")) return;
      showBanner(bannerIndex + 1);
    }, BANNER_MS);
  }
}

function renderRibbon() {
  const newest = UiState.versions[0];
  if (!newest) {
    $("ribbon-title").textContent = "Keine Patchnotes gefunden";
    return;
  }
  setPixelText($("ribbon-version"), withoutBeta(newest.version));
  $("ribbon-title").textContent = titleText(newest.title);
}

// The home page's share of the patch notes, drawn once they are loaded.
export function renderHomeNews() {
  renderRibbon();
  if (!UiState.versions.length) return;
  renderNewsList();
  renderBanner();
}

function showNewsTab(tab) {
  for (const button of document.querySelectorAll("[data-news-tab]")) {
    button.classList.toggle("is-active", button === tab);
  }
  $("news-list").hidden = tab.dataset.newsTab !== "updates";
  $("links-list").hidden = tab.dataset.newsTab !== "links";
}

// hooks: what the play dock needs of the frame and the session view.
export function wireHome(hooks) {
  wireDock(hooks);
  $("scene-chip").addEventListener("click", () => showSlide(UiState.slide + 1));
  $("version-ribbon").addEventListener("click", () => openVersion(0));
  for (const tab of document.querySelectorAll("[data-news-tab]")) {
    tab.addEventListener("click", () => showNewsTab(tab));
  }
  window.addEventListener("pointermove", onPointerMove);
  restingInterval(() => {
    if (UiState.prefs.autoSlides === true && !document.hidden) showSlide(UiState.slide + 1);
  }, SLIDE_MS);
}
