// Shared pieces of the end-to-end tests: WebKitWebDriver starting the
// launcher, the fake game server, commands through the page's bridge and
// screenshots of the window.
import { request } from "node:http";
import { execFileSync, spawn } from "node:child_process";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { createServer } from "node:net";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { after, before } from "node:test";
import { Builder, By } from "selenium-webdriver";

export const launcher = process.env.VB_LAUNCHER;
export const fakeServer = process.env.VB_FAKE_GAME_SERVER;
export const page = "app://localhost/index.html";
// The fake server's user ids of its three accounts (UUIDs, as on a real server).
export const USER_IDS = {
  spieler: "5c0e8a2d-3f41-4b7a-9d26-8e1f0b7c4a13",
  freundin: "9a7d1c64-2e85-4f03-b1d9-6c2a4e8f0b57",
  verwalter: "e3b86f10-7c2d-4a95-8e41-2d9f5a6c1b08",
};

export function freePort() {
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

// Starts WebKitWebDriver with the launcher's settings and data below `home`
// and `env` added to the environment. Resolves with the driver's port and a
// stop() that ends it together with every launcher it started.
export async function startDriver(home, env = {}, cwd = undefined) {
  const port = await freePort();
  // Its own process group, so that the launcher it starts goes with it. The
  // launcher works in the driver's folder (`cwd`), where it looks for a game
  // project.
  const child = spawn("WebKitWebDriver", [`--port=${port}`], {
    cwd,
    detached: true,
    stdio: ["ignore", "ignore", "inherit"],
    env: {
      ...process.env,
      VELLUMBROOK_AUTOMATION: "1",
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_DATA_HOME: join(home, "data"),
      HOME: home,
      ...env,
    },
  });
  await waitForDriver(port);
  const stop = () => {
    try {
      process.kill(-child.pid, "SIGKILL");
    } catch {
      // already gone
    }
  };
  return { port, stop };
}

// A new launcher window through the driver on `port`, showing the page.
export async function openLauncher(port) {
  const driver = await new Builder()
    .usingServer(`http://127.0.0.1:${port}`)
    .withCapabilities({ browserName: "Vellumbrook Launcher", "webkitgtk:browserOptions": { binary: launcher, args: [] } })
    .build();
  await driver.get(page);
  return driver;
}

// Starts the fake game server with the server key `key` (and `args` added) on
// `port` (a free one by default); resolves with its process, its port and a
// stop().
export function startFakeServer(key, args = [], port = 0) {
  return new Promise((resolve, reject) => {
    const child = spawn(fakeServer, ["--port", String(port), "--key", key, "--no-demo-invitation", ...args], { stdio: ["ignore", "pipe", "inherit"] });
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`fake-game-server ended with ${code}`)));
    const stop = () => {
      child.removeAllListeners("exit");
      child.kill();
    };
    createInterface({ input: child.stdout }).once("line", (line) => {
      const match = /^listening on (\d+)$/.exec(line);
      if (match) resolve({ child, port: Number(match[1]), stop });
      else reject(new Error(`unexpected first line: ${line}`));
    });
  });
}

// Runs `invoke(cmd, args)` in the page: {ok: answer} or {err: text}.
export function call(driver, cmd, args = {}) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__VB_BRIDGE__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

// Waits until the page's expression `condition` holds; `what` names it in
// the time-out's error.
export function waitFor(driver, condition, what, ms = 20_000) {
  return driver.wait(() => driver.executeScript(`return Boolean(${condition})`), ms, what);
}

// Signs the fake server's demo player in through the bridge.
export function signInAsPlayer(driver) {
  return call(driver, "login_email", {
    email: "spieler@example.com",
    password: "geheimes-passwort",
    username: "",
    create: false,
  });
}

// A stored session, which the page restores on a fresh start: signs the demo
// player in, loads the page anew and waits until it shows the signed-in frame
// (it then listens to the launcher's events).
export async function restoreSignedIn(driver) {
  assert.equal((await signInAsPlayer(driver)).ok?.logged_in, true);
  await driver.get(page);
  await waitFor(driver, `document.getElementById("app").classList.contains("is-logged-in")`,
    "the page shows the restored session", 30_000);
}

// Opens the page on "Konto und Freunde" and signs in through the form.
export async function signIn(driver, email, password) {
  await driver.get(`${page}?page=social`);
  await waitFor(driver, `document.querySelector("#server-pill .status-text").textContent !== "Verbinde…"`, "start-up done");
  // A session an earlier test left behind comes back at start.
  if (await driver.executeScript(`return document.getElementById("app").classList.contains("is-logged-in")`)) await signOut(driver);
  await driver.findElement(By.id("auth-email")).sendKeys(email);
  await driver.findElement(By.id("auth-password")).sendKeys(password);
  await driver.findElement(By.id("auth-submit-btn")).click();
  await waitFor(driver, `document.getElementById("app").classList.contains("is-logged-in") && !document.getElementById("auth-submit-btn").disabled`, "signed in");
  assert.equal(await driver.executeScript(`return document.getElementById("auth-status").textContent`), "");
}

export async function signOut(driver) {
  await driver.findElement(By.id("logout-btn")).click();
  await waitFor(driver, `!document.getElementById("app").classList.contains("is-logged-in")`, "signed out");
}

