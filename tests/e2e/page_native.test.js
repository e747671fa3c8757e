// The page in the real window: after start-up it listens to the launcher's
// four events, and the connection status drives the server pill once a
// player is signed in. Events are sent the way the launcher sends them, so
// they reach the page only for names it subscribed to. Last, the launcher's
// own realtime connection to the fake server turns the pill live and brings
// the invitation the fake server pushes.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER (the launcher
// executable) and VB_FAKE_GAME_SERVER (the fake-game-server executable).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import {
  call, openLauncher, otherPlayer, page, restoreSignedIn, screenshot, signInAsPlayer, startFakeServer, useLauncherWithFakeServer, USER_IDS,
} from "./support/launcher.js";

const serverKey = "e2e-server-key";
const pageEvents = ["coop://ws-status", "coop://notification", "coop://presence", "updater://progress"];

// Sends `event` through the launcher, which hands it to the page only when the
// page subscribed to that name.
async function emit(driver, event, payload) {
  const answer = await call(driver, "plugin:event|emit", { event, payload });
  assert.deepEqual(answer, { ok: null }, event);
}

// Waits until the page's start-up has subscribed to its last event, then
// sends each name once (with no payload, which every handler ignores while
// signed out) and returns the names that came back to the page: it waits for
// each of `expected` to come, then a moment more for any other.
function probeSubscriptions(driver, names, expected = names) {
  return driver.executeAsyncScript(
    `const [names, last, expected, done] = arguments;
     const bridge = window.__VB_BRIDGE__;
     const seen = new Set();
     let started = false;
     // Listeners on the page's side only: the launcher knows nothing of them.
     for (const name of names) bridge.addListener(name, (e) => seen.add(e.event));
     bridge.addListener(last, () => { started = true; });
     const emit = (event) => bridge.invoke("plugin:event|emit", { event, payload: null });
     const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
     (async () => {
       for (let i = 0; i < 150 && !started; i++) {
         await emit(last);
         await sleep(100);
       }
       await sleep(200);  // echoes of the probes above still on their way
       seen.clear();
       for (const name of names) await emit(name);
       for (let i = 0; i < 200 && !expected.every((name) => seen.has(name)); i++) await sleep(50);
       await sleep(400);
       done([...seen]);
     })().catch((e) => done(String(e)));`,
    names,
    pageEvents.at(-1),
    expected,
  );
}

function pill(driver) {
  return driver.executeScript(`
    const pill = document.getElementById("server-pill");
    return { className: pill.className, text: pill.querySelector(".status-text").textContent };`);
}

async function waitForPill(driver, want) {
  let seen;
  await driver
    .wait(async () => {
      seen = await pill(driver);
      return seen.className === want.className && seen.text === want.text;
    }, 10_000)
    .catch(() => assert.deepEqual(seen, want));
}

