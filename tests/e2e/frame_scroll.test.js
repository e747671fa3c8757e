// The window's frame never scrolls in the real window (WebKit), with the
// keys as the X server sends them: with 40 invitations pushed over the
// realtime connection (and stored on the server), Tab through the friends sheet leaves the title bar,
// rail and page where they are, and the focused control stays in sight
// inside the window and inside its list's own box.
//
// Needs a display (ctest runs it under xvfb-run), xdotool, VB_LAUNCHER and
// VB_FAKE_GAME_SERVER.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  focusLauncherWindow, openLauncher, otherPlayer, page, restoreSignedIn, screenshot, useLauncherWithFakeServer, USER_IDS,
  waitFor, xKeys,
} from "./support/launcher.js";

const serverKey = "e2e-frame-key";

// What has moved that must not (the frame's parts, anything around the
// lists scrolled) and what hides the focused control; its row's key.
const LOOK = `
  const faults = [];
  for (const box of document.querySelectorAll(".coop-notifs, .friends-scroll")) {
    for (let up = box.parentElement; up; up = up.parentElement) {
      if (up.scrollTop !== 0 || up.scrollLeft !== 0) faults.push((up.id || up.className || up.tagName) + " scrolled to " + up.scrollTop);
    }
  }
  const s = document.scrollingElement;
  if (s.scrollTop !== 0) faults.push("document scrolled to " + s.scrollTop);
  const places = { ".titlebar": 0, ".rail": 44, ".pages": 44 };
  for (const [selector, top] of Object.entries(places)) {
    const at = document.querySelector(selector).getBoundingClientRect().top;
    if (at !== top) faults.push(selector + " at " + at);
  }
  const el = document.activeElement;
  if (!el || el === document.body) return { faults: [...faults, "no focus"], item: null, inSheet: false };
  const r = el.getBoundingClientRect();
  if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) faults.push("focus outside the window");
  const box = el.closest(".coop-notifs, .friends-scroll");
  if (box) {
    const b = box.getBoundingClientRect();
    if (r.top < b.top || r.bottom > b.bottom) faults.push("focus outside its box: " + r.top + "-" + r.bottom + " in " + b.top + "-" + b.bottom);
  }
  return { faults, item: el.closest("[data-item]")?.dataset.item ?? el.id, inSheet: Boolean(el.closest(".friends-sheet")) };`;

describe("the frame in the window", { timeout: 240_000 }, () => {
  const ctx = useLauncherWithFakeServer("frame", serverKey, undefined, []);

  // Keys as the X server delivers them to the focused window.
  const xkeys = xKeys();
  const pressX = (driver, key) => xkeys.press(driver, key);

  test("Tab through 40 pushed invitations: the frame stays, the focus in sight", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await restoreSignedIn(driver);
      await driver.get(`${page}?page=social`);
      await waitFor(driver, `document.getElementById("app").classList.contains("is-logged-in")`, "signed in");
      await waitFor(driver, `document.querySelector("#server-pill .status-text").textContent === "Live verbunden"`, "connected", 30_000);
      // Freundin, hosting a world, invites the player 40 times: the server
      // stores each invitation and pushes it over the realtime connection.
      const friend = await otherPlayer(`http://127.0.0.1:${ctx.fake.port}`, serverKey, "freundin@example.com", "freundin-passwort");
      for (let i = 0; i < 40; i++) await friend("coop_invite_friend", { target_user_id: USER_IDS.spieler });
      await waitFor(driver, `document.querySelectorAll("#coop-notifs > .notif-item").length >= 40`, "40 invitations shown", 30_000);

      focusLauncherWindow();
      await xkeys.watch(driver);
      await driver.executeScript(`
        document.getElementById("refresh-social-btn").focus({ focusVisible: true });`);
      const reached = new Set();
      for (let i = 0; i < 200; i++) {
        await pressX(driver, "Tab");
        const now = await driver.executeScript(LOOK);
        if (!now.inSheet) break;
        assert.deepEqual(now.faults, [], `Tab ${i + 1} on ${now.item}`);
        reached.add(now.item);
        if (i === 60) await screenshot(driver, "native-frame-tab-invitations");
      }
      const items = await driver.executeScript(`return [...document.querySelectorAll("#coop-notifs > [data-item], #friends-list > .friend-row")].map((el) => el.dataset.item)`);
      assert.deepEqual(items.filter((key) => !reached.has(key)), [], "every row took the focus");
    } finally {
      await driver.quit().catch(() => {});
    }
  });
});
