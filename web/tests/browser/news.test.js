// The patch notes page in browser mode: the version search, a version with
// its gallery, callouts and table, pictures and the lightbox, the links in
// the notes and the news dot.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { screenshotPath, startBrowser } from "../support/browser.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const loaded = (page) => page.waitForFunction(() =>
  !document.getElementById("app").classList.contains("is-booting")
  && document.querySelectorAll("#version-list .version-item").length > 0);
const listed = (page) => page.$$eval("#version-list li", (items) => items.map((li) => {
  const button = li.querySelector(".version-item");
  return button ? `${button.querySelector(".vi-ver").textContent}${button.classList.contains("is-active") ? " *" : ""}` : li.textContent;
}));

test("the search filters by version, title and notes; nothing found says so; clearing brings all back", async () => {
  const { page, problems, close } = await browser.open("?page=news");
  await loaded(page);
  const all = await listed(page);
  assert.equal(all[0], "V0.9.4 Beta *");
  await page.click("#version-list li:nth-child(3) .version-item");
  await page.fill("#version-filter", "hallgrat");
  assert.deepEqual(await listed(page), ["V0.9.4 Beta"]);
  await page.fill("#version-filter", "  Alpha ");
  assert.deepEqual(await listed(page), ["V0.9.0 Beta", "V0.8.5 Alpha", "V0.8.0 Alpha"]);
  await page.fill("#version-filter", "Drachenfels");
  assert.deepEqual(await listed(page), ["Nichts gefunden."]);
  await page.screenshot({ path: screenshotPath("news-search-empty") });
  await page.fill("#version-filter", "");
  assert.deepEqual(await listed(page), all.map((v, i) => (i === 2 ? `${v} *` : v.replace(" *", ""))));
  assert.deepEqual(problems, []);
  await close();
});

test("a version with gallery, callouts and table; pictures load as they come near, missing ones say so", async () => {
  const { page, problems, close } = await browser.open("?page=news");
  await loaded(page);
  await page.waitForSelector("#notes-hero-img.is-loaded");
  await page.waitForTimeout(900); // the hero fades in and the blocks settle
  await page.screenshot({ path: screenshotPath("news-version") });
  const body = await page.evaluate(() => ({
    title: document.getElementById("notes-title").textContent,
    emoji: document.getElementById("notes-emoji").textContent,
    date: document.getElementById("notes-date").textContent,
    version: document.getElementById("notes-version").dataset.pxText,
    kinds: [...document.querySelectorAll("#notes-body .md-callout")].map((c) => c.className),
    galleries: [...document.querySelectorAll("#notes-body .md-gallery")].map((g) => g.className),
    tables: document.querySelectorAll("#notes-body table.md-table").length,
    heroLineGone: !document.querySelector('#notes-body [data-src="docs/img/hallgrat_panorama.png"]'),
  }));
  assert.deepEqual(body, {
    title: "Der Hallgrat erwacht", emoji: "🏔️", date: "21.11.2025", version: "V0.9.4 Beta",
    kinds: ["md-callout md-callout-important", "md-callout md-callout-tip"],
    galleries: ["md-gallery md-gallery-2"], tables: 1, heroLineGone: true,
  });
  await page.evaluate(() => document.querySelector("#notes-body .md-table-wrap").scrollIntoView());
  await page.waitForFunction(() => [...document.querySelectorAll("#notes-body .md-gallery .md-img")].every((h) => h.classList.contains("is-loaded")));
  await page.waitForTimeout(600);
  await page.screenshot({ path: screenshotPath("news-gallery-table") });

  // An older version, shown from the list (which focuses the reader): its
  // picture outside docs/img cannot be shown.
  await page.click('#version-list .version-item[data-index="5"]');
  assert.equal(await page.evaluate(() => document.activeElement.id), "notes");
  await page.evaluate(() => { document.getElementById("notes").scrollTop = 1e6; });
  await page.waitForSelector("#notes-body .md-img.is-missing");
  assert.equal(await page.textContent("#notes-body .md-img.is-missing"), "Bild nicht verfügbar");
  assert.deepEqual(problems, []);
  await close();
});

test("the lightbox opens on a picture, closes on Escape without leaving the page, and on a click", async () => {
  const { page, close } = await browser.open("?page=news");
  await loaded(page);
  const holder = "#notes-body .md-gallery .md-img.is-loaded";
  await page.evaluate(() => document.querySelector("#notes-body .md-gallery").scrollIntoView());
  await page.waitForSelector(holder);
  await page.click(holder);
  await page.waitForSelector("#lightbox.is-open");
  assert.equal(await page.textContent("#lightbox-caption"), "Wegmarke am Hallgrat");
  assert.match(await page.getAttribute("#lightbox-img", "src"), /\/@fs\/.*\/docs\/img\/hallgrat_waymark\.png$/);
  await page.waitForTimeout(400);
  await page.screenshot({ path: screenshotPath("news-lightbox") });
  await page.keyboard.press("Escape");
  await page.waitForSelector("#lightbox", { state: "hidden" });
  assert.equal(await page.evaluate(() => document.getElementById("app").dataset.page), "news");
  await page.click(holder);
  await page.waitForSelector("#lightbox.is-open");
  await page.click("#lightbox");
  await page.waitForSelector("#lightbox", { state: "hidden" });
  assert.equal(await page.evaluate(() => document.activeElement.matches(".md-gallery .md-img")), true);
  await page.click('.rail-btn[data-nav="home"]');
  assert.equal(await page.evaluate(() => document.getElementById("app").dataset.page), "home");
  await close();
});

