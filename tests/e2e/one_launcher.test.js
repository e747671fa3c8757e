// One launcher per player folders: a second start on the folders of a
// running launcher (a player who starts it twice) ends at once with status
// 0, and the running window comes to the front. A window manager (openbox)
// runs for this suite so that the window can be minimized and restored.
//
// Needs a display (ctest runs it under xvfb-run) and VB_LAUNCHER.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call, launcher, openLauncher, startDriver } from "./support/launcher.js";

// Starts the launcher directly (not through the driver) on `home`'s folders;
// resolves with its exit status, or null when it is still running after
// `ms` (then it is ended).
function startAgain(home, ms = 60_000) {
  return new Promise((resolve, reject) => {
    const child = spawn(launcher, [], {
      stdio: ["ignore", "ignore", "inherit"],
      env: { ...process.env, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data"), HOME: home },
    });
    const timer = setTimeout(() => {
      child.kill("SIGKILL");
      resolve(null);
    }, ms);
    child.once("error", reject);
    child.once("exit", (code) => {
      clearTimeout(timer);
      resolve(code);
    });
  });
}

const flag = async (driver, name) => (await call(driver, `plugin:window|${name}`, { label: "main" })).ok;

describe("one launcher per player folders", { timeout: 180_000 }, () => {
  let home;
  let stopDriver;
  let driver;
  let windowManager;

  before(async () => {
    assert.ok(launcher, "VB_LAUNCHER must name the launcher executable");
    home = mkdtempSync(join(tmpdir(), "vb-e2e-one-"));
    const started = await startDriver(home);
    stopDriver = started.stop;
    driver = await openLauncher(started.port);
    windowManager = spawn("openbox", ["--sm-disable"], { stdio: "ignore" });
    windowManager.on("error", () => {});
  });

  after(async () => {
    if (driver) await driver.quit().catch(() => {});
    stopDriver?.();
    windowManager?.kill();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("a second start ends and the first window comes to the front", async () => {
    // Minimized by the window manager, once it manages the window.
    await driver.wait(async () => {
      await call(driver, "plugin:window|minimize", { label: "main" });
      return flag(driver, "is_minimized");
    }, 30_000, "the window did not minimize");

    assert.equal(await startAgain(home), 0, "the second launcher ends at once with status 0");

    await driver.wait(async () => !(await flag(driver, "is_minimized")) && (await flag(driver, "is_visible")),
      30_000, "the first window did not come back");
    assert.equal(await driver.executeScript("return typeof window.__VB_BRIDGE__"), "object", "the first still runs");
  });
});
