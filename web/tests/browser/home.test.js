// The home page in browser mode: the play dock in each state the mock flags
// give, a launch with its parade, an update run with its progress strip,
// the landscapes and the board's way into the patch notes.
import { readFileSync } from "node:fs";
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { fileURLToPath } from "node:url";
import { booted, screenshotPath, startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

// Start-up has drawn the game status and the session once the dock's status
// line and the account chip have left their first texts.
const settled = (page) => page.waitForFunction(() =>
  document.getElementById("game-label").textContent !== "Spiel wird gesucht…"
  && document.querySelector("#server-pill .status-text").textContent !== "Verbinde…"
  && document.getElementById("ribbon-title").textContent !== "Patchnotes werden geladen…");

// A control's gate from its [disabled, aria-disabled]: disabled (nothing to
// do), busy (its operation holds it, the focus stays on it) or enabled.
const gate = ([disabled, busy]) => (disabled ? "disabled" : busy === "true" ? "busy" : "enabled");

const dock = async (page) => {
  const seen = await page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    return {
      dot: $("game-dot").className,
      label: $("game-label").textContent,
      play: [$("play-btn").disabled, $("play-btn").getAttribute("aria-disabled")],
      word: $("play-word").dataset.pxText,
      sub: $("play-sub").textContent,
      update: $("update-btn").hidden ? null : $("update-btn").textContent,
      mark: $("play-btn").classList.contains("is-update"),
      running: $("app").classList.contains("is-running"),
    };
  });
  return { ...seen, play: gate(seen.play) };
};

describe("play dock states", () => {
  const ready = "Dev-Modus bereit (Godot 4.7)";
  for (const [query, shot, want] of [
    ["", "home-signed-out", {
      dot: "status-dot is-ok", label: `${ready}, Dev-Build`, play: "disabled", word: "Spielen",
      sub: "Anmeldung auf Konto-Tab nötig", update: null, mark: false, running: false,
    }],
    ["?login", "home-ready", {
      dot: "status-dot is-ok", label: `${ready}, Dev-Build`, play: "enabled", word: "Spielen",
      sub: "Als Lampenhüter spielen", update: null, mark: false, running: false,
    }],
    ["?login&update", "home-update", {
      dot: "status-dot is-ok", label: `${ready}, Update 0.2.0 verfügbar`, play: "enabled", word: "Spielen",
      sub: "Als Lampenhüter spielen", update: "Update v0.2.0 installieren", mark: true, running: false,
    }],
    // The mock offers no version here, as when the update manifest cannot be read.
    ["?login&missing", "home-missing", {
      dot: "status-dot is-warn", label: "Update-Server nicht verfügbar, neuer Versuch läuft…", play: "disabled",
      word: "Spielen", sub: "Warte auf den Update-Server", update: null, mark: false, running: false,
    }],
    ["?login&missing&update", "home-download", {
      dot: "status-dot is-warn", label: "Noch nicht installiert, v0.2.0 steht bereit", play: "disabled",
      word: "Spielen", sub: "Erst Spiel herunterladen", update: "Spiel v0.2.0 herunterladen", mark: false, running: false,
    }],
    ["?login&running", "home-running", {
      dot: "status-dot is-ok", label: `${ready}, Dev-Build`, play: "busy", word: "Spiel läuft",
      sub: "Beende das Spiel, um neu zu starten", update: null, mark: false, running: true,
    }],
  ]) {
    test(`${query || "no flags"}: ${want.label} / ${want.sub}`, async () => {
      const { page, problems, close } = await browser.open(query);
      await booted(page);
      await settled(page);
      if (want.running) await page.waitForSelector("#app.is-running");
      assert.deepEqual(await dock(page), want);
      await page.waitForTimeout(1200); // the entrance transitions end
      await page.screenshot({ path: screenshotPath(shot) });
      assert.deepEqual(problems, []);
      await close();
    });
  }
});

