// The session against the real game server (Nakama with the game's module):
// the pill after a start with a saved login, the sign-out that a restart of
// the server brings (3.15 forgets every session), and the renewal of short
// lived tokens up to the end of the refresh token.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER (the launcher
// executable) and VB_NAKAMA (the Nakama executable).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import { call, openLauncher, signIn, waitFor } from "./support/launcher.js";
import { useLauncherWithNakama, withoutNakama } from "./support/nakama.js";

const pill = `document.querySelector("#server-pill .status-text").textContent`;
const signedIn = `document.getElementById("app").classList.contains("is-logged-in")`;

// The signed-out frame after the native side ended the session: no player,
// the e-mail field keeps the address, and a sentence says why, on the
// sign-in sheet and on home.
async function assertSignedOutFrame(driver, email) {
  await waitFor(driver, `!${signedIn}`, "signed-out frame", 60_000);
  const shown = await driver.executeScript(
    `return { email: document.getElementById("auth-email").value, status: document.getElementById("auth-status").textContent,
      home: document.getElementById("launch-feedback").textContent }`);
  assert.equal(shown.email, email);
  assert.equal(shown.status, "Deine Sitzung ist beendet. Bitte melde dich erneut an.");
  // Home keeps the reason under the play button, after the toast has gone.
  assert.equal(shown.home, shown.status);
}

describe("the session against the real server", { timeout: 240_000, skip: withoutNakama }, () => {
  const ctx = useLauncherWithNakama("session");

  test("a start with a saved login shows the live connection in the pill", async () => {
    const first = await openLauncher(ctx.driverPort);
    try {
      await signIn(first, "spieler@example.com", "geheimes-passwort");
    } finally {
      await first.quit().catch((e) => console.log("quit failed:", e.name));
    }

    const second = await openLauncher(ctx.driverPort);
    try {
      await waitFor(second, signedIn, "session restored");
      await waitFor(second, `${pill} === "Live verbunden"`, "the pill tells of the live connection");
    } finally {
      await second.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("a restart of the server signs the player out, and the page shows it on any page", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await signIn(driver, "spieler@example.com", "geheimes-passwort");
      await driver.findElement(By.css('.rail-btn[data-nav="news"]')).click();

      await ctx.server.restart();
      await assertSignedOutFrame(driver, "spieler@example.com");
      assert.deepEqual(await call(driver, "list_friends"), { err: "Nicht angemeldet." });
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});

describe("short-lived tokens against the real server", { timeout: 240_000, skip: withoutNakama }, () => {
  const tokenLifetime = 5;
  const refreshLifetime = 25;
  const ctx = useLauncherWithNakama("lifetimes", { tokenLifetime, refreshLifetime });

  // Resolves once the wall clock has passed `ms` after `from`: the server's
  // tokens expire by that clock.
  const past = (from, ms) => new Promise((r) => setTimeout(r, Math.max(0, from + ms - Date.now())));

  test("spent session tokens are renewed until the refresh token ends, then the page signs out", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await signIn(driver, "spieler@example.com", "geheimes-passwort");
      const signedInAt = Date.now(); // the tokens were issued before

      // The session token has expired: four commands share one renewal.
      await past(signedInAt, (tokenLifetime + 1) * 1000);
      const answers = await Promise.all([
        call(driver, "list_friends"),
        call(driver, "list_friends"),
        call(driver, "fetch_notifications"),
        call(driver, "refresh_profile"),
      ]);
      for (const answer of answers) assert.ok(answer.ok, JSON.stringify(answer));

      // The refresh token has expired too: the next command signs out.
      await past(signedInAt, (refreshLifetime + 1) * 1000);
      const refused = await call(driver, "list_friends");
      assert.ok(refused.err, JSON.stringify(refused));
      await assertSignedOutFrame(driver, "spieler@example.com");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
