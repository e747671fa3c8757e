// Moving the window by its title bar, with real X input on a display of the
// test's own under a window manager (openbox): a tap on the title bar (press
// and release at once, as a touchpad sends them) leaves the window where it
// is however the pointer moves afterwards; a press held while the pointer
// moves carries the window along.
//
// Needs Xvfb, openbox, xdotool and VB_LAUNCHER.
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call, launcher, openLauncher, startDriver, waitFor } from "./support/launcher.js";
import { startDisplay } from "./support/screen.js";

describe("moving the window by its title bar", { timeout: 120_000 }, () => {
  let display;
  let home;
  let stopDriver;
  let driver;
  let windowId;
  const xdotool = (...args) => execFileSync("xdotool", args.map(String), {
    env: { ...process.env, DISPLAY: display.display },
    encoding: "utf8",
  });
  const position = () => {
    const shell = Object.fromEntries(xdotool("getwindowgeometry", "--shell", windowId)
      .trim().split("\n").map((line) => line.split("=")));
    return { x: Number(shell.X), y: Number(shell.Y) };
  };
  // A free spot of the title bar (the bar itself carries the drag mark), on the screen.
  const titleBarSpot = async (x) => {
    const spot = await driver.executeScript(`
      const bar = document.querySelector(".titlebar");
      const y = Math.round(bar.getBoundingClientRect().height / 2);
      return { x: ${x}, y, drag: document.elementFromPoint(${x}, y)?.hasAttribute("data-drag-region") };`);
    assert.equal(spot.drag, true, "the middle of the title bar is a drag area");
    const at = position();
    return { x: at.x + spot.x, y: at.y + spot.y };
  };
  // Counts the page's primary-button presses and releases.
  const countButtons = () => driver.executeScript(`
    window.__buttons = { down: 0, up: 0 };
    addEventListener("mousedown", () => window.__buttons.down++, true);
    addEventListener("mouseup", () => window.__buttons.up++, true);`);
  // The page's press has reached the native side once a later call has
  // answered: the bridge's calls are handled in the order they were sent.
  const pressHandled = async (what) => {
    await waitFor(driver, `window.__buttons.${what} >= 1`, `the page saw the ${what}`);
    assert.ok((await call(driver, "plugin:app|version")).ok);
  };

  before(async () => {
    assert.ok(launcher, "VB_LAUNCHER must name the launcher executable");
    display = await startDisplay({ windowManager: true });
    home = mkdtempSync(join(tmpdir(), "vb-e2e-drag-"));
    const started = await startDriver(home, { DISPLAY: display.display, WAYLAND_DISPLAY: "", VELLUMBROOK_SERVER_URL: "http://127.0.0.1:9" });
    stopDriver = started.stop;
    driver = await openLauncher(started.port);
    await waitFor(driver, `document.querySelector(".titlebar")`, "the page");
    windowId = xdotool("search", "--sync", "--name", "^Vellumbrook Launcher$").trim().split("\n")[0];
  });

  after(async () => {
    if (driver) await driver.quit().catch(() => {});
    stopDriver?.();
    display?.stop();
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("a tap on the title bar starts no move: the window stays while the pointer moves on", async () => {
    const before = position();
    const spot = await titleBarSpot(640);
    await countButtons();
    xdotool("mousemove", "--sync", spot.x, spot.y, "click", "1");
    await pressHandled("up");
    xdotool("mousemove", "--sync", spot.x + 60, spot.y + 40);
    xdotool("mousemove", "--sync", spot.x + 160, spot.y + 120);
    // The window manager handles requests in order: once the window is
    // minimized, any move that the pointer's motion started has been made.
    xdotool("windowminimize", "--sync", windowId);
    assert.deepEqual(position(), before);
    xdotool("windowactivate", "--sync", windowId);
  });

  test("a press held while the pointer moves carries the window along", async () => {
    const before = position();
    // Far from the tap's spot: a press near it within the double-click time
    // would be its second click, which asks for a maximize, not a move.
    const spot = await titleBarSpot(760);
    await countButtons();
    xdotool("mousemove", "--sync", spot.x, spot.y, "mousedown", "1");
    await pressHandled("down");
    // Pixel by pixel until the window follows (the move starts past the drag
    // threshold, once the window manager has taken the pointer), then on.
    let step = 0;
    for (; step < 400 && position().x === before.x; step++) {
      xdotool("mousemove", "--sync", spot.x + 4 + step, spot.y + 3 + step);
    }
    assert.ok(step < 400, "the window never followed the held press");
    const started = position();
    xdotool("mousemove", "--sync", spot.x + 104 + step, spot.y + 83 + step);
    xdotool("mouseup", "1");
    await driver.wait(() => {
      const now = position();
      return now.x - started.x >= 100 && now.y - started.y >= 80;
    }, 20_000, "the window follows the drag");
  });
});
