// Signing in through the real window against the real game server (Nakama
// with the game's module), then starting the launcher again: the session
// comes back from the settings file. Signed in, the friends list and the
// notifications come through the bridge.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER (the launcher
// executable) and VB_NAKAMA (the Nakama executable).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { call, openLauncher, signInAsPlayer } from "./support/launcher.js";
import { useLauncherWithNakama, withoutNakama } from "./support/nakama.js";

describe("sign-in and restored session", { timeout: 180_000, skip: withoutNakama }, () => {
  const ctx = useLauncherWithNakama("signin");

  test("a signed-in player is signed in again after a restart", async () => {
    const first = await openLauncher(ctx.driverPort);
    let refreshToken;
    try {
      const before = await call(first, "restore_session");
      assert.equal(before.ok.logged_in, false);

      const wrong = await call(first, "login_email", {
        email: "spieler@example.com",
        password: "falsches-passwort",
        username: "",
        create: false,
      });
      assert.deepEqual(wrong, { err: "Invalid credentials." });

      const signedIn = await call(first, "login_email", {
        email: "  spieler@example.com ",
        password: "geheimes-passwort",
        username: "",
        create: false,
      });
      assert.ok(signedIn.ok, JSON.stringify(signedIn));
      assert.equal(signedIn.ok.logged_in, true);
      assert.equal(signedIn.ok.username, "spieler");
      assert.equal(signedIn.ok.uid, "100001");
      assert.deepEqual(signedIn.ok.cloud_save, { has_save: true, day: 12, time: 0.375, saved_at: 1767225600 });

      const stored = JSON.parse(readFileSync(join(ctx.home, "config", "de.vellumbrook.launcher", "state.json"), "utf8"));
      refreshToken = stored.refresh_token;
      const claims = JSON.parse(Buffer.from(refreshToken.split(".")[1], "base64url").toString());
      assert.equal(claims.uid, ctx.players.player.userId);
      assert.equal(stored.server_url, ctx.server.url);
    } finally {
      await first.quit().catch((e) => console.log("quit failed:", e.name));
    }

    const second = await openLauncher(ctx.driverPort);
    try {
      const restored = await call(second, "restore_session");
      assert.ok(restored.ok, JSON.stringify(restored));
      assert.equal(restored.ok.logged_in, true);
      assert.equal(restored.ok.display_name, "Spieler Eins");
      const stored = JSON.parse(readFileSync(join(ctx.home, "config", "de.vellumbrook.launcher", "state.json"), "utf8"));
      // The server renews the session and keeps its refresh token; the launcher keeps it too.
      assert.equal(stored.refresh_token, refreshToken);

      const signedOut = await call(second, "logout");
      assert.equal(signedOut.ok.logged_in, false);
    } finally {
      await second.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });

  test("friends are listed and a notification is dismissed through the bridge", async () => {
    const driver = await openLauncher(ctx.driverPort);
    try {
      assert.deepEqual(await call(driver, "list_friends"), { err: "Nicht angemeldet." });
      const signedIn = await signInAsPlayer(driver);
      assert.equal(signedIn.ok?.logged_in, true, JSON.stringify(signedIn));

      const friends = await call(driver, "list_friends");
      assert.ok(friends.ok, JSON.stringify(friends));
      assert.deepEqual(
        friends.ok.map((f) => [f.username, f.state, f.online, f.coop_world_name]),
        [
          ["freundin", 0, false, "Lichtung"],
          ["verwalter", 2, false, ""],
        ],
      );
      assert.equal(Object.keys(friends.ok[0]).length, 15);

      // The seeded invitation into „Lichtung“ among what the server stores.
      const before = await call(driver, "fetch_notifications");
      const invitation = before.ok?.find((n) => n.room_code === "HAIN42");
      assert.ok(invitation, JSON.stringify(before));
      assert.equal(invitation.code, 101);

      const dismissed = await call(driver, "dismiss_notification", { notificationId: ` ${invitation.id} ` });
      assert.deepEqual(dismissed, { ok: null });
      const after = await call(driver, "fetch_notifications");
      assert.deepEqual(after.ok?.map((n) => n.id), before.ok.filter((n) => n !== invitation).map((n) => n.id));
      assert.deepEqual(await call(driver, "dismiss_notification", {}), {
        err:
          "invalid args `notificationId` for command `dismiss_notification`: " +
          "command dismiss_notification missing required key notificationId",
      });
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
