// A flood of pushed events does not stall the window: while the fake server
// pushes 100,000 invitations over the launcher's realtime connection, a click
// on the page and a command through the bridge are answered, and the flood
// is still arriving afterwards (a page that handled one event after the
// other would answer only once all of them had come).
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER and
// VB_FAKE_GAME_SERVER.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import { call, openLauncher, otherPlayer, restoreSignedIn, signInAsPlayer, useLauncherWithFakeServer } from "./support/launcher.js";

const serverKey = "e2e-server-key";

describe("a flood of pushed events", { timeout: 240_000 }, () => {
  const ctx = useLauncherWithFakeServer("flood", serverKey, undefined, ["--flood-rpc"]);

  test("a click and a command are answered while the flood arrives", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await restoreSignedIn(driver);
      // Listeners of the test's own, subscribed with the launcher.
      await driver.executeAsyncScript(
        `const done = arguments[arguments.length - 1];
         const bridge = window.__VB_BRIDGE__;
         window.__flood = 0;
         window.__live = false;
         const listen = (event, fn) => bridge.invoke("plugin:event|listen", { event, handler: bridge.addListener(event, fn) });
         Promise.all([
           listen("coop://notification", () => { window.__flood += 1; }),
           listen("coop://ws-status", (e) => { window.__live = e.payload?.connected === true; }),
         ]).then(() => done(), (e) => done(String(e)));`,
      );
      // A sign-in starts a new realtime connection, which reports itself.
      assert.equal((await signInAsPlayer(driver)).ok?.logged_in, true);
      await driver.wait(() => driver.executeScript("return window.__live"), 30_000, "the realtime connection is up");
      const arrived = () => driver.executeScript("return window.__flood");

      const player = await otherPlayer(`http://127.0.0.1:${ctx.fake.port}`, serverKey, "spieler@example.com", "geheimes-passwort");
      await player("test_flood", { count: 100_000, seconds: 10 });
      await driver.wait(async () => (await arrived()) > 0, 30_000, "the flood reaches the page");

      await driver.findElement(By.css('.rail-btn[data-nav="settings"]')).click();
      await driver.wait(
        () => driver.executeScript(`return document.querySelector('section.page[data-page="settings"]').classList.contains("is-active")`),
        30_000,
        "the click is answered",
      );
      assert.ok((await call(driver, "get_settings")).ok, "the command is answered");
      const atAnswer = await arrived();

      await driver.wait(async () => (await arrived()) > atAnswer, 30_000, "the flood was over before the page answered");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
