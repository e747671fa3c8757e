// The real window, driven through WebKitWebDriver: the packaged page loads
// under its content-security policy, commands and events pass through the
// bridge with their exact texts, and the page is kept to its origin.
//
// Needs a display (ctest runs it under xvfb-run) and VB_LAUNCHER, the path of
// the launcher executable.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { Builder } from "selenium-webdriver";

const launcher = process.env.VB_LAUNCHER;
const page = "app://localhost/index.html";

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

// Runs `invoke(cmd, args)` in the page: {ok: answer} or {err: text}.
function call(driver, cmd, args) {
  return driver.executeAsyncScript(
    `const [cmd, args, done] = arguments;
     window.__VB_BRIDGE__.invoke(cmd, args).then((ok) => done({ ok }), (err) => done({ err }));`,
    cmd,
    args,
  );
}

describe("launcher window", { timeout: 120_000 }, () => {
  let driverProcess;
  let driver;
  let home;

  before(async () => {
    assert.ok(launcher, "VB_LAUNCHER must name the launcher executable");
    home = mkdtempSync(join(tmpdir(), "vb-e2e-"));
    const port = await freePort();
    // Its own process group, so that the launcher it starts goes with it.
    driverProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
      detached: true,
      stdio: ["ignore", "ignore", "inherit"],
      env: {
        ...process.env,
        VELLUMBROOK_AUTOMATION: "1",
        XDG_CONFIG_HOME: join(home, "config"),
        XDG_DATA_HOME: join(home, "data"),
        HOME: home,
      },
    });
    await waitForDriver(port);
    driver = await new Builder()
      .usingServer(`http://127.0.0.1:${port}`)
      .withCapabilities({ browserName: "Vellumbrook Launcher", "webkitgtk:browserOptions": { binary: launcher, args: [] } })
      .build();
    await driver.get(page);
  });

  after(async () => {
    if (driver) await driver.quit().catch(() => {});
    if (driverProcess) {
      try {
        process.kill(-driverProcess.pid, "SIGKILL");
      } catch {
        // already gone
      }
    }
    if (home) rmSync(home, { recursive: true, force: true });
  });

  test("the packaged page is served with the bridge in place", async () => {
    assert.equal(await driver.getCurrentUrl(), page);
    assert.equal(await driver.executeScript("return typeof window.__VB_BRIDGE__"), "object");
    assert.equal(await driver.executeScript("return Object.isFrozen(window.__VB_BRIDGE__)"), true);
    assert.equal(await driver.executeScript("return document.title"), "Vellumbrook");
  });

  test("commands answer through the bridge with their exact texts", async () => {
    const cases = [
      { cmd: "get_changelog", args: {}, want: { ok: "" } },
      { cmd: "read_doc_image", args: { rel: "../secret.png" }, want: { err: "Nur Bilder aus docs/img sind erlaubt." } },
      {
        cmd: "login_email",
        args: { email: null },
        want: { err: "invalid args `email` for command `login_email`: invalid type: null, expected a string" },
      },
      { cmd: "Get_changelog", args: {}, want: { err: "Command Get_changelog not found" } },
      { cmd: "plugin:app|version", args: {}, want: { ok: "0.1.0" } },
      { cmd: "plugin:window|inner_size", args: { label: "main" }, want: { ok: { width: 1280, height: 760 } } },
      { cmd: "plugin:window|is_resizable", args: { label: "main" }, want: { ok: false } },
    ];
    for (const { cmd, args, want } of cases) {
      assert.deepEqual(await call(driver, cmd, args), want, cmd);
    }
    const refused = await call(driver, "plugin:window|set_size", { label: "main" });
    assert.match(refused.err, /^plugin:window\|set_size not allowed/);
    const maximize = await call(driver, "plugin:window|toggle_maximize", { label: "main" });
    assert.match(maximize.err, /not allowed/);
  });

  test("settings and links answer from the window", async () => {
    const presets = await call(driver, "get_server_presets", {});
    assert.ok(presets.ok, JSON.stringify(presets));
    assert.deepEqual(await call(driver, "get_settings", {}), {
      ok: {
        server_url: presets.ok.live_url,
        server_key: presets.ok.live_key,
        game_exe_path: "",
        godot_exe_path: "",
        manifest_url: presets.ok.live_manifest_url,
      },
    });
    // Refused before any browser is started: not below an allowed base, a blank inside.
    for (const url of ["https://example.invalid/", `${presets.ok.live_url}/a b`]) {
      assert.deepEqual(await call(driver, "open_external", { url }), { err: "Dieser Link ist nicht erlaubt." }, url);
    }
  });

  test("events reach a listener only after it subscribed", async () => {
    const received = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__VB_BRIDGE__;
      const seen = [];
      const id = bridge.addListener("test://ping", (e) => seen.push(e));
      (async () => {
        await bridge.invoke("plugin:event|emit", { event: "test://ping", payload: { n: 0 } });
        await bridge.invoke("plugin:event|listen", { event: "test://ping", handler: id });
        await bridge.invoke("plugin:event|emit", { event: "test://ping", payload: { n: 1, text: "ä\\u2028" } });
        await new Promise((r) => setTimeout(r, 300));
        done(seen.map((e) => ({ event: e.event, payload: e.payload })));
      })().catch((e) => done(String(e)));`);
    assert.deepEqual(received, [{ event: "test://ping", payload: { n: 1, text: "ä\u2028" } }]);
  });

  test("the policy blocks inline scripts; navigation away is refused", async () => {
    const ran = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      let violated = false;
      document.addEventListener("securitypolicyviolation", () => { violated = true; });
      const script = document.createElement("script");
      script.textContent = "window.__inlineRan = true;";
      document.body.append(script);
      setTimeout(() => done({ ran: window.__inlineRan === true, violated }), 200);`);
    assert.deepEqual(ran, { ran: false, violated: true });

    await driver.executeScript(`window.location.href = "https://example.invalid/";`);
    await driver.sleep(500);
    assert.equal(await driver.getCurrentUrl(), page);
  });
});
