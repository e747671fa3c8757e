// The page "Konto und Freunde" in the real window against the real game
// server (Nakama with the game's module): signing in through the form, a
// friend request that the other player accepts, and an admin giving a player
// a role.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER (the launcher
// executable) and VB_NAKAMA (the Nakama executable).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import { call, openLauncher, page, screenshot, signIn, signOut, waitFor } from "./support/launcher.js";
import { useLauncherWithNakama, withoutNakama } from "./support/nakama.js";

const script = (driver, body, ...args) => driver.executeScript(body, ...args);
const textOf = (driver, id) => script(driver, `return document.getElementById(arguments[0]).textContent`, id);
const listed = (driver) => script(driver, `return [...document.querySelectorAll("#friends-list > .friend-group, #friends-list .friend-name")].map((e) => e.textContent)`);

describe("account and friends in the launcher window", { timeout: 240_000, skip: withoutNakama }, () => {
  const ctx = useLauncherWithNakama("account");

  test("the player's friends, request and invitation; a friend request the other player accepts", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await signIn(driver, "spieler@example.com", "geheimes-passwort");
      await waitFor(driver, `document.querySelector(".friend-row")`, "friends listed");
      assert.deepEqual(await listed(driver), ["Anfragen", "Verwalter", "Freunde", "Freundin"]);
      assert.equal(await textOf(driver, "profile-name"), "Spieler Eins");
      assert.equal(await textOf(driver, "profile-save"), "Tag 12");
      assert.deepEqual(await script(driver, `return [...document.querySelectorAll(".notif-text")].map((e) => e.textContent)`),
        ["Koop-EinladungFreundin lädt dich nach „Lichtung“ ein"]);
      await driver.sleep(700);
      await screenshot(driver, "native-account-friends");
      await signOut(driver);

      await signIn(driver, "freundin@example.com", "freundin-passwort");
      await driver.findElement(By.id("friend-query")).sendKeys(" 100003 ");
      await driver.findElement(By.id("add-friend-btn")).click();
      await waitFor(driver, `document.getElementById("toast").textContent === "Freundesanfrage gesendet."`, "request sent");
      await waitFor(driver, `document.querySelector(".friend-outgoing")`, "sent request listed");
      assert.deepEqual(await listed(driver), ["Freunde", "Spieler Eins", "Gesendet", "Verwalter"]);

      const { admin, friend } = ctx.players;
      assert.equal((await admin.rpc("accept_friend", { user_id: friend.userId })).ok, true);
      await driver.findElement(By.id("refresh-social-btn")).click();
      await waitFor(driver, `!document.querySelector(".friend-outgoing")`, "request accepted");
      assert.deepEqual(await listed(driver), ["Freunde", "Spieler Eins", "Verwalter"]);
      await signOut(driver);
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("an invitation pushed through the realtime connection shows first and is answered", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await signIn(driver, "spieler@example.com", "geheimes-passwort");
      await waitFor(driver, `document.querySelector("#server-pill .status-text").textContent === "Live verbunden"`, "connected");
      const titles = () => script(driver, `return [...document.querySelectorAll(".notif-line")].map((e) => e.textContent)`);
      const before = await titles();
      // Freundin, hosting „Lichtung“, invites the player: the server stores the
      // invitation and pushes it over the player's realtime connection.
      const { friend, player } = ctx.players;
      await friend.rpc("coop_invite_friend", { target_user_id: player.userId });
      await waitFor(driver, `document.querySelectorAll(".notif-line").length === ${before.length + 1}`, "pushed invitation shown", 15_000);
      assert.deepEqual(await titles(), ["Freundin lädt dich nach „Lichtung“ ein", ...before]);
      await driver.sleep(700);
      await screenshot(driver, "native-account-pushed-invitation");
      // The list from the server has it in the same place.
      const pushed = await titles();
      await driver.findElement(By.id("refresh-social-btn")).click();
      await waitFor(driver, `!document.getElementById("refresh-social-btn").classList.contains("is-spinning")`, "refreshed");
      assert.deepEqual(await titles(), pushed);

      await driver.findElement(By.css(".notif-item:first-child .notif-actions button:last-child")).click();
      await waitFor(driver, `document.querySelectorAll(".notif-line").length === ${before.length}`, "invitation declined");
      assert.deepEqual(await titles(), before);
      // The launcher deleted it on the server: a refresh does not bring it back.
      await driver.findElement(By.id("refresh-social-btn")).click();
      await waitFor(driver, `!document.getElementById("refresh-social-btn").classList.contains("is-spinning")`, "refreshed");
      assert.deepEqual(await titles(), before);
      await signOut(driver);
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("a session the launcher ends on its own shows as ended on any page", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await signIn(driver, "spieler@example.com", "geheimes-passwort");
      await waitFor(driver, `document.querySelector("#server-pill .status-text").textContent === "Live verbunden"`, "connected");
      await driver.findElement(By.css('.rail-btn[data-nav="home"]')).click();
      // The launcher drops the session behind the page's back, as a refused
      // renewal does: the page only hears that the live connection stopped.
      assert.equal((await call(driver, "logout")).ok?.logged_in, false);
      await waitFor(driver, `!document.getElementById("app").classList.contains("is-logged-in")`, "signed-out frame", 10_000);
      const sentence = "Deine Sitzung ist beendet. Bitte melde dich erneut an.";
      assert.deepEqual(
        await script(driver, `return [document.getElementById("chip-name").textContent,
          document.querySelector("#server-pill .status-text").textContent, document.getElementById("toast").textContent]`),
        ["Anmelden", "Nicht angemeldet", sentence]);
      await screenshot(driver, "native-session-ended");
      await driver.findElement(By.id("account-chip")).click();
      assert.equal(await textOf(driver, "auth-status"), sentence);
      assert.equal(await script(driver, `return document.getElementById("auth-email").value`), "spieler@example.com");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("an admin gives a player a role", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      await signIn(driver, "admin@example.com", "admin-passwort");
      await waitFor(driver, `!document.getElementById("admin-role-card").hidden`, "admin cards shown");
      await driver.findElement(By.id("admin-target-uid")).sendKeys("100002");
      await driver.findElement(By.css('#admin-role-select option[value="moderator"]')).click();
      await driver.findElement(By.id("admin-role-submit")).click();
      await waitFor(driver, `document.getElementById("admin-role-status").textContent.startsWith("Rolle von")`, "role set");
      assert.equal(await textOf(driver, "admin-role-status"), "Rolle von 100002 ist jetzt Mod.");

      assert.equal((await ctx.players.friend.rpc("get_my_profile")).role, "moderator");

      await driver.findElement(By.id("admin-events-btn")).click();
      await waitFor(driver, `document.getElementById("admin-security-status").textContent.endsWith("geladen.")`, "log loaded");
      await script(driver, `document.querySelector(".profile-scroll").scrollTop = 1e4`);
      await driver.sleep(700);
      await screenshot(driver, "native-admin-panel");
      await signOut(driver);
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
