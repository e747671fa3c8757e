// Headless Chromium from the system (never a downloaded browser), driven by
// playwright-core, against the built page in browser mode.
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serveDist } from "./server.js";

const CHROMIUM = process.env.VB_CHROMIUM ?? "/usr/bin/chromium";
export const SCREENSHOTS = process.env.VB_SCREENSHOT_DIR
  ?? fileURLToPath(new URL("../../../build/screenshots/", import.meta.url));

// In browser mode the mock back-end answers a picture of the game's
// documentation with a dev-server file address under "/@fs/". The tests stand
// in for that server: pictures under docs/img come from the page's own art,
// anything else answers a body that is no picture, as a missing file would
// read (without the console error a 404 leaves).
const ART = fileURLToPath(new URL("../../src/art/", import.meta.url));
const DOC_PICTURES = ["rivers_world", "lake_shore", "river_banks_v2", "lake_night", "river_night_glow"];

function serveDocPicture(route) {
  const path = decodeURIComponent(new URL(route.request().url()).pathname);
  const rel = /\/(docs\/img\/[^/]+\.png)$/.exec(path)?.[1];
  if (!rel) return route.fulfill({ status: 200, contentType: "text/plain", body: "missing" });
  const pick = [...rel].reduce((sum, ch) => sum + ch.charCodeAt(0), 0) % DOC_PICTURES.length;
  return route.fulfill({ path: `${ART}${DOC_PICTURES[pick]}.png`, contentType: "image/png" });
}

export async function startBrowser() {
  const server = await serveDist();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--no-first-run",
    ],
  });
  mkdirSync(SCREENSHOTS, { recursive: true });

  // Opening a tab is slow in headless Chromium, so tests share one and load
  // the page anew (which also resets the mock back-end's data); a test that
  // needs an init script gets a tab of its own. Script errors and policy
  // violations are collected so tests can insist there were none.
  const context = await browser.newContext({ viewport: { width: 1280, height: 760 } });
  await context.route("**/@fs/**", serveDocPicture);
  let shared = null;

  async function newTab(init) {
    const page = await context.newPage();
    const tab = { page, problems: [] };
    page.on("pageerror", (err) => tab.problems.push(String(err)));
    page.on("console", (msg) => {
      if (msg.type() === "error") tab.problems.push(msg.text());
    });
    if (init) await page.addInitScript(init);
    return tab;
  }

  // `clock`: the tab's timers run on Playwright's clock, which goes on at
  // its own pace until the test moves it on (page.clock.fastForward).
  async function open(query = "", { init, clock = false } = {}) {
    const own = init !== undefined || clock;
    let tab;
    if (own) tab = await newTab(init);
    else tab = shared ??= await newTab();
    tab.problems.length = 0;
    if (clock) await tab.page.clock.install();
    await tab.page.goto(`${server.url}/${query}`);
    const close = own ? () => tab.page.close() : async () => {};
    return { page: tab.page, problems: tab.problems, close };
  }

  async function stop() {
    await browser.close();
    await server.close();
  }

  return { open, stop, url: server.url };
}

export const screenshotPath = (name) => `${SCREENSHOTS}${name}.png`;

// Waits until the page has booted: the home blocks start to move in then.
export const booted = (page) => page.waitForFunction(() => !document.getElementById("app").classList.contains("is-booting"));

// Waits until `selector` stands where it will stay: no animation or
// transition with an end runs on it or on anything around it (a sheet that
// unrolls, a block that moves in after the boot). Endless ones, such as a
// glow, never move a control and are left to run.
export const inPlace = (page, selector) => page.waitForFunction((s) => {
  const el = document.querySelector(s);
  return el !== null && document.getAnimations().every((a) => {
    const target = a.effect?.target;
    return a.playState !== "running" || !target?.contains(el)
      || a.effect.getComputedTiming().endTime === Infinity;
  });
}, selector);
