// The window's first frames as a player sees them, read from the screen of
// an Xvfb display of the test's own (its root white): from the moment the
// window stands there until the page's content shows, it is never black,
// but in the page's colours.
//
// Needs Xvfb and VB_LAUNCHER.
import { spawn } from "node:child_process";
import { test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launcher } from "./support/launcher.js";
import { startDisplay } from "./support/screen.js";

test("the window's first frames are in the page's colours, never black", { timeout: 120_000 }, async () => {
  assert.ok(launcher, "VB_LAUNCHER must name the launcher executable");
  const display = await startDisplay();
  const home = mkdtempSync(join(tmpdir(), "vb-e2e-first-frame-"));
  const window = spawn(launcher, [], {
    detached: true,
    stdio: ["ignore", "ignore", "pipe"],
    env: {
      ...process.env,
      DISPLAY: display.display,
      WAYLAND_DISPLAY: "",
      HOME: home,
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_DATA_HOME: join(home, "data"),
      XDG_CACHE_HOME: join(home, "cache"),
      VELLUMBROOK_SERVER_URL: "http://127.0.0.1:9",
    },
  });
  let errors = "";
  window.stderr.on("data", (chunk) => { errors += chunk; });
  let ended = null;
  window.once("exit", (code, signal) => { ended = signal ?? code; });
  try {
    // Every look until the page's content covers half the window; the
    // window covers 61 % of the screen.
    const looks = [];
    for (;;) {
      const look = display.screen.look();
      if (look.window > 0.01) looks.push(look);
      if (look.content > 0.3) break;
      assert.equal(ended, null, `the launcher ended (${ended}) before its page showed: ${errors}`);
      await new Promise((resolve) => setTimeout(resolve, 5));
    }
    const blackest = looks.reduce((worst, look) => (look.black > worst.black ? look : worst));
    assert.ok(blackest.black < 0.02, `a frame with ${(blackest.black * 100).toFixed(1)} % of the screen black`);
    const before = looks.filter((look) => look.content < 0.005);
    assert.ok(before.every((look) => look.page >= look.window - 0.01),
      `before the page painted, the window stood in other colours: ${JSON.stringify(before.at(-1))}`);
  } finally {
    try {
      process.kill(-window.pid, "SIGKILL");
    } catch {
      // already gone
    }
    display.stop();
    rmSync(home, { recursive: true, force: true });
  }
});