test("a missing game with nothing offered is asked about again until the download is offered", async () => {
  const missing = (changes) => ({
    mode: "missing", ready: false, resolved_exe: "", resolved_project_dir: "", local_version: "", remote_version: "",
    update_available: false, remote_changelog: "", remote_download_url: "", remote_sha256: "", remote_size_bytes: 0,
    status_label: "Vellumbrook.exe oder Godot-Pfad in Einstellungen setzen", ...changes,
  });
  const { page, problems, close } = await browser.open("", {
    init: fakeBridge({ ...bootAnswers, get_game_status: missing(), restore_session: sessionView(),
      list_friends: [], fetch_notifications: [] }),
  });
  await booted(page);
  await page.waitForFunction(() => document.getElementById("play-sub").textContent.startsWith("Warte"));
  const base = { play: "disabled", word: "Spielen", update: null, mark: false, running: false };
  // The manifest could not be read: nothing in the settings would help.
  assert.deepEqual(await dock(page), { ...base, dot: "status-dot is-warn",
    label: "Update-Server nicht verfügbar, neuer Versuch läuft…", sub: "Warte auf den Update-Server" });

  // A manifest without a download: the path is what is left to check.
  await page.evaluate((status) => { window.__answers.get_game_status = status; },
    missing({ remote_version: "1.0.0", status_label: "Vellumbrook.exe oder Godot-Pfad in Einstellungen setzen" }));
  await page.waitForFunction(() => document.getElementById("play-sub").textContent === "Spielpfad prüfen");
  assert.deepEqual(await dock(page), { ...base, dot: "status-dot is-err",
    label: "Spiel nicht gefunden. Pfad in den Optionen setzen.", sub: "Spielpfad prüfen" });

  // The server answers again: the status is read at once (not after the
  // next pause), and the download shows.
  const asked = await page.evaluate(async (status) => {
    const reads = () => window.__calls.filter((c) => c.cmd === "get_game_status").length;
    window.__answers.get_game_status = status;
    const before = reads();
    window.__emit("coop://ws-status", { connected: true });
    await new Promise((r) => setTimeout(r, 0));
    return reads() - before;
  }, missing({ remote_version: "1.0.0", update_available: true, remote_download_url: "http://127.0.0.1/v1.zip",
    status_label: "Spiel v1.0.0 bereit zum Download" }));
  assert.equal(asked, 1);
  await page.waitForFunction(() => !document.getElementById("update-btn").hidden);
  assert.deepEqual(await dock(page), { ...base, dot: "status-dot is-warn",
    label: "Noch nicht installiert, v1.0.0 steht bereit", sub: "Erst Spiel herunterladen",
    update: "Spiel v1.0.0 herunterladen" });
  assert.deepEqual(problems, []);
  await close();
});

test("a launch: the parade while it runs, the answer after 1.4 s, the running state after the reset", async () => {
  const { page, close } = await browser.open("?login&update");
  await booted(page);
  await settled(page);
  // The moments are taken inside the page, when they happen, so a slow test
  // runner can't make the launch look shorter than it was.
  await page.evaluate(() => {
    const app = document.getElementById("app");
    const feedback = document.getElementById("launch-feedback");
    window.__launch = { clicked: performance.now() };
    new MutationObserver(() => {
      if (window.__launch.shown === undefined && feedback.textContent === "Dev-Start via Godot") {
        window.__launch.shown = performance.now();
      }
      if (window.__launch.freed === undefined && window.__launch.shown !== undefined && !app.classList.contains("is-launching")) {
        window.__launch.freed = performance.now();
      }
    }).observe(app, { attributes: true, childList: true, subtree: true, characterData: true });
  });
  await page.click("#play-btn");
  const during = await page.evaluate(() => ({
    app: document.getElementById("app").classList.contains("is-launching"),
    button: document.getElementById("play-btn").className,
    gate: [document.getElementById("play-btn").disabled, document.getElementById("play-btn").getAttribute("aria-disabled")],
    word: document.getElementById("play-word").dataset.pxText,
  }));
  assert.deepEqual({ ...during, gate: gate(during.gate) }, { app: true, button: "stone is-update is-launching", gate: "busy", word: "Startet" });

  // The update button does nothing while the launch runs.
  await page.click("#update-btn");
  assert.equal(await page.textContent("#update-btn"), "Update v0.2.0 installieren");

  const parade = () => {
    const canvas = document.getElementById("parade");
    const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0;
    for (let i = 3; i < data.length; i += 4) if (data[i]) lit++;
    return { size: [canvas.width, canvas.height], lit };
  };
  // The parade marches in while the launch runs; however busy the machine, it gets there.
  await page.waitForFunction(`(${parade})().lit > 500`, null, { timeout: 10_000 }).catch(() => {});
  const painted = await page.evaluate(parade);
  assert.deepEqual(painted.size, [560, 64]);
  assert.ok(painted.lit > 500, `parade pixels: ${painted.lit}`);
  await page.screenshot({ path: screenshotPath("home-parade") });

  await page.waitForFunction(() => window.__launch.freed !== undefined, null, { timeout: 15000 });
  const { clicked, shown, freed } = await page.evaluate(() => window.__launch);
  assert.ok(shown - clicked >= 2000, `answer shown after ${shown - clicked} ms`); // the mock's 720 ms, then 1400 ms
  assert.ok(freed - shown >= 2300, `launch ended ${freed - shown} ms after the answer`); // 2400 ms after it
  const emptied = await page.evaluate(() => {
    const canvas = document.getElementById("parade");
    return canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data.every((v) => v === 0);
  });
  assert.equal(emptied, true);
  await page.waitForSelector("#app.is-running");
  const after = await dock(page);
  assert.deepEqual([after.word, after.sub, after.play], ["Spiel läuft", "Beende das Spiel, um neu zu starten", "busy"]);
  assert.equal(await page.textContent("#launch-feedback"), "");
  await close();
});

