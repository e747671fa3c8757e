// The real window, driven through WebKitWebDriver: the packaged page loads
// under its content-security policy, commands and events pass through the
// bridge with their exact texts, and the page is kept to its origin.
//
// Needs a display (ctest runs it under xvfb-run) and VB_LAUNCHER, the path of
// the launcher executable.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { call, launcher, openLauncher, page, startDriver } from "./support/launcher.js";

describe("launcher window", { timeout: 120_000 }, () => {
  let stopDriver;
  let driver;
  let home;

  before(async () => {
    assert.ok(launcher, "VB_LAUNCHER must name the launcher executable");
    home = mkdtempSync(join(tmpdir(), "vb-e2e-"));
    const started = await startDriver(home);
    stopDriver = started.stop;
    driver = await openLauncher(started.port);
  });

  after(async () => {
    if (driver) await driver.quit().catch(() => {});
    stopDriver?.();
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
        // Events come in the order they were sent: once n 1 is here, n 0 would have been.
        for (let i = 0; i < 200 && !seen.some((e) => e.payload?.n === 1); i++) await new Promise((r) => setTimeout(r, 50));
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
      // The report comes as an event after the refusal; an inline script would have run at once.
      const ran = window.__inlineRan === true;
      (async () => {
        for (let i = 0; i < 200 && !violated; i++) await new Promise((r) => setTimeout(r, 25));
        done({ ran, violated });
      })();`);
    assert.deepEqual(ran, { ran: false, violated: true });

    await driver.executeScript(`window.location.href = "https://example.invalid/";`);
    await driver.sleep(500);
    assert.equal(await driver.getCurrentUrl(), page);
  });
});
