// The keyboard's focus in the real window (WebKit): Tab stops only on what
// is shown and never leaves the page for the window around it, on each page;
// and a sign-out by the keyboard leaves the focus in the sign-in card's first
// field instead of on nothing.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER and
// VB_FAKE_GAME_SERVER.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { Key } from "selenium-webdriver";
import { openLauncher, page, restoreSignedIn, useLauncherWithFakeServer, waitFor } from "./support/launcher.js";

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
});