// The play button by the keyboard through a failed launch, a launch that
// starts the game, and the game's end: the focus and its ring never leave
// the button, a second Enter while it is busy starts nothing, and Enter
// plays again once the button can.
test("the focus stays on the play button through a failed and a successful launch", async () => {
  const away = "RPC launch fehlgeschlagen: Der Server ist nicht erreichbar (Couldn't connect to server)";
  const { page, problems, close } = await browser.open("", {
    init: fakeBridge({
      ...bootAnswers, restore_session: sessionView(), refresh_profile: sessionView(),
      list_friends: [], fetch_notifications: [], launch_game: { err: away },
    }),
  });
  await booted(page);
  await page.waitForSelector("#play-btn:not([disabled])");
  await page.focus("#play-btn");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  // Every change the page makes is a moment the focus must still be there.
  await page.evaluate(() => {
    const button = document.getElementById("play-btn");
    window.__lost = [];
    new MutationObserver(() => {
      if (document.activeElement !== button || !button.matches(":focus-visible")) {
        window.__lost.push(`${document.activeElement?.id || document.activeElement?.tagName} `
          + `during ${document.getElementById("play-word").dataset.pxText}`);
      }
    }).observe(document.getElementById("app"), { attributes: true, childList: true, subtree: true, characterData: true });
  });
  const launches = () => page.evaluate(() => window.__calls.filter((c) => c.cmd === "launch_game").length);
  const usable = () => page.waitForFunction(() => {
    const button = document.getElementById("play-btn");
    return !button.disabled && !button.hasAttribute("aria-disabled");
  }, null, { timeout: 15_000 });

  await page.keyboard.press("Enter");
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => document.getElementById("launch-feedback").textContent.includes("Bitte versuche es gleich"),
    null, { timeout: 10_000 });
  await page.keyboard.press("Enter");
  assert.equal(await launches(), 1);
  await usable();

  // Enter works again; this time the game starts, runs and ends.
  await page.evaluate(() => {
    window.__answers.launch_game = "Spiel gestartet";
    window.__answers.game_running = true;
  });
  await page.keyboard.press("Enter");
  assert.equal(await launches(), 2);
  await page.waitForSelector("#app.is-running", { timeout: 15_000 });
  await page.keyboard.press("Enter");
  assert.equal(await launches(), 2);
  await page.evaluate(() => { window.__answers.game_running = false; });
  await usable();
  await page.keyboard.press("Enter");
  assert.equal(await launches(), 3);

  assert.deepEqual(await page.evaluate(() => window.__lost), []);
  assert.deepEqual(problems, []);
  await close();
});

