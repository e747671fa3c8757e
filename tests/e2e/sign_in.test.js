// Signing in through the real window against the fake game server, then
// starting the launcher again: the session comes back from the settings file.
//
// Needs a display (ctest runs it under xvfb-run), VB_LAUNCHER (the launcher
// executable) and VB_FAKE_GAME_SERVER (the fake-game-server executable).
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { Builder } from "selenium-webdriver";

const launcher = process.env.VB_LAUNCHER;
const fakeServer = process.env.VB_FAKE_GAME_SERVER;
const page = "app://localhost/index.html";
const serverKey = "e2e-server-key";

function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function waitForDriver(port) {
  for (let i = 0; i < 100; i++) {
    try {
      const answer = await fetch(`http://127.0.0.1:${port}/status`);
      if (answer.ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

// Starts the fake game server on a free port; resolves with its process and port.
function startFakeServer() {
  return new Promise((resolve, reject) => {
    const child = spawn(fakeServer, ["--port", "0", "--key", serverKey], { stdio: ["ignore", "pipe", "inherit"] });
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`fake-game-server ended with ${code}`)));
    createInterface({ input: child.stdout }).once("line", (line) => {
      const match = /^listening on (\d+)$/.exec(line);
      if (match) resolve({ child, port: Number(match[1]) });
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
}

// Runs `invoke(cmd, args)` in the page: {ok: answer} or {err: text}.
function call(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__VB_BRIDGE__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

describe("sign-in and restored session", { timeout: 180_000 }, () => {
  let fake;
  let driverProcess;
  let driverPort;
  let home;

  async function openLauncher() {
    const driver = await new Builder()
      .usingServer(`http://127.0.0.1:${driverPort}`)
      .withCapabilities({ browserName: "Vellumbrook Launcher", "webkitgtk:browserOptions": { binary: launcher, args: [] } })
      .build();
    await driver.get(page);
    return driver;
  }

  before(async () => {
    assert.ok(launcher, "VB_LAUNCHER must name the launcher executable");
    assert.ok(fakeServer, "VB_FAKE_GAME_SERVER must name the fake game server executable");
    home = mkdtempSync(join(tmpdir(), "vb-e2e-signin-"));
    fake = await startFakeServer();
    driverPort = await freePort();
    driverProcess = spawn("WebKitWebDriver", [`--port=${driverPort}`], {
      stdio: ["ignore", "inherit", "inherit"],
      env: {
        ...process.env,
        VELLUMBROOK_AUTOMATION: "1",
        VELLUMBROOK_SERVER_URL: `http://127.0.0.1:${fake.port}`,
        VELLUMBROOK_SERVER_KEY: serverKey,
        XDG_CONFIG_HOME: join(home, "config"),
        XDG_DATA_HOME: join(home, "data"),
        HOME: home,
      },
    });
    await waitForDriver(driverPort);
  });

  after(() => {
    if (driverProcess) driverProcess.kill();
    if (fake) {
      fake.child.removeAllListeners("exit");
      fake.child.kill();
    }
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("a signed-in player is signed in again after a restart", async () => {
    const first = await openLauncher();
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

      const stored = JSON.parse(readFileSync(join(home, "config", "de.vellumbrook.launcher", "state.json"), "utf8"));
      refreshToken = stored.refresh_token;
      assert.match(refreshToken, /^refresh-/);
      assert.equal(stored.server_url, `http://127.0.0.1:${fake.port}`);
    } finally {
      await first.quit().catch((e) => console.log("quit failed:", e.name));
    }

    const second = await openLauncher();
    try {
      const restored = await call(second, "restore_session");
      assert.ok(restored.ok, JSON.stringify(restored));
      assert.equal(restored.ok.logged_in, true);
      assert.equal(restored.ok.display_name, "Spieler Eins");
      const stored = JSON.parse(readFileSync(join(home, "config", "de.vellumbrook.launcher", "state.json"), "utf8"));
      assert.notEqual(stored.refresh_token, refreshToken, "the restore stores the new refresh token");

      const signedOut = await call(second, "logout");
      assert.equal(signedOut.ok.logged_in, false);
    } finally {
      await second.quit().catch((e) => console.log("quit failed:", e.name));
    }
  });
});
