// Patch notes page: the version list with its search, the reader with the
// hero and the rendered notes, pictures loaded as they scroll near (each a
// keyboard stop once loaded), and the lightbox, which holds the keyboard
// while it shows. The changelog is the game project's, else the one built in.
import { $, element } from "../app/dom.js";
import { callCommand } from "../app/backend.js";
import { REPOSITORY_URL } from "../app/links.js";
import { openLink } from "../app/nav.js";
import { onPress, whileBusy } from "../app/press.js";
import { isTab } from "../app/focus.js";
import { UiState } from "../app/state.js";
import { setPixelText } from "../pixel/render.js";
import {
  formatChangelogDate, matchesFilter, parseChangelog, readerText, splitEmoji, titleText, withoutBeta,
} from "./changelog.js";
import fallbackChangelog from "./fallback_changelog.md?raw";
import { renderMarkdown } from "./markdown.js";
import { cssUrl, docImage, docPicture, markMissing } from "./pictures.js";

const SEEN_KEY = "launcher.seenVersion";
const LIGHTBOX_CLOSE_MS = 200;
const PICTURE_MARGIN = "400px";

let pictureObserver = null;
let lightboxFrame = 0;
let lightboxTimer = 0;

export async function loadChangelog() {
  try {
    const text = await callCommand("get_changelog");
    if (typeof text === "string" && text.trim()) return text;
  } catch {
    // No changelog from the game: the built-in one stands in, silently.
  }
  return fallbackChangelog;
}

// Loads and parses the changelog once; the home page's ribbon and board are
// drawn from UiState.versions when this settles.
export async function loadPatchNotes() {
  UiState.versions = parseChangelog(await loadChangelog());
  const newest = UiState.versions[0];
  if (!newest) return;
  $("rail-version").textContent = withoutBeta(newest.version);
  try {
    if (window.localStorage.getItem(SEEN_KEY) !== newest.version) $("news-dot").hidden = false;
  } catch {
    // Without storage the dot stays as it is.
  }
  renderVersionList();
  showVersion(0, false);
}

function versionItem(version) {
  const item = element("button", "version-item");
  item.type = "button";
  item.dataset.index = String(version.index);
  item.classList.toggle("is-active", version.index === UiState.selected);
  const { emoji, rest } = splitEmoji(version.title);
  const text = element("span", "vi-text");
  text.append(
    element("span", "vi-ver", version.version),
    element("span", "vi-date", formatChangelogDate(version.date)),
    element("span", "vi-title", emoji ? `${emoji} ${rest}` : rest),
  );
  item.append(element("span", "vi-node"), text);
  item.addEventListener("click", () => showVersion(version.index, true));
  const li = element("li");
  li.append(item);
  return li;
}

export function renderVersionList(filter = "") {
  const items = UiState.versions.filter((v) => matchesFilter(v, filter)).map(versionItem);
  if (!items.length) items.push(element("li", "version-empty", "Nichts gefunden."));
  $("version-list").replaceChildren(...items);
}

function showHero(version) {
  const hero = $("notes-hero-img");
  hero.style.backgroundImage = "";
  hero.classList.remove("is-loaded", "is-missing");
  hero.replaceChildren();
  if (!version.image) return;
  docPicture(version.image).then((url) => {
    if (UiState.selected !== version.index) return;
    if (!url) {
      markMissing(hero);
      return;
    }
    hero.style.backgroundImage = cssUrl(url);
    hero.classList.add("is-loaded");
  });
}

export function showVersion(index, focus = true) {
  const version = UiState.versions[index];
  if (!version) return;
  UiState.selected = index;
  for (const item of document.querySelectorAll(".version-item")) {
    item.classList.toggle("is-active", Number(item.dataset.index) === index);
  }
  setPixelText($("notes-version"), version.version);
  const { emoji } = splitEmoji(version.title);
  $("notes-title").textContent = titleText(version.title);
  $("notes-emoji").textContent = emoji;
  $("notes-emoji").hidden = !emoji;
  $("notes-date").textContent = formatChangelogDate(version.date);
  showHero(version);

  const body = $("notes-body");
  body.innerHTML = renderMarkdown(readerText(version));
  body.classList.remove("is-in");
  void body.offsetWidth; // a style flush, so the entrance runs again
  body.classList.add("is-in");
  lazyLoadImages(body);

  const notes = $("notes");
  notes.scrollTop = 0;
  if (index === 0) {
    try {
      window.localStorage.setItem(SEEN_KEY, version.version);
    } catch {
      // Not remembered: the dot may show again next time.
    }
  }
  if (focus) notes.focus({ preventScroll: true });
}

