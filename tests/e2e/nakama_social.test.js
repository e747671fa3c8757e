// Friends' presence and a long list of notifications against the real game
// server (Nakama with the game's module): the server tells a session of a
// friend's presence only for the users it follows, and lists notifications
// oldest first, 25 to a page.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER (the launcher
// executable) and VB_NAKAMA (the Nakama executable).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { By } from "selenium-webdriver";
import WebSocket from "ws";
import { call, openLauncher, signIn, waitFor } from "./support/launcher.js";
import { seedRpc, useLauncherWithNakama, withoutNakama } from "./support/nakama.js";

const pill = `document.querySelector("#server-pill .status-text").textContent`;
const rowOnline = (name) =>
  `[...document.querySelectorAll(".friend-row")].some((row) => row.querySelector(".friend-name")?.textContent === ${JSON.stringify(name)} && row.classList.contains("is-online"))`;

// Opens another player's realtime connection, as the game or a launcher
// does; resolves once the server has taken it, with a close() that resolves
// once it is gone.
async function connect(server, player) {
  const socket = new WebSocket(`ws://127.0.0.1:${server.port}/ws?lang=en&status=true&format=json&token=${await player.newToken()}`);
  return new Promise((resolve, reject) => {
    socket.once("error", reject);
    socket.once("open", () => resolve({
      close: () => new Promise((done) => {
        socket.once("close", done);
        socket.close();
      }),
    }));
  });
}

// Records the page's "coop://presence" events in window.presenceEvents.
function recordPresence(driver) {
  return driver.executeAsyncScript(
    `const done = arguments[0];
     window.presenceEvents = [];
     const bridge = window.__VB_BRIDGE__;
     const id = bridge.addListener("coop://presence", (e) => window.presenceEvents.push(e.payload));
     bridge.invoke("plugin:event|listen", { event: "coop://presence", handler: id }).then(() => done(true), (e) => done(String(e)));`,
  );
}

describe("friends and notifications against the real server", { timeout: 240_000, skip: withoutNakama }, () => {
  const ctx = useLauncherWithNakama("social");

  test("friends' presence reaches the page, also of a friend made while connected", async () => {
    const { admin, friend } = ctx.players;
    const driver = await openLauncher(ctx.driverPort);
    try {
      await signIn(driver, "spieler@example.com", "geheimes-passwort");
      await waitFor(driver, `${pill} === "Live verbunden" && document.querySelector(".friend-row")`, "connected, friends listed");
      assert.equal(await recordPresence(driver), true);
      assert.equal(await driver.executeScript(`return ${rowOnline("Freundin")}`), false);

      // A friend's leave reaches only a session that follows her; its own
      // presence never leaves while it is connected.
      const hers = await connect(ctx.server, friend);
      await waitFor(driver, rowOnline("Freundin"), "Freundin shown online");
      await hers.close();
      await waitFor(driver, `window.presenceEvents.some((p) => p.leaves > 0) && !${rowOnline("Freundin")}`, "Freundin shown offline");

      // The player takes Verwalter's request: he is followed from then on.
      await driver.findElement(By.css(".friend-row .friend-actions button")).click();
      await waitFor(driver, `[...document.querySelectorAll("#friends-list > .friend-group")].length === 1`, "request accepted");
      await driver.executeScript(`window.presenceEvents = []`);
      const his = await connect(ctx.server, admin);
      await waitFor(driver, rowOnline("Verwalter"), "Verwalter shown online");
      await his.close();
      await waitFor(driver, `window.presenceEvents.some((p) => p.leaves > 0) && !${rowOnline("Verwalter")}`, "Verwalter shown offline");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("a new invitation after more than 25 older notifications is listed first and stays", async () => {
    const { friend, player } = ctx.players;
    const invitation = (n) => ({
      kind: "coop_invite", match_id: `match-${n}`, room_code: `WELT${n}`, world_name: `Welt ${n}`,
      host_user_id: friend.userId, host_uid: friend.uid, host_name: "Freundin", join_mode: "open",
    });
    await seedRpc(ctx.server, "e2e_notify", {
      user_id: player.userId, sender_id: friend.userId, code: 101, subject: "Einladung in eine Welt",
      contents: Array.from({ length: 26 }, (_, i) => invitation(i + 1)),
    });
    // The new invitation gets a later time stamp (the server keeps seconds) than all older ones.
    const seededAt = Math.floor(Date.now() / 1000);
    await new Promise((r) => setTimeout(r, (seededAt + 1) * 1000 - Date.now() + 50));

    const driver = await openLauncher(ctx.driverPort);
    try {
      await signIn(driver, "spieler@example.com", "geheimes-passwort");
      await waitFor(driver, `${pill} === "Live verbunden"`, "connected");
      await friend.rpc("coop_invite_friend", { target_user_id: player.userId });
      const newest = `document.querySelector(".notif-line")?.textContent === "Freundin lädt dich nach „Lichtung“ ein"`;
      await waitFor(driver, newest, "pushed invitation shown first", 15_000);

      const listed = await call(driver, "fetch_notifications");
      assert.ok(listed.ok, JSON.stringify(listed));
      // The seeded „Lichtung“ invitation, the 26 worlds and the new one.
      assert.equal(listed.ok.length, 28);
      assert.equal(listed.ok[0].world_name, "Lichtung");
      assert.ok(listed.ok[0].create_time > listed.ok[1].create_time, JSON.stringify(listed.ok.slice(0, 2)));
      const times = listed.ok.map((n) => n.create_time);
      assert.deepEqual(times, [...times].sort().reverse(), "newest first");

      // A refresh of the page keeps it on top.
      await driver.findElement(By.id("refresh-social-btn")).click();
      await waitFor(driver, `!document.getElementById("refresh-social-btn").classList.contains("is-spinning")`, "refreshed");
      await waitFor(driver, `${newest} && document.querySelectorAll(".notif-line").length === 28`, "all listed, the new one first");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("an invitation stored while the player's connection was down shows on home once it stands again", async () => {
    const { friend, player } = ctx.players;
    const driver = await openLauncher(ctx.driverPort);
    try {
      await signIn(driver, "spieler@example.com", "geheimes-passwort");
      await waitFor(driver, `${pill} === "Live verbunden"`, "connected");
      await driver.findElement(By.css('.rail-btn[data-nav="home"]')).click();

      // The connection drops; the server stores what is sent meanwhile and
      // does not push it once the launcher has connected again.
      const { closed } = await seedRpc(ctx.server, "e2e_disconnect", { user_id: player.userId });
      assert.ok(closed >= 1, `closed ${closed}`);
      await seedRpc(ctx.server, "e2e_notify", {
        user_id: player.userId, sender_id: friend.userId, code: 101, subject: "Einladung nach Mondsee",
        contents: [{
          kind: "coop_invite", match_id: "match-mondsee", room_code: "MOND01", world_name: "Mondsee",
          host_user_id: friend.userId, host_uid: friend.uid, host_name: "Freundin", join_mode: "open",
        }],
      });
      await waitFor(driver, `document.getElementById("toast").textContent === "Einladung nach Mondsee"`,
        "the missed invitation announced", 30_000);
      assert.deepEqual(await driver.executeScript(`return [
        document.querySelector(".notif-line")?.textContent,
        document.getElementById("friends-dot").hidden,
        document.getElementById("app").dataset.page,
      ]`), ["Freundin lädt dich nach „Mondsee“ ein", false, "home"]);
      assert.equal(await driver.executeScript(`return ${pill}`), "Live verbunden");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
