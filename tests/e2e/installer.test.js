// Installing the game through the window: the page calls the installer over
// the bridge, its progress events reach the page, the game status then
// reports the installed version from the fake game server's manifest, and
// the patch notes show the installed game's changelog with its pictures.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER and
// VB_FAKE_GAME_SERVER.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { call, openLauncher, page, screenshot, signInAsPlayer, useLauncherWithFakeServer, waitFor, USER_IDS } from "./support/launcher.js";

// Subscribes the page to the progress events the way the page does, runs the
// install and answers its result with the payloads that reached the page.
function installWithProgress(driver) {
  return driver.executeAsyncScript(
    `const done = arguments[arguments.length - 1];
     const bridge = window.__VB_BRIDGE__;
     const seen = [];
     const id = bridge.addListener("updater://progress", (e) => seen.push(e.payload));
     (async () => {
       await bridge.invoke("plugin:event|listen", { event: "updater://progress", handler: id });
       const answer = await bridge.invoke("install_game_update", {}).then((ok) => ({ ok }), (err) => ({ err }));
       // Events are delivered on the window's loop after the answer may have come.
       for (let i = 0; i < 50 && seen.at(-1)?.stage !== "done"; i++) await new Promise((r) => setTimeout(r, 100));
       done({ answer, seen });
     })().catch((e) => done({ answer: { err: String(e) }, seen }));`,
  );
}

describe("installing the game in the launcher window", { timeout: 180_000 }, () => {
  const ctx = useLauncherWithFakeServer("installer", "e2e-installer-key");

  test("install_game_update reports its progress to the page and get_game_status the new version", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      const before = await call(driver, "get_game_status");
      assert.equal(before.ok?.status_label, "Spiel v1.0.0 bereit zum Download", JSON.stringify(before));

      const { answer, seen } = await installWithProgress(driver);
      assert.equal(answer.ok?.local_version, "1.0.0", JSON.stringify(answer));

      const stages = seen.map((p) => p.stage).filter((stage, i, all) => stage !== all[i - 1]);
      assert.deepEqual(stages, ["checking", "downloading", "verifying", "extracting", "done"]);
      assert.deepEqual(seen.at(-1), {
        stage: "done",
        downloaded_bytes: seen.at(-1).total_bytes,
        total_bytes: seen.at(-1).total_bytes,
        percent: 100,
        message: "Vellumbrook v1.0.0 installiert!",
      });
      assert.ok(seen.at(-1).total_bytes > 0);

      const after = await call(driver, "get_game_status");
      const exe = join(ctx.home, "data", "Vellumbrook", "game", "Vellumbrook.exe");
      assert.deepEqual(
        {
          mode: after.ok?.mode,
          ready: after.ok?.ready,
          resolved_exe: after.ok?.resolved_exe,
          local_version: after.ok?.local_version,
          remote_version: after.ok?.remote_version,
          update_available: after.ok?.update_available,
          status_label: after.ok?.status_label,
        },
        {
          mode: "release",
          ready: true,
          resolved_exe: exe,
          local_version: "1.0.0",
          remote_version: "1.0.0",
          update_available: false,
          status_label: "Spiel bereit (Build)",
        },
      );
      assert.ok(existsSync(exe));

      // The installed game brings its changelog and the pictures it shows:
      // the reloaded patch notes show them, none reads as missing.
      await driver.get(`${page}?page=news`);
      await waitFor(driver, `document.getElementById("notes-title").textContent === "Lichtung am See"
        && document.getElementById("notes-hero-img").classList.contains("is-loaded")
        && document.querySelector("#notes-body .md-img.is-loaded img")?.naturalWidth > 0`,
        "the notes' hero and a picture in the text loaded");
      assert.equal(await driver.executeScript(`return document.querySelectorAll("#notes-body .is-missing").length`), 0);
      await screenshot(driver, "native-news-installed");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("the page's buttons: update installs with the progress strip, play starts the installed game", async () => {
    const gameData = join(ctx.home, "data", "Vellumbrook");
    rmSync(join(gameData, "game"), { recursive: true, force: true });
    // The fake game in the update ends by itself after a while: longer than
    // the launch's parade (3.8 s), after which the page first shows it running.
    writeFileSync(join(gameData, "fake-game.json"), JSON.stringify({ exit_after_ms: 10000 }));
    const driver = await openLauncher(ctx.driverPort);
    try {
      assert.ok((await signInAsPlayer(driver)).ok);
      await driver.get(page);
      await waitFor(driver, `document.getElementById("app").classList.contains("is-logged-in")
        && !document.getElementById("update-btn").hidden`, "the session restored and an update offered");

      await driver.executeScript(`
        const bar = document.getElementById("update-progress-bar");
        window.__widths = [];
        new MutationObserver(() => window.__widths.push(bar.style.width)).observe(bar, { attributes: true });
        document.getElementById("update-btn").click();`);
      await waitFor(driver, `document.getElementById("launch-feedback").textContent === "Vellumbrook v1.0.0 installiert!"`,
        "the install ends");
      const widths = await driver.executeScript("return window.__widths");
      // How many chunk events fall between two frames depends on the machine's
      // load; the bar starts at its floor and only ever grows to 100%.
      const percents = widths.map((w) => Number.parseFloat(w));
      assert.equal(widths[0], "4%");
      assert.equal(widths.at(-1), "100%");
      assert.ok(percents.every((p, i) => i === 0 || p >= percents[i - 1]), `the bar only grows: ${widths.join(" ")}`);
      await screenshot(driver, "native-home-installed");

      await waitFor(driver, `!document.getElementById("play-btn").disabled
        && !document.getElementById("play-btn").hasAttribute("aria-disabled")`, "the play button opens");
      await driver.executeScript(`document.getElementById("play-btn").click()`);
      await waitFor(driver, `document.getElementById("app").classList.contains("is-running")`, "the page shows the game running");
      const journal = readFileSync(join(gameData, "fake-game.jsonl"), "utf8").trim().split("\n").map((l) => JSON.parse(l));
      const start = journal.find((e) => e.event === "start");
      assert.equal(start.env.VELLUMBROOK_LAUNCH_TICKET.replace(/^ticket-\d+-/, ""), USER_IDS.spieler);
      await screenshot(driver, "native-home-running");
      await waitFor(driver, `!document.getElementById("app").classList.contains("is-running")`, "the game ended", 30_000);
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
