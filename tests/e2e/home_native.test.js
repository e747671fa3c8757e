// The home page and the patch notes in the real window: the changelog and
// its pictures come from a game project folder through the launcher, the
// lightbox shows a picture, installer progress events drive the strip.
//
// A start while the game server and its update manifest are away: home says
// that the launcher signs in by itself, and offers the download once they
// answer.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER and
// VB_FAKE_GAME_SERVER.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { after } from "node:test";
import {
  call, freePort, openLauncher, screenshot, signInAsPlayer, startDriver, startFakeServer, useLauncherWithFakeServer,
  waitFor,
} from "./support/launcher.js";

const web = fileURLToPath(new URL("../../web/", import.meta.url));
const changelog = readFileSync(join(web, "src/pages/fallback_changelog.md"), "utf8");
const landscapes = ["rivers_world", "lake_shore", "river_banks_v2", "lake_night", "river_night_glow"];

// A game project as the launcher finds it: project.godot, the changelog and
// the pictures under docs/img that the changelog shows.
function makeProject(home) {
  const dir = join(home, "projekt");
  mkdirSync(join(dir, "docs", "img"), { recursive: true });
  writeFileSync(join(dir, "project.godot"), "config_version=5\n");
  writeFileSync(join(dir, "CHANGELOG.md"), changelog);
  const pictures = [...changelog.matchAll(/\]\((docs\/img\/[^)\s]+\.png)\)/g)].map((m) => m[1]);
  pictures.forEach((rel, i) => copyFileSync(join(web, "src/art", `${landscapes[i % landscapes.length]}.png`), join(dir, rel)));
  return dir;
}

const loaded = (driver) => waitFor(driver,
  `!document.getElementById("app").classList.contains("is-booting") && document.querySelectorAll(".version-item").length > 0`,
  "the patch notes are listed");

