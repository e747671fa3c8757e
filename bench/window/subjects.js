// The two windows the benchmarks compare: the launcher (against the fake
// game server, so start-up talks to a real server without the network) and
// the bare WebKitGTK window showing the same built page. Each run gets its
// settings, data and caches below a home folder of its own; a first start
// in a new home is a cold start (empty shader and web caches), a later one
// in the same home a warm start.
import { execFile, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { promisify } from "node:util";
import { startGroup } from "./processes.js";

const run = promisify(execFile);

export function paths(build, source) {
  return {
    launcher: join(build, "src/vellumbrook-launcher"),
    bare: join(build, "bench/startup_bare_window"),
    windowState: join(build, "bench/window_state"),
    fakeServer: join(build, "tests/support/fake-game-server"),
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
export function subjectEnv(kind, { display, home, server, pageDir, extra = {} }) {
  const base = { ...process.env, DISPLAY: display, ...homeEnv(home) };
  delete base.WAYLAND_DISPLAY;
  if (kind === "launcher") {
    return {
      ...base,
      VELLUMBROOK_SERVER_URL: server.url,
      VELLUMBROOK_SERVER_KEY: SERVER_KEY,
      VELLUMBROOK_MANIFEST_URL: `${server.url}/manifest.json`,
      ...extra,
    };
  }
  return { ...base, VB_BARE_PAGE_DIR: pageDir, ...extra };
}

// Starts one window; the result controls its processes and its window.
export function startWindow(kind, p, options) {
  const group = startGroup(kind === "launcher" ? p.launcher : p.bare, [], subjectEnv(kind, { ...options, pageDir: p.pageDir }));
  const windowState = (action) => run(p.windowState, [String(group.pid), action], { env: { ...process.env, DISPLAY: options.display } });
  return {
    ...group,
    hide: () => windowState("hide"),
    show: () => windowState("show"),
    close: () => group.stop(() => windowState("close")),
  };
}