// Screenshots go to VB_SCREENSHOT_DIR, else to "screenshots" in the build
// folder that holds the launcher (<build>/src/vellumbrook-launcher), beside
// those of the browser-mode page tests.
export async function screenshot(driver, name) {
  const dir = process.env.VB_SCREENSHOT_DIR ?? join(dirname(launcher), "..", "screenshots");
  mkdirSync(dir, { recursive: true });
  const file = join(dir, `${name}.png`);
  writeFileSync(file, await driver.takeScreenshot(), "base64");
  return file;
}

// Registers before/after hooks of the enclosing describe that start the fake
// game server (key `serverKey`) and a driver whose launchers use it (its
// update manifest too), with settings and the game below a fresh temporary
// home. The returned object is filled in before the first test: { fake,
// driverPort, home }. `cwd`: the folder the launcher works in; `serverArgs`:
// added to the fake server's arguments.
export function useLauncherWithFakeServer(name, serverKey, cwd = undefined, serverArgs = []) {
  const ctx = {};
  let stopDriver;
  before(async () => {
    assert.ok(launcher, "VB_LAUNCHER must name the launcher executable");
    assert.ok(fakeServer, "VB_FAKE_GAME_SERVER must name the fake game server executable");
    ctx.home = mkdtempSync(join(tmpdir(), `vb-e2e-${name}-`));
    ctx.fake = await startFakeServer(serverKey, serverArgs);
    ({ port: ctx.driverPort, stop: stopDriver } = await startDriver(ctx.home, {
      VELLUMBROOK_SERVER_URL: `http://127.0.0.1:${ctx.fake.port}`,
      VELLUMBROOK_SERVER_KEY: serverKey,
      VELLUMBROOK_MANIFEST_URL: `http://127.0.0.1:${ctx.fake.port}/updates/manifest.json`,
    }, typeof cwd === "function" ? cwd(ctx.home) : cwd));
  });
  after(() => {
    stopDriver?.();
    ctx.fake?.stop();
    if (ctx.home) rmSync(ctx.home, { recursive: true, force: true });
  });
  return ctx;
}

// POSTs a JSON body on a connection of its own (the fake server does not keep
// connections open between requests); resolves with status and parsed body.
function post(url, authorization, body) {
  return new Promise((resolve, reject) => {
    const req = request(url, { method: "POST", agent: false, headers: { authorization, "content-type": "application/json" } },
      (res) => {
        let text = "";
        res.setEncoding("utf8").on("data", (chunk) => { text += chunk; }).on("end", () => resolve({ status: res.statusCode, body: JSON.parse(text) }));
      });
    req.once("error", reject).end(JSON.stringify(body));
  });
}

// Another player, talking to the fake server directly: signs in by e-mail and
// calls the game's RPCs with its own session.
export async function otherPlayer(serverUrl, serverKey, email, password) {
  const basic = `Basic ${Buffer.from(`${serverKey}:`).toString("base64")}`;
  const auth = await post(`${serverUrl}/v2/account/authenticate/email?create=false`, basic, { email, password });
  if (auth.status !== 200) throw new Error(`${email}: sign-in answered ${auth.status}`);
  return async (rpc, payload = {}) => {
    const answer = await post(`${serverUrl}/v2/rpc/${rpc}`, `Bearer ${auth.body.token}`, JSON.stringify(payload));
    if (answer.status !== 200) throw new Error(`${rpc} answered ${answer.status}: ${JSON.stringify(answer.body)}`);
    return JSON.parse(answer.body.payload);
  };
}

// Installs the fake game (VB_FAKE_GAME) as the game of the launcher whose
// home is `home`, with `script` as its "fake-game.json"; answers the game's
// data folder and executable.
export function installFakeGame(home, script) {
  assert.ok(process.env.VB_FAKE_GAME, "VB_FAKE_GAME must name the fake game executable");
  const gameData = join(home, "data", "Vellumbrook");
  const exe = join(gameData, "game", "Vellumbrook.exe");
  mkdirSync(dirname(exe), { recursive: true });
  symlinkSync(process.env.VB_FAKE_GAME, exe);
  writeFileSync(join(gameData, "fake-game.json"), JSON.stringify(script));
  return { gameData, exe };
}

// The fake game's journal in `gameData`: one JSON object per line (none
// before a game wrote it).
export function gameJournal(gameData) {
  let text;
  try {
    text = readFileSync(join(gameData, "fake-game.jsonl"), "utf8");
  } catch {
    return [];
  }
  return text.trim().split("\n").map((line) => JSON.parse(line));
}

// Gives the launcher's window the X keyboard focus, as a player's click would.
export function focusLauncherWindow() {
  const id = execFileSync("xdotool", ["search", "--sync", "--name", "^Vellumbrook Launcher$"], { encoding: "utf8" })
    .trim().split("\n")[0];
  execFileSync("xdotool", ["windowfocus", "--sync", id]);
}

// Keys as the X server delivers them to the focused window. `watch` starts
// counting the page's key releases (modifiers left out); `press` sends one
// key and waits until the page has seen it released: its handlers and what
// the web view does with it have run then.
export function xKeys() {
  let presses = 0;
  return {
    watch(driver) {
      presses = 0;
      return driver.executeScript(`
        window.__ups = 0;
        addEventListener("keyup", (e) => { if (!["Shift", "Control", "Alt", "Meta"].includes(e.key)) window.__ups += 1; }, true);`);
    },
    async press(driver, key) {
      execFileSync("xdotool", ["key", "--clearmodifiers", key]);
      presses += 1;
      await waitFor(driver, `window.__ups >= ${presses}`, `the page saw ${key}`);
    },
  };
}