describe("home page and patch notes in the launcher window", { timeout: 180_000 }, () => {
  const ctx = useLauncherWithFakeServer("home", "e2e-home-key", makeProject);

  test("the project's changelog with its pictures; a missing one says so; the lightbox", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await loaded(driver);
      assert.equal(await driver.executeScript(`return document.getElementById("rail-version").textContent`), "V0.9.4");
      await driver.executeScript(`document.querySelector('.rail-btn[data-nav="news"]').click()`);
      await waitFor(driver, `document.getElementById("notes-hero-img").classList.contains("is-loaded")`, "the hero");
      await driver.sleep(900);
      await screenshot(driver, "native-news-version");

      await driver.executeScript(`document.querySelector("#notes-body .md-table-wrap").scrollIntoView()`);
      await waitFor(driver,
        `[...document.querySelectorAll("#notes-body .md-gallery .md-img")].every((h) => h.classList.contains("is-loaded"))`,
        "the gallery's pictures");
      await driver.sleep(600);
      await screenshot(driver, "native-news-gallery-table");

      await driver.executeScript(`document.querySelector("#notes-body .md-gallery .md-img").click()`);
      await waitFor(driver, `document.getElementById("lightbox").classList.contains("is-open")`, "the lightbox");
      assert.match(await driver.executeScript(`return document.getElementById("lightbox-img").src`), /^data:image\/png;base64,/);
      await driver.sleep(400);
      await screenshot(driver, "native-news-lightbox");
      await driver.executeScript(`document.getElementById("lightbox").click()`);
      await waitFor(driver, `document.getElementById("lightbox").hidden`, "the lightbox closes");

      // Pictures outside docs/img are refused by the launcher.
      await driver.executeScript(`document.querySelector('.version-item[data-index="5"]').click()`);
      await driver.executeScript(`document.getElementById("notes").scrollTop = 1e6`);
      await waitFor(driver, `document.querySelector("#notes-body .md-img.is-missing")?.textContent === "Bild nicht verfügbar"`,
        "a refused picture");
      await driver.executeScript(`document.querySelector('.rail-btn[data-nav="home"]').click()`);
      await driver.sleep(1200);
      await screenshot(driver, "native-home-signed-out");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("installer progress shows the strip, the bar and the message; the error stage in red", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      const signedIn = await call(driver, "login_email", {
        email: "spieler@example.com", password: "geheimes-passwort", username: "", create: false,
      });
      assert.equal(signedIn.ok?.logged_in, true, JSON.stringify(signedIn));
      await driver.navigate().refresh();
      await loaded(driver);
      await waitFor(driver, `document.getElementById("app").classList.contains("is-logged-in")`, "the restored session");
      // The page subscribes to the progress events last in its start-up.
      const emit = (payload) => call(driver, "plugin:event|emit", { event: "updater://progress", payload });
      const strip = () => driver.executeScript(`return {
        shown: !document.getElementById("update-progress-wrap").hidden,
        bar: document.getElementById("update-progress-bar").style.width,
        text: document.getElementById("launch-feedback").textContent,
        error: document.getElementById("launch-feedback").classList.contains("is-error"),
      }`);
      const downloading = { stage: "downloading", downloaded_bytes: 40, total_bytes: 100, percent: 40, message: "Lade v0.2.0 herunter ..." };
      await driver.wait(async () => {
        await emit(downloading);
        return (await strip()).shown;
      }, 15_000, "the progress strip");
      assert.deepEqual(await strip(), { shown: true, bar: "40%", text: "Lade v0.2.0 herunter ...", error: false });
      await driver.sleep(1200);
      await screenshot(driver, "native-home-progress");

      await emit({ stage: "error", downloaded_bytes: 0, total_bytes: 100, percent: 0,
        message: "SHA-256 Pruefsumme stimmt nicht ueberein! Update abgebrochen." });
      await driver.sleep(300);
      assert.deepEqual(await strip(), {
        shown: true, bar: "4%", text: "SHA-256 Pruefsumme stimmt nicht ueberein! Update abgebrochen.", error: true,
      });
      await screenshot(driver, "native-home-progress-error");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});

describe("a start while the server is away", { timeout: 180_000 }, () => {
  const key = "e2e-away-key";
  let home;
  let stopDriver;
  let fake;
  let driverPort;
  after(() => {
    stopDriver?.();
    fake?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("home waits for the server, then signs in and offers the download by itself", async () => {
    home = mkdtempSync(join(tmpdir(), "vb-e2e-away-"));
    const port = await freePort();
    const url = `http://127.0.0.1:${port}`;
    ({ stop: stopDriver, port: driverPort } = await startDriver(home, {
      VELLUMBROOK_SERVER_URL: url, VELLUMBROOK_SERVER_KEY: key, VELLUMBROOK_MANIFEST_URL: `${url}/updates/manifest.json`,
    }));
    // A stored session from an earlier run, while the server was there.
    fake = await startFakeServer(key, [], port);
    const first = await openLauncher(driverPort);
    try {
      assert.equal((await signInAsPlayer(first)).ok?.logged_in, true);
    } finally {
      await first.quit().catch((e) => console.log("quit failed:", e.name));
    }
    fake.stop();
    fake = null;

    const driver = await openLauncher(driverPort);
    const lines = () => driver.executeScript(`return ["chip-name", "save-text", "game-label", "play-sub"]
      .map((id) => document.getElementById(id).textContent)`);
    try {
      await waitFor(driver, `document.getElementById("chip-name").textContent === "Warte auf Server"`, "waiting");
      await waitFor(driver, `document.getElementById("game-label").textContent.startsWith("Update-Server")`, "no manifest");
      assert.deepEqual(await lines(), ["Warte auf Server", "Du wirst angemeldet, sobald der Server antwortet",
        "Update-Server nicht verfügbar, neuer Versuch läuft…", "Anmeldung folgt, sobald der Server antwortet"]);
      assert.equal(await driver.executeScript(`return document.getElementById("update-btn").hidden`), true);
      await driver.sleep(1200); // the entrance, for the picture only
      await screenshot(driver, "native-home-server-away");

      fake = await startFakeServer(key, [], port);
      await waitFor(driver, `!document.getElementById("update-btn").hidden`, "the download offered", 30_000);
      await waitFor(driver, `document.getElementById("app").classList.contains("is-logged-in")`, "signed in", 30_000);
      assert.deepEqual(await driver.executeScript(`return ["update-btn", "game-label", "play-sub"]
        .map((id) => document.getElementById(id).textContent)`),
      ["Spiel v1.0.0 herunterladen", "Noch nicht installiert, v1.0.0 steht bereit", "Erst Spiel herunterladen"]);
      await screenshot(driver, "native-home-server-back");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
