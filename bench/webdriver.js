// WebDriver over plain HTTP for the benchmarks: a WebKitWebDriver process
// with a fresh home folder, and the requests to it.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function request(base, method, path, body) {
  const answer = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await answer.json();
  if (!answer.ok) throw new Error(JSON.stringify(json.value));
  return json.value;
}

// Runs work(base, driver) with a WebKitWebDriver at `base` whose programs
// get `env` and a temporary home; ends the driver and removes the home after.
export async function withDriver(env, work) {
  const home = mkdtempSync(join(tmpdir(), "vb-bench-"));
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: "ignore",
    env: { ...process.env, ...env, XDG_CONFIG_HOME: join(home, "config"), HOME: home },
  });
  const base = `http://127.0.0.1:${port}`;
  try {
    await driverReady(base);
    return await work(base, driver);
  } finally {
    driver.kill();
    rmSync(home, { recursive: true, force: true });
  }
}

// Waits until the driver at `base` answers its status; false when it did
// not within `tries` looks 50 ms apart.
export async function driverReady(base, tries = 100) {
  for (let i = 0; i < tries; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) return true;
    } catch {}
    await new Promise((r) => setTimeout(r, 50));
  }
  return false;
}

// A new session of the driver at `base` on a window of `binary`: its id.
export async function newSession(base, binary, browserName = "Vellumbrook Launcher") {
  const session = await request(base, "POST", "/session", {
    capabilities: { alwaysMatch: { browserName, "webkitgtk:browserOptions": { binary, args: [] } } },
  });
  return session.sessionId;
}

// A launcher window (`binary`) in a new session of the driver at `base`,
// showing the page: its id, run(script) to run a script in the page, and
// close().
export async function openLauncherSession(base, binary) {
  const id = await newSession(base, binary);
  const close = () => request(base, "DELETE", `/session/${id}`).catch(() => {});
  try {
    await request(base, "POST", `/session/${id}/url`, { url: "app://localhost/index.html" });
  } catch (err) {
    await close();
    throw err;
  }
  const run = (script) => request(base, "POST", `/session/${id}/execute/sync`, { script, args: [] });
  return { id, run, close };
}

export const percentile = (xs, p) => {
  const sorted = [...xs].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
};
