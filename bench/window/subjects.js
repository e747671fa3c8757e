// The two windows the benchmarks compare: the launcher (against the fake
// game server, so start-up talks to a real server without the network) and
// the bare WebKitGTK window showing the same built page. Each run gets its
// settings, data and caches below a home folder of its own; a first start
// in a new home is a cold start (empty shader and web caches), a later one
// in the same home a warm start.
import { execFile, spawn } from "node:child_process";
import {
  copyFileSync, mkdirSync, mkdtempSync, readFileSync, realpathSync, rmSync, symlinkSync, writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { exeOf, startGroup, windowTree } from "./processes.js";
import { startSession } from "./webdriver.js";

const run = promisify(execFile);

export function paths(build, source) {
  return {
    launcher: join(build, "src/vellumbrook-launcher"),
    bare: join(build, "bench/startup_bare_window"),
    windowState: join(build, "bench/window_state"),
    fakeServer: join(build, "tests/support/fake-game-server"),
    fakeGame: join(build, "tests/support/fake-game"),
    pageDir: join(source, "web/dist"),
  };
}

export const newHome = (name) => mkdtempSync(join(tmpdir(), `vb-bench-${name}-`));
export const removeHome = (home) => rmSync(home, { recursive: true, force: true });

function homeEnv(home) {
  return {
    HOME: home,
    XDG_CONFIG_HOME: join(home, "config"),
    XDG_DATA_HOME: join(home, "data"),
    XDG_CACHE_HOME: join(home, "cache"),
  };
}

const SERVER_KEY = "bench-key";

export function startFakeServer(binary) {
  return new Promise((resolve, reject) => {
    const child = spawn(binary, ["--port", "0", "--key", SERVER_KEY], { stdio: ["ignore", "pipe", "inherit"] });
    child.once("error", reject);
    createInterface({ input: child.stdout }).once("line", (line) => {
      const match = /^listening on (\d+)$/.exec(line);
      if (!match) return reject(new Error(`fake-game-server: ${line}`));
      resolve({ url: `http://127.0.0.1:${match[1]}`, stop: () => child.kill() });
    });
  });
}

// Environment of each window kind, without the binary.
// `query` is the bare page's address query (its stand-in for the native
// side then plays that state: "login", "login&running").
export function subjectEnv(kind, { display, home, server, pageDir, query = "", extra = {} }) {
  const base = { ...process.env, DISPLAY: display, ...homeEnv(home) };
  delete base.WAYLAND_DISPLAY;
  if (kind === "launcher") {
    return {
      ...base,
      VELLUMBROOK_SERVER_URL: server.url,
      VELLUMBROOK_SERVER_KEY: SERVER_KEY,
      VELLUMBROOK_MANIFEST_URL: `${server.url}/updates/manifest.json`,
      ...extra,
    };
  }
  return { ...base, VB_BARE_PAGE_DIR: pageDir, VB_BARE_PAGE_QUERY: query, ...extra };
}

// What a player does to a window through the window manager, for the
// window of process `pid()`.
function windowControls(p, display, pid) {
  const windowState = async (action) =>
    (await run(p.windowState, [String(pid()), action], { env: { ...process.env, DISPLAY: display } })).stdout.trim();
  return {
    minimize: () => windowState("minimize"),
    activate: () => windowState("activate"),
    focused: async () => (await windowState("focused").catch(() => "0")) === "1",
    closeWindow: () => windowState("close"),
    // A press and release of the first button at (x, y) inside the window.
    click: (x, y) => run(p.windowState, [String(pid()), "click", String(Math.round(x)), String(Math.round(y))], {
      env: { ...process.env, DISPLAY: display },
    }),
  };
}

// Starts one window as a player starts it (no WebDriver); the result
// controls its processes and its window. A game it starts is not counted.
export function startWindow(kind, p, options) {
  const group = startGroup(kind === "launcher" ? p.launcher : p.bare, [], subjectEnv(kind, { ...options, pageDir: p.pageDir }), {
    exclude: [p.fakeGame],
  });
  const controls = windowControls(p, options.display, () => group.pid);
  return { ...group, ...controls, close: () => group.stop(controls.closeWindow) };
}

// Installs the fake game as the launcher's game below `home` (the launcher's
// data folder is <home>/data), running for `ms` once started.
export function installFakeGame(p, home, ms) {
  const gameData = join(home, "data", "Vellumbrook");
  const exe = join(gameData, "game", "Vellumbrook.exe");
  mkdirSync(dirname(exe), { recursive: true });
  symlinkSync(p.fakeGame, exe);
  writeFileSync(join(gameData, "fake-game.json"), JSON.stringify({ exit_after_ms: ms }));
}

// One window started by WebKitWebDriver, so that the benchmark can act in its
// page as a player would (click, sign in); its figures count the window's
// program and WebKit processes, not the driver (nor a game it started).
export async function startDrivenWindow(kind, p, options) {
  const env = subjectEnv(kind, {
    ...options,
    pageDir: p.pageDir,
    extra: { ...options.extra, ...(kind === "launcher" ? { VELLUMBROOK_AUTOMATION: "1" } : { VB_BARE_AUTOMATION: "1" }) },
  });
  const binary = kind === "launcher" ? p.launcher : p.bare;
  const session = await startSession(binary, kind === "launcher" ? "Vellumbrook Launcher" : "Bare Window", env);
  const tree = windowTree(session.driver.pid, binary, [p.fakeGame]);
  // The player quits the game before closing the window: a game left
  // running would count as a process that outlived the run.
  const game = kind === "launcher" ? realpathSync(p.fakeGame) : null;
  const stop = async () => {
    for (const member of session.driver.members()) {
      if (game && exeOf(member.pid) === game) process.kill(member.pid, "SIGTERM");
    }
    return session.stop();
  };
  return { ...session, ...tree, ...windowControls(p, options.display, tree.pid), stop };
}

// A plain window over the whole screen that takes the focus, as a game's
// window does when it starts; stop() closes it.
export function startStandIn(p, display) {
  const child = spawn(p.windowState, ["stand-in"], { stdio: ["ignore", "pipe", "inherit"], env: { ...process.env, DISPLAY: display } });
  const shown = new Promise((resolve) => createInterface({ input: child.stdout }).once("line", resolve));
  return {
    shown,
    stop: () => new Promise((resolve) => {
      child.once("exit", resolve);
      child.kill();
    }),
  };
}

const SETTINGS_FILE = join("config", "de.vellumbrook.launcher", "state.json");
const GAME_FOLDER = join("data", "Vellumbrook");

// A player who signed in before: the launcher, driven once in `home`, signs
// in through its bridge (which stores the refresh token in its settings
// file) and is closed again. Answers where the play button stands in the
// window of a launcher started with that login (its centre, in window
// pixels), read after the page restored the session.
export async function saveLogin(p, options) {
  const win = await startDrivenWindow("launcher", p, options);
  try {
    await signInDriven(win);
    const play = await win.run(`const done = arguments[0]; const t = Date.now();
      const wait = () => {
        const b = document.getElementById("play-btn");
        if (b && !b.disabled) {
          const r = b.getBoundingClientRect();
          done({ x: r.left + r.width / 2, y: r.top + r.height / 2, label: b.textContent.trim() });
        } else if (Date.now() - t > 20000) done(null);
        else setTimeout(wait, 100);
      };
      wait();`);
    if (!play) throw new Error("the play button did not become ready after the sign-in");
    return play;
  } finally {
    const problems = await win.stop();
    if (problems.length > 0) throw new Error(`saving the login: ${problems.join("; ")}`);
  }
}

// Signs the driven launcher `win` in through its bridge (which stores the
// refresh token in its settings file) and loads the page again, which then
// restores that session as at a start with a saved login.
export async function signInDriven(win) {
  await win.navigate("app://localhost/index.html");
  const login = await win.run(`const done = arguments[0];
    window.__VB_BRIDGE__.invoke("login_email", { email: "spieler@example.com", password: "geheimes-passwort", username: "", create: false })
      .then((s) => done(s.logged_in), (e) => done(String(e)));`);
  if (login !== true) throw new Error(`sign-in failed: ${login}`);
  await win.navigate("app://localhost/index.html");
}

// Copies the saved login (the settings file only, no caches) from one home
// to another, so that a cold start can begin signed in.
export function copyLogin(from, to) {
  mkdirSync(dirname(join(to, SETTINGS_FILE)), { recursive: true });
  copyFileSync(join(from, SETTINGS_FILE), join(to, SETTINGS_FILE));
}

// The fake game's journal below `home`: one record per line.
function journal(home) {
  try {
    return readFileSync(join(home, GAME_FOLDER, "fake-game.jsonl"), "utf8")
      .split("\n")
      .filter((line) => line.trim() !== "")
      .map((line) => JSON.parse(line));
  } catch {
    return [];
  }
}

// How many commands (by action) the fake games of `home` received so far.
export function gameCommands(home) {
  const out = {};
  for (const entry of journal(home)) {
    if (entry.event !== "command") continue;
    let action = "?";
    try {
      action = JSON.parse(entry.body).action ?? "?";
    } catch {}
    out[action] = (out[action] ?? 0) + 1;
  }
  return out;
}

// The fake games of `home` that are still running (their process ids).
export function runningGames(p, home) {
  const game = realpathSync(p.fakeGame);
  const pids = new Set(journal(home).filter((e) => e.event === "ready").map((e) => e.pid));
  return [...pids].filter((pid) => exeOf(pid) === game);
}

// Ends the fake games of `home` (the player quits the game).
export function endGames(p, home) {
  for (const pid of runningGames(p, home)) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {}
  }
}

// Waits in the page until `test` (a script returning a truth) holds.
export async function waitInPage(win, test, what, timeoutMs = 60000) {
  const ok = await win.run(`const done = arguments[0]; const t = Date.now();
    const look = () => { let ok = false; try { ok = Boolean((() => { ${test} })()); } catch {}
      if (ok) done(true); else if (Date.now() - t > ${timeoutMs}) done(false); else setTimeout(look, 50); };
    look();`);
  if (!ok) throw new Error(`${what} did not happen`);
}