test("an update run: busy label, 4 % bar, closed gate; then 100 %, the messages, and the strip gone 2.2 s later", async () => {
  const { page, close } = await browser.open("?login&update");
  await booted(page);
  await settled(page);
  await page.click("#update-btn");
  const busy = await page.evaluate(() => {
    const read = (el) => [el.disabled, el.getAttribute("aria-disabled")];
    return {
      label: document.getElementById("update-btn").textContent,
      gate: read(document.getElementById("update-btn")),
      strip: !document.getElementById("update-progress-wrap").hidden,
      bar: document.getElementById("update-progress-bar").style.width,
      play: read(document.getElementById("play-btn")),
    };
  });
  assert.deepEqual({ ...busy, gate: gate(busy.gate), play: gate(busy.play) }, { label: "Update läuft…", gate: "busy", strip: true, bar: "4%", play: "busy" });
  // The play button does nothing while the update runs (the mock takes 840 ms).
  const launched = await page.evaluate(() => {
    document.getElementById("play-btn").click();
    return document.getElementById("app").classList.contains("is-launching");
  });
  assert.equal(launched, false);
  await page.waitForTimeout(450);
  await page.screenshot({ path: screenshotPath("home-update-running") });

  // Read in the page the moment the message shows: the strip goes 2.2 s
  // later, which a busy machine may pass between two round trips.
  const done = await page.waitForFunction(() => {
    if (document.getElementById("launch-feedback").textContent !== "Vellumbrook vdev installiert!") return false;
    return {
      bar: document.getElementById("update-progress-bar").style.width,
      toast: document.getElementById("toast").textContent,
      strip: !document.getElementById("update-progress-wrap").hidden,
      label: document.getElementById("update-btn").textContent,
    };
  });
  assert.deepEqual(await done.jsonValue(),
    { bar: "100%", toast: "Vellumbrook vdev bereit!", strip: true, label: "Update v0.2.0 installieren" });
  await page.screenshot({ path: screenshotPath("home-update-done") });
  await page.waitForSelector("#update-progress-wrap", { state: "hidden", timeout: 10000 });
  await close();
});

test("landscapes: arrow keys and the scene chip step through the five, with their captions", async () => {
  const { page, close } = await browser.open();
  await booted(page);
  const shown = () => page.evaluate(() => ({
    active: [...document.querySelectorAll("#slides .slide")].findIndex((s) => s.classList.contains("is-active")),
    caption: document.getElementById("scene-name").textContent,
  }));
  assert.deepEqual(await shown(), { active: 0, caption: "Tannen am Fluss" });
  await page.keyboard.press("ArrowLeft");
  assert.deepEqual(await shown(), { active: 4, caption: "Leuchtende Strömung" });
  await page.keyboard.press("ArrowRight");
  await page.click("#scene-chip");
  assert.deepEqual(await shown(), { active: 1, caption: "Schleierweiden am See" });
  // Not on other pages (read just before the key: on a slow machine the
  // landscapes' own 11 s step may have come meanwhile).
  await page.click('.rail-btn[data-nav="news"]');
  const before = (await shown()).active;
  await page.keyboard.press("ArrowRight");
  assert.equal((await shown()).active, before);
  await close();
});

test("the board: newest notes on the ribbon and in the rows, links in their tab, each row opens its version", async () => {
  const { page, close } = await browser.open();
  await booted(page);
  await settled(page);
  assert.equal(await page.textContent("#ribbon-title"), "Der Hallgrat erwacht");
  assert.equal(await page.getAttribute("#ribbon-version", "data-px-text"), "V0.9.4");
  assert.equal(await page.textContent("#rail-version"), "V0.9.4");
  const rows = await page.$$eval("#news-list .news-row", (els) => els.map((e) => [...e.children].map((c) => c.textContent)));
  assert.equal(rows.length, 4);
  assert.deepEqual(rows[1], ["V0.9.3", "Begleiter und Glühwürmchen", "30.10"]);

  await page.click('[data-news-tab="links"]');
  assert.deepEqual([await page.isVisible("#news-list"), await page.isVisible("#links-list")], [false, true]);
  await page.click('[data-news-tab="updates"]');

  await page.click("#news-list .news-row:nth-child(2)");
  assert.equal(await page.evaluate(() => document.getElementById("app").dataset.page), "news");
  assert.equal(await page.textContent("#notes-title"), "Begleiter und Glühwürmchen");
  await page.click('.rail-btn[data-nav="home"]');
  await page.click("#version-ribbon");
  assert.equal(await page.textContent("#notes-title"), "Der Hallgrat erwacht");
  await close();
});

