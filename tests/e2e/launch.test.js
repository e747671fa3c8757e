// Starting the game through the real window: with the fake game installed as
// the game, launch_game through the bridge starts it with the launch ticket
// in its environment, and game_running turns true, then false when it ends.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER (the launcher
// executable), VB_FAKE_GAME_SERVER (the fake-game-server executable) and
// VB_FAKE_GAME (the fake-game executable).
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  call, gameJournal, installFakeGame, openLauncher, signInAsPlayer, useLauncherWithFakeServer, USER_IDS,
} from "./support/launcher.js";

const serverKey = "e2e-server-key";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// The journal's first start entry, once the started game has written it.
async function firstStart(folder) {
  for (let i = 0; i < 200; i++) {
    const start = gameJournal(folder).find((e) => e.event === "start");
    if (start) return start;
    await sleep(100);
  }
  throw new Error("the started game wrote no start entry");
}

describe("starting the game", { timeout: 120_000 }, () => {
  const ctx = useLauncherWithFakeServer("launch", serverKey);

  test("launch_game starts the game with its ticket and game_running follows it", async () => {
    const { gameData, exe } = installFakeGame(ctx.home, { exit_after_ms: 3000 });

    const driver = await openLauncher(ctx.driverPort);
    try {
      const signedIn = await signInAsPlayer(driver);
      assert.ok(signedIn.ok, JSON.stringify(signedIn));
      assert.deepEqual(await call(driver, "game_running"), { ok: false });

      assert.deepEqual(await call(driver, "launch_game"), { ok: `Gestartet: ${exe}` });
      assert.deepEqual(await call(driver, "game_running"), { ok: true });

      const start = await firstStart(gameData);
      assert.deepEqual(start.args, []);
      assert.equal(start.env.VELLUMBROOK_LAUNCH_TICKET.replace(/^ticket-\d+-/, ""), USER_IDS.spieler);
      // The game reads the player's id from the tokens' claims, as any client of the server can.
      const claims = (jwt) => JSON.parse(Buffer.from(jwt.split(".")[1], "base64url").toString());
      assert.equal(claims(start.env.VELLUMBROOK_NAKAMA_TOKEN).uid, USER_IDS.spieler);
      assert.equal(claims(start.env.VELLUMBROOK_NAKAMA_REFRESH).uid, USER_IDS.spieler);
      assert.match(start.env.VELLUMBROOK_LAUNCHER_PID, /^\d+$/);

      let running = true;
      for (let i = 0; i < 100 && running; i++) {
        await sleep(200);
        running = (await call(driver, "game_running")).ok;
      }
      assert.equal(running, false, "game_running is still true after the game ended");
    } finally {
      await driver.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
