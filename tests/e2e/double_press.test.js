// A double Enter in the real window, as the X keyboard sends it, on a
// friend's "Beitreten" while the game takes two seconds to open its port: one
// game starts. (A second launch before the port is open would not reach the
// first game and start another.)
//
// Needs a display (ctest runs it under xvfb-run), xdotool, VB_LAUNCHER,
// VB_FAKE_GAME_SERVER and VB_FAKE_GAME.
import { execFileSync } from "node:child_process";
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  focusLauncherWindow, gameJournal, installFakeGame, openLauncher, page, restoreSignedIn, screenshot, useLauncherWithFakeServer,
  waitFor,
} from "./support/launcher.js";

describe("a double press in the window", { timeout: 120_000 }, () => {
  const ctx = useLauncherWithFakeServer("double-press", "e2e-double-press-key");

  test("double Enter on a friend's \"Beitreten\", the game slow to open its port: one game", async () => {
    const { gameData } = installFakeGame(ctx.home, { port_after_ms: 2000, exit_after_ms: 4000 });

    const driver = await openLauncher(ctx.driverPort);
    try {
      await restoreSignedIn(driver);
      await driver.get(`${page}?page=social`);
      // Freundin hosts an open world: her row offers "Beitreten".
      const join = `document.querySelector('.friend-row [data-action="join"]')`;
      await waitFor(driver, `${join}?.textContent === "Beitreten"`, "Freundin's \"Beitreten\"");
      focusLauncherWindow();
      await driver.executeScript(`${join}.focus({ focusVisible: true })`);

      execFileSync("xdotool", ["key", "--delay", "80", "Return", "Return"]);

      await waitFor(driver, `document.getElementById("toast").textContent === "Verbinde mit Freundin…"`, "the launch answered");
      // The game opens its port two seconds after it started; a second game
      // would have been started by then.
      await driver.wait(() => gameJournal(gameData).some((e) => e.event === "ready"), 20_000, "the game never opened its port");
      await screenshot(driver, "double-press-join");
      const starts = gameJournal(gameData).filter((e) => e.event === "start");
      assert.equal(starts.length, 1, `games started: ${JSON.stringify(starts.map((s) => s.args))}`);
      assert.ok(starts[0].args.some((arg) => arg.includes("match-1")), `started with ${starts[0].args}`);
    } finally {
      await driver.quit().catch(() => {});
    }
  });
});
