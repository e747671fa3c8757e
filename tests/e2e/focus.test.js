// The keyboard's focus in the real window (WebKit): Tab stops only on what
// is shown and never leaves the page for the window around it, on each page;
// a sign-out by the keyboard leaves the focus in the sign-in card's first
// field instead of on nothing; and with the keys as the X keyboard sends
// them (Shift+Tab as ISO_Left_Tab), Tab and Shift+Tab go round at both ends
// and a random walk never leaves the focus on nothing.
//
// Needs a display (ctest runs it under xvfb-run), xdotool, VB_LAUNCHER and
// VB_FAKE_GAME_SERVER.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { Key } from "selenium-webdriver";
import {
  focusLauncherWindow, openLauncher, page, restoreSignedIn, useLauncherWithFakeServer, waitFor, xKeys,
} from "./support/launcher.js";
import { rng as random } from "../../tools/art/canvas.js";

// What hides the focused element from the player ("" for nothing), with its
// name; null when nothing has the focus.
const FOCUSED = `
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  const box = el.getBoundingClientRect();
  const why = [];
  if (box.width <= 0 || box.height <= 0) why.push("no box");
  if (el.closest("section.page:not(.is-active)")) why.push("on a page not shown");
  if (el.closest("[hidden], [inert]")) why.push("inside a hidden or inert block");
  if (getComputedStyle(el).visibility !== "visible") why.push("visibility");
  const name = el.id || el.getAttribute("aria-label") || el.textContent.trim().slice(0, 30);
  return { name, hidden: why.join(", ") };`;

const press = (driver, key) => driver.actions().sendKeys(key).perform();

describe("keyboard focus in the window", { timeout: 180_000 }, () => {
  const ctx = useLauncherWithFakeServer("focus", "e2e-focus-key");

  test("Tab stops only on what is shown, on every page; a sign-out by the keyboard lands in the sign-in card", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await restoreSignedIn(driver);
      for (const name of ["home", "news", "social", "settings"]) {
        await driver.get(`${page}?page=${name}`);
        await waitFor(driver, `document.getElementById("app").classList.contains("is-logged-in")`, "signed in");
        const seen = [];
        for (let i = 0; i < 50; i++) {
          await press(driver, Key.TAB);
          const now = await driver.executeScript(FOCUSED);
          assert.notEqual(now, null, `${name}: Tab ${i + 1} after ${seen.at(-1)} left the page`);
          assert.equal(now.hidden, "", `${name}: Tab stop ${i + 1} (${now.name}) cannot be seen: ${now.hidden}`);
          seen.push(now.name);
        }
        assert.ok(new Set(seen).size >= 8, `${name}: too few stops to be the whole page: ${seen}`);
      }

      await driver.get(`${page}?page=social`);
      await waitFor(driver, `document.getElementById("app").classList.contains("is-logged-in")`, "signed in");
      await driver.executeScript(`document.getElementById("logout-btn").focus()`);
      await press(driver, Key.ENTER);
      await waitFor(driver, `!document.getElementById("app").classList.contains("is-logged-in")`, "signed out");
      await waitFor(driver, `document.activeElement?.id === "auth-email"`, "the focus in the e-mail field");
    } finally {
      await driver.quit().catch(() => {});
    }
  });

  const xkeys = xKeys();
  const pressX = (driver, key) => xkeys.press(driver, key);
  const STOPS = `
    return [...document.querySelectorAll("#app :is(button, input, select, textarea, a[href], [tabindex])")]
      .filter((el) => el.tabIndex >= 0 && !el.disabled && !el.closest("[inert]") && el.checkVisibility({ visibilityProperty: true }))
      .map((el) => el.id || el.getAttribute("aria-label") || el.textContent.trim().slice(0, 30));`;

  test("X keys: Shift+Tab arrives as Tab, both ends go round, a random walk keeps the focus shown", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await restoreSignedIn(driver);
      await driver.get(`${page}?page=social`);
      await waitFor(driver, `document.getElementById("app").classList.contains("is-logged-in")`, "signed in");
      focusLauncherWindow();
      await xkeys.watch(driver);
      await driver.executeScript(`
        window.__keys = [];
        const modifier = (e) => ["Shift", "Control", "Alt", "Meta"].includes(e.key);
        addEventListener("keydown", (e) => { if (!modifier(e)) window.__keys.push({ key: e.key, code: e.code, keyCode: e.keyCode, shift: e.shiftKey }); }, true);
        document.getElementById("account-chip").focus({ focusVisible: true });`);
      await pressX(driver, "shift+Tab");
      const [arrived] = await driver.executeScript("return window.__keys");
      assert.equal(arrived?.keyCode, 9, `Shift+Tab arrived as ${JSON.stringify(arrived)}`);
      assert.equal(arrived.shift, true);
      const stops = await driver.executeScript(STOPS);
      await waitFor(driver, `document.activeElement !== document.body`, "a focus after Shift+Tab");
      assert.equal((await driver.executeScript(FOCUSED))?.name, stops.at(-1), "Shift+Tab on the first control: the last");
      await pressX(driver, "Tab");
      await waitFor(driver, `document.activeElement?.id === "account-chip"`, "Tab on the last control: the first");

      // A walk from a fixed seed: after every key the focus is on something shown.
      const next = random(45);
      const keys = ["Tab", "Tab", "shift+Tab", "shift+Tab", "Return", "space", "Escape", "Up", "Down", "Left", "Right"];
      const seen = [];
      for (let i = 0; i < 60; i++) {
        let key = keys[Math.floor(next() * keys.length)];
        // The window's own buttons would minimize or close the window under the walk.
        if (/Return|space/.test(key) && await driver.executeScript(`return Boolean(document.activeElement?.closest("[data-win]"))`)) key = "Tab";
        await pressX(driver, key);
        const now = await driver.executeScript(FOCUSED);
        seen.push(`${key} -> ${now?.name}`);
        const story = seen.slice(-8).join(", ");
        assert.notEqual(now, null, `key ${i + 1} left the focus on nothing: ${story}`);
        assert.equal(now.hidden, "", `key ${i + 1}: ${now.name} cannot be seen (${now.hidden}): ${story}`);
      }
    } finally {
      await driver.quit().catch(() => {});
    }
  });
});
