// One launcher per player folders: a second start on the folders of a
// running launcher (a player who starts it twice) ends at once with status
// 0, and the running window comes to the front. A window manager (openbox)
// runs for this suite so that the window can be minimized and restored.
// Behind a first launcher that is frozen, every second start ends within its
// patience; one whose settings socket is gone is met through its data
// folder's; links planted in place of the locks do not let a second one run.
//
// Needs a display (ctest runs it under xvfb-run) and VB_LAUNCHER.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { existsSync, lstatSync, mkdirSync, mkdtempSync, rmSync, symlinkSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call, launcher, openLauncher, startDriver } from "./support/launcher.js";

// Starts the launcher directly (not through the driver) on `home`'s folders;
// resolves with its exit status, or null when it is still running after
// `ms` (then it is ended).
function startAgain(home, ms = 60_000) {
  return new Promise((resolve, reject) => {
    const child = startOn(home, ["ignore", "ignore", "inherit"]);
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

function startOn(home, stdio = "ignore") {
  return spawn(launcher, [], {
    stdio,
    env: { ...process.env, XDG_CONFIG_HOME: join(home, "config"), XDG_DATA_HOME: join(home, "data"), HOME: home },
  });
}

// The player folders the launcher claims below `home`.
const playerFolders = (home) => [join(home, "config", "de.vellumbrook.launcher"), join(home, "data", "Vellumbrook")];

// A first launcher started directly and kept in `started`; resolves once it
// holds both folders (its sockets are there).
async function startFirst(home, started) {
  const child = startOn(home);
  started.push(child);
  const sockets = playerFolders(home).map((folder) => join(folder, "launcher.sock"));
  for (let i = 0; i < 300 && !sockets.every((s) => existsSync(s)); i++) {
    assert.equal(child.exitCode, null, "the first launcher ended");
    await new Promise((r) => setTimeout(r, 100));
  }
  assert.ok(sockets.every((s) => existsSync(s)), "the first launcher did not claim its folders");
  return child;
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

describe("what stands in a second start's way", { timeout: 240_000 }, () => {
  const homes = [];
  const firsts = [];
  const freshHome = () => {
    const home = mkdtempSync(join(tmpdir(), "vb-e2e-one-"));
    homes.push(home);
    return home;
  };

  after(() => {
    for (const first of firsts) {
      first.kill("SIGCONT");
      first.kill("SIGKILL");
    }
    for (const home of homes) rmSync(home, { recursive: true, force: true });
  });

  test("behind a frozen first launcher every second start ends within its patience", async () => {
    const home = freshHome();
    const first = await startFirst(home, firsts);
    first.kill("SIGSTOP");
    // More starts than its queue held: the earlier ones leave their
    // connections in it.
    const statuses = await Promise.all(Array.from({ length: 12 }, () => startAgain(home, 90_000)));
    assert.deepEqual(statuses, Array(12).fill(101), "each gave up with status 101, none hung");

    first.kill("SIGCONT");
    assert.equal(await startAgain(home), 0, "the first, going on, answers the next start");
  });

  test("with the settings folder's socket gone a second start meets the first through the data folder's", async () => {
    const home = freshHome();
    await startFirst(home, firsts);
    rmSync(join(playerFolders(home)[0], "launcher.sock"));
    assert.equal(await startAgain(home), 0, "the second start met the first and ended");
  });

  test("links planted in place of the locks do not let a second launcher run", async () => {
    const home = freshHome();
    for (const folder of playerFolders(home)) {
      mkdirSync(folder, { recursive: true });
      symlinkSync(join(home, "elsewhere"), join(folder, "launcher.lock"));
    }
    await startFirst(home, firsts);
    for (const folder of playerFolders(home)) {
      assert.ok(lstatSync(join(folder, "launcher.lock")).isFile(), `${folder}: the link was replaced by a lock file`);
    }
    assert.equal(await startAgain(home), 0, "the second start met the first and ended");
    assert.equal(existsSync(join(home, "elsewhere")), false, "nothing was created where the link pointed");
  });
});