// --- pictures -------------------------------------------------------------

// A loaded picture is a button of its own: Tab stops on it, Enter or Space
// enlarges it as a click does, and its alt text names it.
function makePictureButton(holder, alt) {
  holder.tabIndex = 0;
  holder.setAttribute("role", "button");
  if (alt) holder.setAttribute("aria-label", alt);
}

async function fillHolder(holder) {
  const url = await docImage(holder.dataset.src ?? "");
  if (!url) {
    markMissing(holder);
    return;
  }
  const img = new Image();
  img.alt = holder.dataset.alt ?? "";
  img.decoding = "async";
  img.addEventListener("load", () => {
    holder.classList.add("is-loaded");
    makePictureButton(holder, img.alt);
  });
  // A picture that does not decode is as missing as one that cannot be read.
  img.addEventListener("error", () => markMissing(holder));
  img.src = url;
  holder.append(img);
  holder.addEventListener("click", () => openLightbox(url, img.alt, holder));
  holder.addEventListener("keydown", (event) => {
    if (event.target !== holder || (event.key !== "Enter" && event.key !== " ")) return;
    event.preventDefault(); // Space would scroll the reader
    openLightbox(url, img.alt, holder);
  });
}

export function lazyLoadImages(container) {
  pictureObserver?.disconnect();
  pictureObserver = new IntersectionObserver((entries, observer) => {
    for (const entry of entries) {
      if (!entry.isIntersecting) continue;
      observer.unobserve(entry.target);
      fillHolder(entry.target);
    }
  }, { root: $("notes"), rootMargin: PICTURE_MARGIN });
  for (const holder of container.querySelectorAll(".md-img, .md-img-inline")) pictureObserver.observe(holder);
}

// --- lightbox -------------------------------------------------------------

// While a picture is enlarged, the focus is on the lightbox and what lies
// behind it (every element before it in the window) is inert: Tab, Enter and
// the pointer reach nothing under the overlay. `behind` holds the elements
// made inert here, so closing frees those alone; `opener` is the picture
// that takes the focus back.
let behind = [];
let opener = null;

function holdBehind(box) {
  if (behind.length) return;
  for (let el = box.previousElementSibling; el; el = el.previousElementSibling) {
    if (el.inert) continue;
    el.inert = true;
    behind.push(el);
  }
}

function releaseBehind() {
  for (const el of behind) el.inert = false;
  behind = [];
}

export function openLightbox(url, caption, from = null) {
  const box = $("lightbox");
  clearTimeout(lightboxTimer);
  $("lightbox-img").src = url;
  $("lightbox-caption").textContent = caption;
  box.hidden = false;
  opener = from;
  box.focus({ preventScroll: true });
  holdBehind(box);
  lightboxFrame = requestAnimationFrame(() => box.classList.add("is-open"));
}

export function closeLightbox() {
  const box = $("lightbox");
  cancelAnimationFrame(lightboxFrame);
  box.classList.remove("is-open");
  releaseBehind();
  const back = opener?.isConnected ? opener : $("notes");
  opener = null;
  if (box.contains(document.activeElement)) back.focus({ preventScroll: true });
  clearTimeout(lightboxTimer);
  lightboxTimer = setTimeout(() => { box.hidden = true; }, LIGHTBOX_CLOSE_MS);
}

export function isLightboxOpen() {
  return !$("lightbox").hidden;
}

// A key while the lightbox shows: Escape closes it and does nothing else;
// while the picture is enlarged, Tab in either direction stays on it (nothing
// behind may take the focus, nor the window around the page).
export function lightboxKey(event) {
  if (event.key === "Escape") closeLightbox();
  else if (behind.length && isTab(event)) event.preventDefault();
}

// --- wiring ---------------------------------------------------------------

// Links in the notes never navigate the view; only those into the
// repository open, in the browser, and open_external has the last word.
function onNotesLink(event) {
  const link = event.target instanceof Element ? event.target.closest("a[data-link]") : null;
  if (!link) return;
  event.preventDefault();
  const href = link.getAttribute("href") ?? "";
  if (event.type === "click" && href.startsWith(REPOSITORY_URL)) whileBusy(link, () => openLink(href));
}

export function wireNews() {
  $("version-filter").addEventListener("input", (event) => renderVersionList(event.target.value));
  onPress($("notes-github"), () => openLink(`${REPOSITORY_URL}/blob/main/CHANGELOG.md`));
  $("notes-body").addEventListener("click", onNotesLink);
  $("notes-body").addEventListener("auxclick", onNotesLink);
  $("lightbox").addEventListener("click", closeLightbox);
}