// The banner moves on every 6.5 s, on the test's clock here; the pointer is
// away from it throughout.
test("the banner holds still while one of its items or dots has the keyboard's focus, and moves on once it leaves", async () => {
  const { page, close } = await browser.open("?login", { clock: true });
  await booted(page);
  await page.mouse.move(1279, 400);
  // The banner fills once the patch notes are read, which may come after the boot.
  await page.waitForSelector(".banner-item.is-active", { state: "attached" });
  const shown = () => page.evaluate(() => [...document.querySelectorAll(".banner-item")].findIndex((i) => i.classList.contains("is-active")));
  assert.equal(await shown(), 0);
  await page.focus(".banner-item.is-active");
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  for (const holder of [".banner-item.is-active", ".banner-dot.is-active"]) {
    assert.equal(await page.evaluate((s) => document.activeElement.matches(`${s}:focus-visible`), holder), true, holder);
    await page.clock.fastForward(7000);
    assert.equal(await shown(), 0, `moved on while ${holder} had the focus`);
    await page.keyboard.press("Tab");
  }
  await page.focus("#play-options");
  await page.clock.fastForward(7000);
  assert.equal(await shown(), 1);
  await close();
});

// The landscapes behind the other pages are dimmed copies of the pictures
// instead of a CSS filter over the window: the copy must look as the filter
// would, so the browser's own filter is the reference.
test("a dimmed landscape copy matches the filter saturate(.55) brightness(.7)", async () => {
  const source = readFileSync(fileURLToPath(new URL("../../src/pages/dimmed_slides.js", import.meta.url)), "utf8");
  const { page } = await browser.open();
  await page.goto("about:blank"); // the page's policy allows no module from a data address
  const worst = await page.evaluate(async (url) => {
    const { dimMatrix, dimPixels } = await import(url);
    const colours = [];
    for (const r of [0, 37, 128, 200, 255]) for (const g of [0, 90, 255]) for (const b of [0, 61, 170, 255]) colours.push([r, g, b]);
    const swatches = document.createElement("canvas");
    swatches.width = colours.length;
    swatches.height = 1;
    const image = new ImageData(Uint8ClampedArray.from(colours.flatMap((c) => [...c, 255])), colours.length, 1);
    swatches.getContext("2d").putImageData(image, 0, 0);
    const filtered = document.createElement("canvas");
    filtered.width = colours.length;
    filtered.height = 1;
    const ctx = filtered.getContext("2d");
    ctx.filter = "saturate(.55) brightness(.7)";
    ctx.drawImage(swatches, 0, 0);
    const want = ctx.getImageData(0, 0, colours.length, 1).data;
    dimPixels(image.data, dimMatrix(0.55, 0.7));
    let worst = 0;
    for (let i = 0; i < want.length; i++) worst = Math.max(worst, Math.abs(want[i] - image.data[i]));
    return worst;
  }, `data:text/javascript;base64,${Buffer.from(source).toString("base64")}`);
  assert.ok(worst <= 1, `largest difference from the filter: ${worst}`);
});