describe("the page in the launcher window", { timeout: 180_000 }, () => {
  const ctx = useLauncherWithFakeServer("page", serverKey);

  test("start-up subscribes to the four events and no others; signed out, the status leaves the pill alone", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await waitForPill(driver, { className: "presence is-muted", text: "Nicht angemeldet" });
      const unsubscribed = "coop://friend-request";
      const received = await probeSubscriptions(driver, [...pageEvents, unsubscribed], pageEvents);
      assert.deepEqual(received.sort(), [...pageEvents].sort());

      await emit(driver, "coop://ws-status", { connected: true, server_url: `http://127.0.0.1:${ctx.fake.port}` });
      await driver.sleep(300);
      assert.deepEqual(await pill(driver), { className: "presence is-muted", text: "Nicht angemeldet" });
      // The start-up ends two animation frames after its last step.
      await driver.wait(
        () => driver.executeScript(`return !document.getElementById("app").classList.contains("is-booting")`),
        10_000,
        "is-booting is still set",
      );
      await screenshot(driver, "native-home-signed-out");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("signed in, the connection status turns the pill to live and back", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      const signedIn = await signInAsPlayer(driver);
      assert.equal(signedIn.ok?.logged_in, true, JSON.stringify(signedIn));

      // A fresh start of the page picks the session up through its restore.
      // What the pill shows then depends on the friends list loading too, so
      // the check starts from the status events alone.
      await driver.get(page);
      await driver.wait(
        () => driver.executeScript(`return document.getElementById("app").classList.contains("is-logged-in")`),
        10_000,
        "the page shows the restored session",
      );
      assert.deepEqual(await probeSubscriptions(driver, ["coop://ws-status"]), ["coop://ws-status"]);

      const serverUrl = `http://127.0.0.1:${ctx.fake.port}`;
      await emit(driver, "coop://ws-status", { connected: true, server_url: serverUrl });
      await waitForPill(driver, { className: "presence is-ok", text: "Live verbunden" });
      await screenshot(driver, "native-home-live");

      // Down again while the server answers: the launcher is connecting again.
      await emit(driver, "coop://ws-status", { connected: false, server_url: serverUrl });
      await waitForPill(driver, { className: "presence is-warn", text: "Verbinde mit Server…" });
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("the settings page saves the game path into the settings file", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await driver.get(`${page}?page=settings`);
      const input = await driver.findElement(By.id("cfg-game-exe"));
      await driver.wait(async () => (await input.getAttribute("value")) !== null, 10_000);
      await input.clear();
      await input.sendKeys("  /spiele/Vellumbrook  ");
      await driver.findElement(By.css("#settings-form button[type=submit]")).click();
      const status = await driver.findElement(By.id("settings-status"));
      await driver.wait(async () => (await status.getText()) !== "", 10_000);
      assert.equal(await status.getText(), "Gespeichert.");
      const file = join(ctx.home, "config", "de.vellumbrook.launcher", "state.json");
      assert.equal(JSON.parse(readFileSync(file, "utf8")).game_exe_path, "/spiele/Vellumbrook");
      await screenshot(driver, "native-settings-saved");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("signed in, the realtime connection turns the pill live and brings a pushed invitation", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await restoreSignedIn(driver);
      // The restore starts the connection; its first status reaches the page,
      // which listens before it restores.
      await waitForPill(driver, { className: "presence is-ok", text: "Live verbunden" });
      assert.deepEqual(await probeSubscriptions(driver, ["coop://ws-status"]), ["coop://ws-status"]);
      await driver.executeScript(
        `window.__realtimeSeen = [];
         for (const name of ["coop://ws-status", "coop://notification"]) {
           window.__VB_BRIDGE__.addListener(name, (e) => window.__realtimeSeen.push(e));
         }`,
      );

      // A sign-in starts a new connection; nothing here sends its events.
      assert.equal((await signInAsPlayer(driver)).ok?.logged_in, true);
      await waitForPill(driver, { className: "presence is-ok", text: "Live verbunden" });
      const seen = () => driver.executeScript("return window.__realtimeSeen");
      assert.deepEqual((await seen()).find((e) => e.event === "coop://ws-status")?.payload, {
        connected: true,
        server_url: `http://127.0.0.1:${ctx.fake.port}`,
      });

      // Freundin invites the player; the server pushes the invitation over the connection.
      const friend = await otherPlayer(`http://127.0.0.1:${ctx.fake.port}`, serverKey, "freundin@example.com", "freundin-passwort");
      await friend("coop_invite_friend", { target_user_id: USER_IDS.spieler });
      const invitation = await driver.wait(
        async () => (await seen()).find((e) => e.event === "coop://notification")?.payload,
        15_000,
        "no pushed notification reached the page",
      );
      assert.equal(invitation.code, 101);
      assert.equal(invitation.world_name, "Lichtung");
      assert.equal(invitation.host_name, "Freundin");
      assert.notEqual(invitation.id, "");
      const toast = await driver.executeScript(`return document.getElementById("toast").textContent`);
      assert.equal(toast, invitation.subject);
      await screenshot(driver, "native-realtime-invitation");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});

describe("the pill while the game server is away", { timeout: 180_000 }, () => {
  const ctx = useLauncherWithFakeServer("page-away", serverKey);

  test("a stopped server reads as not reachable; back, the connection turns the pill live again", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      assert.equal((await signInAsPlayer(driver)).ok?.logged_in, true);
      await driver.get(page);
      await waitForPill(driver, { className: "presence is-ok", text: "Live verbunden" });

      ctx.fake.stop();
      await waitForPill(driver, { className: "presence is-err", text: "Server nicht erreichbar" });
      assert.equal(await driver.executeScript(`return document.getElementById("app").classList.contains("is-logged-in")`), true,
        "a server away keeps the session");
      await screenshot(driver, "native-server-away");

      // The same address again; the launcher's next attempt finds it (pauses of 2 to 15 s).
      ctx.fake = await startFakeServer(serverKey, [], ctx.fake.port);
      await driver.wait(async () => (await pill(driver)).text === "Live verbunden", 40_000)
        .catch(async () => assert.deepEqual(await pill(driver), { className: "presence is-ok", text: "Live verbunden" }));
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