// A small fixed-seed generator, so a failing walk can be walked again.
function seeded(seed) {
  let x = seed >>> 0;
  return () => {
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    return x / 2 ** 32;
  };
}

test("by the keyboard alone: a loaded picture is a stop that Enter or Space enlarges; behind it no key acts; Escape gives the focus back", async () => {
  const { page, problems, close } = await browser.open("?page=news");
  await loaded(page);
  await page.evaluate(() => document.querySelector("#notes-body .md-gallery").scrollIntoView());
  await page.waitForFunction(() => [...document.querySelectorAll("#notes-body .md-gallery .md-img")].every((h) => h.classList.contains("is-loaded")));
  const focused = () => page.evaluate(() => {
    const el = document.activeElement;
    return { id: el.id, src: el.dataset.src, role: el.getAttribute("role"), label: el.getAttribute("aria-label"), ring: el.matches(":focus-visible") };
  });
  const state = () => page.evaluate(() => ({
    page: document.getElementById("app").dataset.page,
    open: !document.getElementById("lightbox").hidden,
    caption: document.getElementById("lightbox-caption").textContent,
    focus: document.activeElement.id,
    scroll: document.getElementById("notes").scrollTop,
  }));

  // From the reader, Tab reaches the gallery's pictures, each named by its alt text.
  await page.evaluate(() => document.getElementById("notes").focus({ preventScroll: true }));
  const pictures = [];
  for (let i = 0; i < 40 && pictures.length < 2; i++) {
    await page.keyboard.press("Tab");
    const at = await focused();
    if (at.src) pictures.push(at);
  }
  assert.deepEqual(pictures.map(({ src, ...rest }) => rest), [
    { id: "", role: "button", label: "Wegmarke am Hallgrat", ring: true },
    { id: "", role: "button", label: pictures[1]?.label, ring: true },
  ]);
  assert.ok(pictures[1].label);
  await page.keyboard.press("Shift+Tab");
  assert.equal((await focused()).src, pictures[0].src);
  await page.screenshot({ path: screenshotPath("news-picture-focused") });

  for (const [opener, key] of [[0, "Enter"], [1, " "]]) {
    if (opener === 1) await page.keyboard.press("Tab");
    await page.keyboard.press(key);
    await page.waitForSelector("#lightbox.is-open");
    const shown = await state();
    assert.deepEqual({ ...shown, scroll: 0 }, { page: "news", open: true, caption: pictures[opener].label, focus: "lightbox", scroll: 0 });
    if (opener === 0) {
      await page.waitForTimeout(400);
      await page.screenshot({ path: screenshotPath("news-lightbox-keys") });
    }
    // No key but Escape acts while the picture shows: the focus stays on it,
    // the page and the reader behind it stay as they are.
    const random = seeded(45 + opener);
    const keys = ["Tab", "Shift+Tab", "Enter", " ", "ArrowLeft", "ArrowRight", "ArrowDown", "ArrowUp", "PageDown", "End", "Home"];
    for (let i = 0; i < 60; i++) {
      const key = keys[Math.floor(random() * keys.length)];
      await page.keyboard.press(key);
      assert.deepEqual(await state(), shown, `key ${i}: ${key}`);
    }
    await page.keyboard.press("Escape");
    await page.waitForSelector("#lightbox", { state: "hidden" });
    assert.equal(await page.evaluate(() => document.getElementById("app").dataset.page), "news");
    assert.deepEqual(await focused(), pictures[opener]);
    assert.equal(await page.evaluate(() => document.querySelectorAll("#app > [inert]").length), 0);
  }
  assert.deepEqual(problems, []);
  await close();
});

test("links in the notes: the repository opens through open_external, other sites do nothing, the view never navigates", async () => {
  const init = () => {
    window.opened = [];
    window.open = (url) => { window.opened.push(url); };
  };
  const { page, close } = await browser.open("?page=news", { init });
  await loaded(page);
  await page.click('#version-list .version-item[data-index="6"]');
  const before = page.url();
  for (const text of ["Fehler melden", "godotengine.org"]) {
    await page.evaluate((t) => [...document.querySelectorAll("#notes-body a")].find((a) => a.textContent === t).scrollIntoView(), text);
    await page.click(`#notes-body a:text-is("${text}")`);
  }
  await page.click("#notes-github");
  await page.waitForTimeout(400);
  assert.deepEqual(await page.evaluate(() => window.opened), [
    "https://github.com/vellumbrook/vellumbrook/issues",
    "https://github.com/vellumbrook/vellumbrook/blob/main/CHANGELOG.md",
  ]);
  assert.equal(page.url(), before);
  await close();
});

test("the news dot shows for a newest version not yet seen, goes when the notes open, and stays gone", async () => {
  const init = () => { if (!sessionStorage.getItem("visited")) localStorage.clear(); sessionStorage.setItem("visited", "1"); };
  const { page, close } = await browser.open("", { init });
  await loaded(page);
  assert.equal(await page.isVisible("#news-dot"), true);
  await page.click('.rail-btn[data-nav="news"]');
  assert.equal(await page.isVisible("#news-dot"), false);
  await page.reload();
  await loaded(page);
  assert.equal(await page.isVisible("#news-dot"), false);
  await close();
});