// The play group stands still while the lines around it come and go: read in
// each state of the dock, its place in the page's layout (transforms of the
// entrance left out) is the same.
test("the play button keeps its place in every state of the dock", async () => {
  const place = (page) => page.evaluate(() => {
    let [x, y] = [0, 0];
    for (let el = document.getElementById("play-btn"); el; el = el.offsetParent) [x, y] = [x + el.offsetLeft, y + el.offsetTop];
    return `${x},${y}`;
  });
  const seen = {};
  for (const query of ["", "?login", "?login&update", "?login&missing&update", "?login&running"]) {
    const { page, close } = await browser.open(query);
    await booted(page);
    await settled(page);
    if (query.includes("running")) await page.waitForSelector("#app.is-running");
    seen[query || "signed out"] = await place(page);
    if (query === "?login&update") {
      // An update run: the busy button and the progress track, then the
      // feedback line beside them until the track goes.
      await page.click("#update-btn");
      seen["updating"] = await place(page);
      await page.waitForFunction(() => document.getElementById("launch-feedback").textContent.endsWith("installiert!"));
      seen["installed"] = await place(page);
      // A launch's answer in the feedback line.
      await page.waitForSelector("#update-progress-wrap", { state: "hidden", timeout: 10000 });
      await page.click("#play-btn");
      await page.waitForFunction(() => document.getElementById("launch-feedback").textContent === "Dev-Start via Godot");
      seen["launched"] = await place(page);
      await page.screenshot({ path: screenshotPath("home-dock-feedback") });
    }
    await close();
  }
  const places = new Set(Object.values(seen));
  assert.equal(places.size, 1, JSON.stringify(seen));
});

// A press while the server does not answer: the launcher's answer goes into
// the small print under a German sentence, and the line goes once the server
// answers again (the live connection back, or a session check that gets its
// answer); a line of any other failure stays. The play button keeps its
// place throughout.
describe("the play line of a press while the server is away", () => {
  const away = "RPC get_my_profile fehlgeschlagen: Der Server ist nicht erreichbar (Failed to connect to 127.0.0.1 "
    + "port 46685 after 0 ms: Couldn't connect to server)";
  const line = (page) => page.evaluate(() => {
    const el = document.getElementById("launch-feedback");
    const detail = el.querySelector(".status-detail");
    return {
      text: [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join(""),
      detail: detail ? detail.textContent : "",
      error: el.classList.contains("is-error"),
    };
  });
  // Its place in the page's layout (transforms of the entrance and the press left out).
  const place = (page) => page.evaluate(() => {
    let y = 0;
    for (let el = document.getElementById("play-btn"); el; el = el.offsetParent) y += el.offsetTop;
    return y;
  });

  for (const { name, failure, back, want, after } of [
    {
      name: "the live connection back clears it",
      failure: away,
      back: () => window.__emit("coop://ws-status", { connected: true }),
      want: { text: "Der Spielserver ist gerade nicht erreichbar. Bitte versuche es gleich noch einmal.", detail: away, error: true },
      after: "",
    },
    {
      name: "a session check answered clears it",
      failure: away,
      back: () => window.__emit("coop://ws-status", { connected: false }),
      want: { text: "Der Spielserver ist gerade nicht erreichbar. Bitte versuche es gleich noch einmal.", detail: away, error: true },
      after: "",
    },
    {
      name: "a failure of the game's own stays",
      failure: "Spiel konnte nicht gestartet werden: Permission denied",
      back: () => window.__emit("coop://ws-status", { connected: true }),
      want: { text: "Spiel konnte nicht gestartet werden: Permission denied", detail: "", error: true },
      after: "Spiel konnte nicht gestartet werden: Permission denied",
    },
  ]) {
    test(name, async () => {
      const { page, close } = await browser.open("", {
        init: fakeBridge({
          ...bootAnswers, restore_session: sessionView(), refresh_profile: sessionView(),
          list_friends: [], fetch_notifications: [], launch_game: { err: failure },
        }),
      });
      await booted(page);
      await page.waitForSelector("#play-btn:not([disabled])");
      const before = await place(page);
      await page.click("#play-btn");
      await page.waitForFunction(() => document.getElementById("launch-feedback").textContent !== "", null, { timeout: 10000 });
      assert.deepEqual(await line(page), want);
      assert.equal(await place(page), before);
      if (failure === away) await page.screenshot({ path: screenshotPath("home-play-line-server-away") });
      // The event is handled as it is sent; the session check waits for its answer.
      await page.evaluate(back);
      if (after === "") await page.waitForFunction(() => document.getElementById("launch-feedback").textContent === "");
      assert.equal(await page.locator("#launch-feedback").textContent(), after);
      assert.equal(await place(page), before);
      await close();
    });
  }
});
