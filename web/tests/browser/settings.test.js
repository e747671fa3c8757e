// The settings page: the form against a recording stand-in for the launcher's
// bridge (so the test sees exactly what is sent), and the display
// preferences across a reload.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { booted, inPlace, screenshotPath, startBrowser } from "../support/browser.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });


// A bridge that answers the few commands the settings page needs and records
// every call in window.__calls; save_settings fails when told to.
function fakeBridge() {
  const settings = {
    server_url: "https://play.example", server_key: "live-key",
    game_exe_path: "/spiele/vellumbrook", godot_exe_path: "", manifest_url: "https://www.example/updates/manifest.json",
  };
  const status = {
    ready: true, local_version: "0.4.1", remote_version: "0.4.1", update_available: false,
    resolved_exe: "/spiele/vellumbrook/Vellumbrook", resolved_project_dir: "", mode: "release",
  };
  window.__calls = [];
  window.__failSave = false;
  const answers = {
    get_settings: () => settings,
    save_settings: () => {
      if (window.__failSave) throw "invalid args `settings` for command `save_settings`: missing field `server_url`";
      return settings;
    },
    get_game_status: () => status,
    restore_session: () => ({ logged_in: false, role: "player" }),
    game_running: () => false,
    get_changelog: () => "",
  };
  window.__VB_BRIDGE__ = {
    invoke: async (cmd, args) => {
      window.__calls.push({ cmd, args });
      if (cmd.startsWith("plugin:")) return null;
      const answer = answers[cmd];
      if (!answer) throw `${cmd} ist noch nicht verfügbar`;
      return answer(args);
    },
    addListener: () => 1,
    removeListener: () => {},
  };
}

const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x.cmd === c), cmd);

// Where „Zurücksetzen“ and „Speichern“ stand once the sheet has unrolled:
// the status line above them must not push them away from the pointer.
async function buttonPlaces(page) {
  await inPlace(page, "#cancel-settings-btn");
  return page.evaluate(() => ["#cancel-settings-btn", "#settings-form button[type=submit]"]
    .map((s) => document.querySelector(s).getBoundingClientRect().top));
}

describe("settings form", () => {
  test("loads the native values and saves all five members as typed", async () => {
    const { page, problems, close } = await browser.open("?page=settings", { init: fakeBridge });
    await booted(page);
    await page.waitForFunction(() => document.getElementById("cfg-game-exe").value !== "");
    assert.equal(await page.inputValue("#cfg-game-exe"), "/spiele/vellumbrook");
    assert.equal(await page.inputValue("#cfg-manifest-url"), "https://www.example/updates/manifest.json");

    await page.fill("#cfg-game-exe", "  /anderswo/Vellumbrook  ");
    await page.fill("#cfg-godot-exe", "/opt/godot");
    const places = await buttonPlaces(page);
    await page.click("#settings-form button[type=submit]");
    await page.waitForFunction(() => document.getElementById("settings-status").textContent === "Gespeichert.");
    assert.deepEqual(await buttonPlaces(page), places, "the buttons moved");
    const [save] = await calls(page, "save_settings");
    assert.deepEqual(save.args, {
      settings: {
        server_url: "https://play.example", server_key: "live-key",
        game_exe_path: "  /anderswo/Vellumbrook  ", godot_exe_path: "/opt/godot",
        manifest_url: "https://www.example/updates/manifest.json",
      },
    });
    // The game status is read again after the save.
    assert.equal((await calls(page, "get_game_status")).length, 2);
    assert.equal(await page.textContent("#toast"), "Einstellungen gespeichert.");
    await page.screenshot({ path: screenshotPath("settings-saved") });

    await page.click("#cancel-settings-btn");
    await page.waitForFunction(() => document.getElementById("settings-status").textContent === "");
    assert.equal(await page.inputValue("#cfg-game-exe"), "/spiele/vellumbrook");
    assert.equal(await page.inputValue("#cfg-godot-exe"), "");
    assert.deepEqual(problems, []);
    await close();
  });

  test("a refused save shows its text in error form and no toast", async () => {
    const { page, close } = await browser.open("?page=settings", { init: fakeBridge });
    await booted(page);
    await page.waitForFunction(() => document.getElementById("cfg-game-exe").value !== "");
    await page.evaluate(() => { window.__failSave = true; });
    const places = await buttonPlaces(page);
    await page.press("#cfg-game-exe", "Enter");
    await page.waitForFunction(() => document.getElementById("settings-status").classList.contains("is-error"));
    assert.deepEqual(await buttonPlaces(page), places, "the buttons moved");
    assert.match(await page.textContent("#settings-status"), /^invalid args `settings`/);
    assert.equal((await calls(page, "get_game_status")).length, 1);
    assert.equal(await page.evaluate(() => document.getElementById("toast").classList.contains("is-shown")), false);
    await close();
  });
});

describe("display preferences", () => {
  test("switches apply at once, are stored, and hold after a reload", async () => {
    // Stored preferences are cleared on the first load only, not on the reload.
    const clearOnce = () => {
      if (sessionStorage.getItem("cleared")) return;
      localStorage.clear();
      sessionStorage.setItem("cleared", "1");
    };
    const { page, problems, close } = await browser.open("?page=settings", { init: clearOnce });
    await booted(page);
    await page.waitForFunction(() => document.getElementById("opt-slides").checked);
    assert.equal(await page.isChecked("#opt-motion"), false);

    await page.click("label.toggle:has(#opt-motion)");
    await page.click("label.toggle:has(#opt-slides)");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("reduce-motion")), true);
    assert.deepEqual(await page.evaluate(() => JSON.parse(localStorage.getItem("launcher.prefs"))),
      { reduceMotion: true, autoSlides: false });
    await page.screenshot({ path: screenshotPath("settings-page") });

    await page.reload();
    await booted(page);
    await page.waitForFunction(() => document.getElementById("opt-motion").checked);
    assert.equal(await page.isChecked("#opt-slides"), false);
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("reduce-motion")), true);
    assert.deepEqual(problems, []);
    await close();
  });
});
