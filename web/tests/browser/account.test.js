// The page "Konto und Freunde": the sign-in sheet, the profile card, the
// friends sheet with its notifications and the admin cards. Against the
// mock back-end where its data set shows the case, else with a stand-in for
// the launcher's bridge that answers from the test's own table and records
// every call.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { booted, inPlace, screenshotPath, startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const calls = (page, cmd) => page.evaluate((c) => window.__calls.filter((x) => x.cmd === c).map((x) => x.args), cmd);
const text = (page, selector) => page.locator(selector).textContent();
const texts = (page, selector) => page.locator(selector).allTextContents();
const isHidden = (page, id) => page.evaluate((i) => document.getElementById(i).hidden, id);

// Clipboard writes are kept in window.__clipboard.
const recordClipboard = `window.__clipboard = [];
  Object.defineProperty(navigator, "clipboard", { value: { writeText: async (t) => { window.__clipboard.push(t); } } });`;

async function openNative(query, answers, extraInit = "") {
  const opened = await browser.open(query, { init: fakeBridge({ ...bootAnswers, ...answers }) + extraInit });
  await booted(opened.page);
  return opened;
}

async function waitForToast(page, want) {
  await page.waitForFunction((t) => document.getElementById("toast").textContent === t, want, { timeout: 10_000 })
    .catch(async () => assert.equal(await text(page, "#toast"), want));
}

const notice = (id, code, changes = {}) => ({
  id, code, subject: "", match_id: `m-${id}`, room_code: "", world_name: "Weide", host_name: "Hosterin",
  requester_user_id: "", requester_uid: "", requester_name: "", expires_at: 0, ...changes,
});

// Settles the entrance animations before a screenshot.
const settle = (page) => page.waitForTimeout(800);

// Runs `read` in the page once a frame has been drawn: as the player sees it.
async function drawn(page, read) {
  await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
  return page.evaluate(read);
}

// A status line's own sentence, the small print under it and its error form.
const statusParts = (page, id) => page.evaluate((i) => {
  const el = document.getElementById(i);
  const detail = el.querySelector(".status-detail");
  return {
    text: [...el.childNodes].filter((n) => n.nodeType === Node.TEXT_NODE).map((n) => n.textContent).join(""),
    detail: detail ? detail.textContent : "",
    error: el.classList.contains("is-error"),
  };
}, id);

describe("sign-in sheet", () => {
  test("a start while the server is away says so calmly and signs in by itself once it answers", async () => {
    const cause = "Verbindung zu Nakama fehlgeschlagen: Failed to connect to 127.0.0.1 port 47310 after 0 ms: Couldn't connect to server";
    const { page, close } = await openNative("?page=social", {
      restore_session: { err: cause },
      list_friends: [], fetch_notifications: [],
    });
    await page.waitForFunction(() => document.getElementById("auth-status").textContent !== "");
    assert.equal(await text(page, "#server-pill .status-text"), "Server nicht erreichbar");
    assert.deepEqual(await statusParts(page, "auth-status"), {
      text: "Der Spielserver ist gerade nicht erreichbar. Du wirst angemeldet, sobald er wieder antwortet.",
      detail: cause,
      error: false,
    });
    // Home and the title bar say the same instead of asking for a sign-in.
    const homeLines = () => Promise.all(["#chip-name", "#save-text", "#play-sub"].map((s) => text(page, s)));
    assert.deepEqual(await homeLines(), ["Warte auf Server", "Du wirst angemeldet, sobald der Server antwortet",
      "Anmeldung folgt, sobald der Server antwortet"]);
    await settle(page);
    await page.screenshot({ path: screenshotPath("account-server-away") });
    await page.evaluate((view) => { window.__answers.restore_session = view; }, sessionView());
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"), null,
      { timeout: 10_000 });
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "list_friends"));
    // Signed in, the live connection is still being made.
    assert.deepEqual([await text(page, "#server-pill .status-text"), await text(page, "#auth-status")],
      ["Verbinde mit Server…", ""]);
    assert.deepEqual(await homeLines(), ["Wanderer", "Cloud-Welt entsteht beim ersten Speichern",
      "Als Wanderer spielen"]);
    assert.ok((await calls(page, "restore_session")).length >= 2);
    await close();
  });

  test("a stored session the server no longer knows, once it is back, asks for a new sign-in", async () => {
    const { page, close } = await openNative("?page=social", {
      restore_session: { err: "Verbindung zu Nakama fehlgeschlagen: Couldn't connect to server" },
    });
    await page.waitForFunction(() => document.getElementById("auth-status").textContent !== "");
    await page.evaluate((view) => { window.__answers.restore_session = view; }, bootAnswers.restore_session);
    await page.waitForFunction(() => document.getElementById("auth-status").textContent.startsWith("Deine Sitzung"),
      null, { timeout: 10_000 });
    assert.deepEqual(await statusParts(page, "auth-status"),
      { text: "Deine Sitzung ist beendet. Bitte melde dich erneut an.", detail: "", error: false });
    assert.equal(await text(page, "#server-pill .status-text"), "Nicht angemeldet");
    assert.deepEqual([await text(page, "#chip-name"), await text(page, "#launch-feedback")],
      ["Anmelden", "Deine Sitzung ist beendet. Bitte melde dich erneut an."]);
    await close();
  });

  test("checks the form before any command, then signs in with the address trimmed", async () => {
    const { page, problems, close } = await openNative("?page=social", {
      login_email: sessionView({ display_name: "", username: "moosbart" }),
      list_friends: [],
      fetch_notifications: { err: "Benachrichtigungen nicht erreichbar: timeout" },
    });
    const marks = () => page.evaluate(() => ["auth-email", "auth-password"].map((id) => {
      const input = document.getElementById(id);
      return [input.closest(".field").classList.contains("has-error"), input.getAttribute("aria-invalid"),
        input.getAttribute("aria-describedby")];
    }));
    await page.fill("#auth-email", "spieler.example.com");
    await page.fill("#auth-password", "sieben7");
    await page.click("#auth-submit-btn");
    assert.deepEqual(await marks(), [[true, "true", "email-error"], [true, "true", "password-error"]]);
    assert.equal(await page.locator("#email-error").isVisible(), true);
    assert.equal(await page.locator("#password-error").isVisible(), true);
    await page.screenshot({ path: screenshotPath("account-sign-in-errors") });

    await page.type("#auth-email", "x");
    assert.deepEqual(await marks(), [[false, null, null], [true, "true", "password-error"]]);
    // An "@" alone is not enough: the address field's own check must pass too.
    await page.fill("#auth-email", "a@@b");
    await page.fill("#auth-password", "        ");
    await page.click("#auth-submit-btn");
    assert.deepEqual(await marks(), [[true, "true", "email-error"], [false, null, null]]);
    assert.deepEqual(await calls(page, "login_email"), []);

    await page.fill("#auth-email", "  moos@example.com ");
    await page.click("#toggle-password-btn");
    assert.deepEqual([await page.getAttribute("#auth-password", "type"), await text(page, "#toggle-password-btn"),
      await page.getAttribute("#toggle-password-btn", "aria-pressed")], ["text", "Verbergen", "true"]);
    await page.click("#auth-submit-btn");
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    assert.deepEqual(await calls(page, "login_email"),
      [{ email: "moos@example.com", password: "        ", username: "", create: false }]);
    await waitForToast(page, "Willkommen, moosbart.");
    assert.equal(await page.inputValue("#auth-password"), "");
    assert.equal(await text(page, "#auth-status"), "");
    assert.equal(await isHidden(page, "auth-view"), true);
    assert.equal(await isHidden(page, "coop-notifs"), true, "a failed notification load counts as none");
    assert.deepEqual(problems, []);
    await close();
  });

  test("a refused sign-in says why in German, the launcher's text in small print, and frees the button", async () => {
    const away = "Verbindung zu Nakama fehlgeschlagen: Der Server ist nicht erreichbar (Failed to connect to spiel.vellumbrook.de port 7350 after 3002 ms: Couldn't connect to server)";
    const serverFault = "Der Spielserver konnte die Anmeldung gerade nicht ausführen. Bitte versuche es später noch einmal.";
    const cases = [
      ["Invalid credentials.", "E-Mail-Adresse oder Passwort stimmt nicht.", "Invalid credentials."],
      ["User account not found.",
        "Zu dieser E-Mail-Adresse gibt es kein Konto. Neue Konten entstehen auf der Webseite.", "User account not found."],
      ["User account banned.", "Dieses Konto ist gesperrt.", "User account banned."],
      ["Invalid email address format.", "Bitte eine gültige E-Mail-Adresse eingeben.", "Invalid email address format."],
      ["Invalid email address, no spaces or control characters allowed.",
        "Die E-Mail-Adresse darf keine Leer- oder Steuerzeichen enthalten.",
        "Invalid email address, no spaces or control characters allowed."],
      ["Password must be at least 8 characters long.", "Das Passwort muss mindestens 8 Zeichen lang sein.",
        "Password must be at least 8 characters long."],
      [away, "Der Spielserver ist gerade nicht erreichbar. Bitte versuche es gleich noch einmal.", away],
      // Unknown answers keep the launcher's German start; the cause goes to the small print.
      ["Ungueltige Auth-Antwort: unexpected end of input", "Ungueltige Auth-Antwort", "unexpected end of input"],
      // A failure on the server's side, in its bare words or just its status.
      ["Internal Server Error", serverFault, "Internal Server Error"],
      ["Nakama HTTP 500", serverFault, "Nakama HTTP 500"],
    ];
    const { page, close } = await openNative("?page=social", { login_email: { err: cases[0][0] } });
    await page.fill("#auth-email", "spieler@example.com");
    await page.fill("#auth-password", "falsches-passwort");
    // The panel keeps its top when a line and its small print show under
    // the fields, on one line or wrapped to several.
    const panelTop = () => drawn(page, () => document.querySelector(".auth-sheet").getBoundingClientRect().top);
    await inPlace(page, ".auth-sheet");
    const top = await panelTop();
    for (const [answer, sentence, detail] of cases) {
      await page.evaluate((err) => { window.__answers.login_email = { err }; }, answer);
      await page.click("#auth-submit-btn");
      await page.waitForFunction((t) => document.getElementById("auth-status").textContent.startsWith(t)
        && !document.getElementById("auth-submit-btn").classList.contains("is-busy"), sentence)
        .catch(() => {}); // the comparison below tells what was shown instead
      assert.deepEqual(await statusParts(page, "auth-status"), { text: sentence, detail, error: true }, answer);
      assert.equal(await page.isEnabled("#auth-submit-btn"), true);
      assert.ok(Math.abs((await panelTop()) - top) < 1, `the panel moved for ${answer}`);
      // A message of a known case shows whole, not cut by the room kept for
      // a server's overlong text.
      assert.equal(await page.evaluate(() => {
        const status = document.getElementById("auth-status");
        return status.scrollHeight <= status.clientHeight;
      }), true, `${answer} is cut`);
      if (answer === away) {
        await settle(page);
        await page.screenshot({ path: screenshotPath("account-sign-in-away") });
      }
    }
    // The page's own check finds a fault: the server's answer to the last
    // attempt goes with it.
    await page.fill("#auth-password", "kurz");
    await page.click("#auth-submit-btn");
    assert.deepEqual(await statusParts(page, "auth-status"), { text: "", detail: "", error: false });
    assert.equal(await page.locator("#password-error").isVisible(), true);

    // The form asks again: the sign-in goes on, and the line is replaced.
    await page.fill("#auth-password", "falsches-passwort");
    await page.evaluate(() => { window.__answers.login_email = { err: "Invalid credentials." }; });
    await page.click("#auth-submit-btn");
    await page.waitForFunction(() => !document.getElementById("auth-submit-btn").classList.contains("is-busy"));
    await settle(page);
    await page.screenshot({ path: screenshotPath("account-sign-in") });
    assert.equal((await calls(page, "login_email")).length, cases.length + 1);
    await close();
  });

  test("a server text of 1 MB without a space stays inside the panel, which keeps its top and its button in the window", async () => {
    const { page, close } = await openNative("?page=social", { login_email: { err: "Q".repeat(1 << 20) } });
    await page.fill("#auth-email", "spieler@example.com");
    await page.fill("#auth-password", "falsches-passwort");
    await inPlace(page, ".auth-sheet");
    const place = () => drawn(page, () => {
      const box = (s) => document.querySelector(s).getBoundingClientRect();
      const status = document.getElementById("auth-status");
      return { panel: box(".auth-sheet").toJSON(), button: box("#auth-submit-btn").bottom, wide: status.scrollWidth > status.clientWidth };
    });
    const before = await place();
    await page.click("#auth-submit-btn");
    await page.waitForFunction(() => document.getElementById("auth-status").textContent.length > 1000);
    const after = await place();
    assert.deepEqual([after.panel.top, after.panel.left, after.panel.width, after.wide],
      [before.panel.top, before.panel.left, before.panel.width, false]);
    assert.ok(after.panel.bottom <= 760 && after.button <= 760, `the panel reaches ${after.panel.bottom} px`);
    await settle(page);
    await page.screenshot({ path: screenshotPath("account-sign-in-long-text") });
    await close();
  });
});

describe("profile card", () => {
  test("the mock's admin: profile, cloud world, admin cards and the security log", async () => {
    const { page, problems, close } = await browser.open("?login&page=social");
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    assert.deepEqual(
      [await text(page, "#profile-name"), await text(page, "#profile-handle"), await text(page, "#profile-uid"),
        await text(page, "#profile-role-badge"), await text(page, "#profile-save"), await text(page, "#chip-name")],
      ["Lampenhüter", "@lampenhüter", "100002", "Admin", "Tag 14", "Lampenhüter"]);
    assert.match(await text(page, "#profile-save-when"), /^gespeichert \d\d\.\d\d\., \d\d:\d\d$/);
    assert.equal(await isHidden(page, "admin-role-card"), false);
    assert.equal(await isHidden(page, "admin-moderation-card"), false);
    assert.equal(await isHidden(page, "ban-bar"), true);
    assert.equal(await isHidden(page, "active-lobby-bar"), true);
    assert.equal(await page.getAttribute("#join-mode", "data-mode"), "ask");
    await settle(page);
    await page.screenshot({ path: screenshotPath("account-profile-admin") });

    await page.click("#admin-events-btn");
    await page.waitForSelector("#admin-events-list:not([hidden]) .admin-item");
    assert.deepEqual(await texts(page, "#admin-events-list .admin-item span"), ["[info] LOGIN_OK · UID 100002", "Mock-Test"]);
    assert.equal(await text(page, "#admin-security-status"), "1 Security-Events geladen.");

    await page.fill("#admin-ban-target", "   ");
    await page.click("#admin-ban-btn");
    assert.equal(await text(page, "#admin-security-status"), "Bitte Spieler-ID oder User-ID angeben.");
    await page.fill("#admin-ban-target", " 100231 ");
    await page.fill("#admin-ban-reason", " Cheats ");
    await page.click("#admin-ban-btn");
    await page.waitForFunction(() => document.getElementById("admin-security-status").textContent.endsWith("gesperrt."));
    assert.equal(await text(page, "#admin-security-status"), "100231 wurde gesperrt.");
    assert.equal(await page.inputValue("#admin-ban-reason"), " Cheats ", "the fields keep their text");
    await page.fill("#admin-target-uid", "   ");
    await page.click("#admin-role-submit");
    assert.equal(await text(page, "#admin-role-status"), "Bitte UID oder Namen angeben.");
    // The mock back-end does not know the role command.
    await page.fill("#admin-target-uid", "100231");
    await page.click("#admin-role-submit");
    await page.waitForFunction(() => document.getElementById("admin-role-status").textContent.startsWith("Error"));
    assert.equal(await text(page, "#admin-role-status"), "Error: Unbekannter Befehl: admin_set_role");
    assert.equal(await page.inputValue("#admin-target-uid"), "100231");
    await page.locator(".profile-scroll").evaluate((el) => { el.scrollTop = el.scrollHeight; });
    await page.screenshot({ path: screenshotPath("admin-panel") });
    assert.deepEqual(problems, []);
    await close();
  });

  test("a banned player in a co-op world: ban bar, lobby line, no admin cards", async () => {
    const session = sessionView({
      role: "Moderator",
      avatar_url: "ellie_leere",
      world_join_mode: "closed",
      banned: true,
      ban_reason: "",
      cloud_save: { has_save: true, day: 14, time: 0.5, saved_at: 0 },
      active_lobby: { match_id: "m-9", room_code: "HAIN42", world_name: "<b>Hain</b>", join_mode: "friends", max_players: 0, player_count: 0 },
    });
    const { page, close } = await openNative("?page=social", { restore_session: session, list_friends: [], fetch_notifications: [] },
      recordClipboard);
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    assert.deepEqual(
      [await text(page, "#profile-role-badge"), await text(page, "#ban-bar-title"), await text(page, "#ban-bar-meta"),
        await text(page, "#active-lobby-title"), await text(page, "#active-lobby-meta"), await text(page, "#active-lobby-code"),
        await text(page, "#profile-save"), await text(page, "#profile-save-when"), await text(page, "#join-mode-hint")],
      ["Mod", "Konto gesperrt", "Zugang dauerhaft deaktiviert", "Welt „<b>Hain</b>“ aktiv", "1 von 4 Spielern, auf anfrage",
        "HAIN42", "Tag 14", "synchron", "Niemand kann deiner Welt beitreten."]);
    assert.equal(await page.getAttribute("#join-mode", "data-mode"), "private");
    assert.equal(await text(page, "#server-pill .status-text"), "Gesperrt");
    assert.equal(await isHidden(page, "admin-role-card"), true);
    assert.equal(await page.evaluate(() => document.getElementById("profile-avatar-img").src.includes("avatar_leere")), true);

    // A later connection status sets the pill although the bar still shows the ban.
    await page.evaluate(() => window.__emit("coop://ws-status", { connected: true }));
    assert.equal(await text(page, "#server-pill .status-text"), "Live verbunden");
    assert.equal(await isHidden(page, "ban-bar"), false);
    await settle(page);
    await page.screenshot({ path: screenshotPath("account-profile-player") });

    // The copy feedback lasts a moment only: record each state it shows, so a
    // slow machine that passes that moment before it looks still sees it.
    await page.evaluate(() => {
      const hint = document.getElementById("uid-copy-feedback");
      const tile = document.getElementById("copy-uid-btn");
      window.__uidFeedback = [];
      new MutationObserver(() => window.__uidFeedback.push([hint.textContent, tile.classList.contains("is-copied")]))
        .observe(tile,
          { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["class"] });
    });
    await page.click("#copy-uid-btn");
    await page.click("#copy-code-btn");
    await waitForToast(page, "Raumcode HAIN42 kopiert.");
    assert.deepEqual(await page.evaluate(() => window.__clipboard), ["100500", "HAIN42"]);
    await page.waitForFunction(() => document.getElementById("uid-copy-feedback").textContent === "Klicken zum Kopieren",
      null, { timeout: 10_000 });
    const shown = await page.evaluate(() => window.__uidFeedback);
    assert.deepEqual(shown.find(([hint]) => hint === "Kopiert!"), ["Kopiert!", true]);
    assert.deepEqual(shown.at(-1), ["Klicken zum Kopieren", false]);
    await close();
  });

  test("join mode: the active mode sends nothing; a failure puts the session's mode back", async () => {
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView(), list_friends: [], fetch_notifications: [],
      set_world_join_mode: sessionView({ world_join_mode: "open" }),
    });
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    await page.click('#join-mode [data-mode="ask"]');
    await page.click('#join-mode [data-mode="open"]');
    await waitForToast(page, "Welt-Beitritt: Offen");
    assert.deepEqual(await calls(page, "set_world_join_mode"), [{ mode: "open" }], "the active mode sends nothing");

    await page.evaluate(() => { window.__answers.set_world_join_mode = { err: "Modus konnte nicht geaendert werden." }; });
    await page.click('#join-mode [data-mode="private"]');
    await page.waitForFunction(() => document.getElementById("friend-status").textContent !== "");
    assert.equal(await text(page, "#friend-status"), "Modus konnte nicht geaendert werden.");
    assert.equal(await page.getAttribute("#join-mode", "data-mode"), "open");
    assert.equal(await page.getAttribute('#join-mode [data-mode="open"]', "aria-checked"), "true");
    await close();
  });

  test("avatar picker: a refused save keeps the chosen portrait on this machine", async () => {
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView(), list_friends: [], fetch_notifications: [],
      set_avatar: { err: "Profilbild konnte nicht gespeichert werden: offline" },
    });
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    const portrait = () => page.evaluate(() => document.getElementById("profile-avatar-img").src.match(/avatar_(\w+?)-/)[1]);
    assert.equal(await portrait(), "lichtung");
    await page.click("#profile-avatar");
    assert.equal(await page.getAttribute("#profile-avatar", "aria-expanded"), "true");
    assert.deepEqual(await texts(page, ".avatar-option strong"), ["Lichtung", "Leere"]);
    await page.click(".avatar-option:nth-child(2)");
    await page.waitForFunction(() => document.getElementById("avatar-status").textContent.startsWith("Nur"));
    assert.equal(await text(page, "#avatar-status"), "Nur lokal gespeichert: Profilbild konnte nicht gespeichert werden: offline");
    assert.equal(await page.getAttribute("#avatar-status", "class"), "form-status is-err");
    assert.equal(await portrait(), "leere");
    assert.equal(await page.getAttribute(".avatar-option:nth-child(2)", "aria-checked"), "true");
    assert.equal(await page.evaluate(() => localStorage.getItem("launcher.avatar")), "ellie_leere");
    await settle(page);
    await page.screenshot({ path: screenshotPath("account-avatar-picker") });
    await close();
  });

  test("avatar picker: a save's line comes, goes after a few seconds, and moves nothing under the tiles", async () => {
    const { page, problems, close } = await openNative("?page=social", {
      restore_session: sessionView(), list_friends: [], fetch_notifications: [],
      set_avatar: sessionView({ avatar_url: "ellie_leere" }),
    });
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    await page.click("#profile-avatar");
    await inPlace(page, "#avatar-options");
    await inPlace(page, "#copy-uid-btn");
    // Each text of the line, with where the tiles and the "Spieler-ID" tile
    // stand as it shows, taken in the page the moment it changes.
    await page.evaluate(() => {
      const line = document.getElementById("avatar-status");
      const box = (el) => { const r = el.getBoundingClientRect(); return [r.x, r.y, r.width, r.height]; };
      window.__line = [];
      const note = () => window.__line.push({
        text: line.textContent, at: performance.now(),
        tiles: box(document.getElementById("avatar-options")), uid: box(document.getElementById("copy-uid-btn")),
      });
      note();
      new MutationObserver(note).observe(line, { childList: true, characterData: true, subtree: true });
    });
    await page.click(".avatar-option:nth-child(2)");
    await page.waitForFunction(() => window.__line.length >= 4, null, { timeout: 10_000 });
    const seen = await page.evaluate(() => window.__line);
    assert.deepEqual(seen.map((s) => s.text), ["", "Speichere …", "Profilbild gespeichert.", ""]);
    assert.ok(seen[3].at - seen[2].at >= 2500, `the line went after ${seen[3].at - seen[2].at} ms`);
    for (const { text: shown, tiles, uid } of seen) assert.deepEqual({ tiles, uid }, { tiles: seen[0].tiles, uid: seen[0].uid }, shown);
    assert.equal(await page.getAttribute("#avatar-status", "class"), "form-status");
    assert.deepEqual(problems, []);
    await close();
  });
});

describe("profile card by keyboard", () => {
  // Reaches `selector` by the keyboard, as a player would.
  async function tabTo(page, selector) {
    await page.focus(selector);
    await page.keyboard.press("Shift+Tab");
    await page.keyboard.press("Tab");
  }
  // The session follows each value that `cmd` sends: its argument `arg`
  // becomes the session's `member`. __echoed counts the answers, so a test
  // can wait until the page has drawn the last one.
  const echoSession = (cmd, arg, member) => `{
    const invoke = window.__VB_BRIDGE__.invoke;
    window.__echoed = 0;
    window.__VB_BRIDGE__.invoke = (cmd, args) => (cmd !== ${JSON.stringify(cmd)} ? invoke(cmd, args)
      : invoke(cmd, args).then(() => {
        window.__echoed++;
        return { ...window.__answers.restore_session, ${member}: args.${arg} };
      }));
  }`;
  const echoed = (page, n) => page.waitForFunction((want) => window.__echoed === want, n);
  const openJoinMode = async () => {
    const opened = await openNative("?page=social", {
      restore_session: sessionView({ world_join_mode: "ask" }), list_friends: [], fetch_notifications: [],
      set_world_join_mode: null,
    }, echoSession("set_world_join_mode", "mode", "world_join_mode"));
    await opened.page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    return opened;
  };
  const focused = (page) => page.evaluate(() => {
    const el = document.activeElement;
    return { avatar: el.dataset.avatar, mode: el.dataset.mode, ring: el.matches(":focus-visible") };
  });

  test("the picker opens from the avatar; Enter on a portrait chooses it and the focus stays there, the only ring", async () => {
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView(), list_friends: [], fetch_notifications: [],
      set_avatar: sessionView({ avatar_url: "ellie_leere" }),
    });
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    await page.mouse.move(1279, 400);
    await tabTo(page, "#profile-avatar");
    await page.keyboard.press("Enter");
    assert.equal(await page.getAttribute("#profile-avatar", "aria-expanded"), "true");
    // The focus goes into the picker, on the portrait shown, not on to "Abmelden".
    assert.deepEqual(await page.evaluate(() => {
      const el = document.activeElement;
      return { option: el.classList.contains("avatar-option"), checked: el.getAttribute("aria-checked"), ring: el.matches(":focus-visible") };
    }), { option: true, checked: "true", ring: true });
    await tabTo(page, ".avatar-option:nth-child(2)");
    await page.keyboard.press("Enter");
    await page.waitForFunction(() => document.getElementById("avatar-status").textContent === "Profilbild gespeichert.");
    assert.deepEqual(await focused(page), { avatar: "ellie_leere", mode: undefined, ring: true });
    assert.equal(await page.getAttribute(".avatar-option:nth-child(2)", "aria-checked"), "true");
    // The open picker's avatar keeps its plain frame: a teal one reads as a
    // second focus ring beside the portrait's.
    const frame = await page.evaluate(() => getComputedStyle(document.getElementById("profile-avatar")).getPropertyValue("--rl").trim());
    assert.notEqual(frame, "#4fe3c1");
    await close();
  });

  test("overlapping saves, answered in either order: the line tells the newest save's outcome, and a failure stays", async () => {
    const refused = { err: "Profil konnte nicht gespeichert werden." };
    for (const { older, newer, line, kind } of [
      { older: "ok", newer: refused, line: `Nur lokal gespeichert: ${refused.err}`, kind: "is-err" },
      { older: refused, newer: "ok", line: "Profilbild gespeichert.", kind: "is-ok" },
    ]) {
      const { page, close } = await browser.open("?page=social", {
        clock: true,
        init: fakeBridge({ ...bootAnswers, restore_session: sessionView({ avatar_url: "ellie_lichtung" }), list_friends: [], fetch_notifications: [] }),
      });
      await booted(page);
      await page.evaluate(([o, n]) => {
        const answer = (outcome, avatar) => (outcome === "ok" ? { ...window.__answers.restore_session, avatar_url: avatar } : outcome);
        window.__answers.set_avatar = ({ avatar }) => answer(avatar === "ellie_leere" ? o : n, avatar);
      }, [older, newer]);
      await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
      await tabTo(page, "#profile-avatar");
      await page.keyboard.press("Enter");
      // The older save (the first arrow's) answers last.
      await page.evaluate(() => { window.__delay = 300; });
      await page.keyboard.press("ArrowRight");
      await page.evaluate(() => { window.__delay = 10; });
      await page.keyboard.press("ArrowRight");
      await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === "set_avatar").length === 2 && window.__pending === 0);
      const lineNow = () => page.evaluate(() => {
        const el = document.getElementById("avatar-status");
        return { text: el.textContent, classes: el.className };
      });
      const want = { text: line, classes: `form-status ${kind}` };
      assert.deepEqual(await lineNow(), want, `older ${JSON.stringify(older)}, newer ${JSON.stringify(newer)}`);
      // Past the time a finished save's line stays: a failure is still there.
      if (kind === "is-err") {
        await page.clock.fastForward(4000);
        assert.deepEqual(await lineNow(), want, "after 4 s");
      }
      // The newest choice stays shown.
      assert.equal(await page.getAttribute('.avatar-option[data-avatar="ellie_lichtung"]', "aria-checked"), "true");
      await close();
    }
  });

  test("the picker by keys: arrows choose round the portraits; Escape closes it first, the focus back on the avatar", async () => {
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView({ avatar_url: "ellie_lichtung" }), list_friends: [], fetch_notifications: [],
      set_avatar: null,
    }, echoSession("set_avatar", "avatar", "avatar_url"));
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    await tabTo(page, "#profile-avatar");
    await page.keyboard.press("Enter");
    assert.deepEqual(await focused(page), { avatar: "ellie_lichtung", mode: undefined, ring: true });
    const sent = [];
    for (const [key, avatar] of [
      ["ArrowRight", "ellie_leere"], ["ArrowRight", "ellie_lichtung"], ["ArrowLeft", "ellie_leere"],
      ["ArrowDown", "ellie_lichtung"], ["ArrowUp", "ellie_leere"],
    ]) {
      await page.keyboard.press(key);
      sent.push({ avatar });
      assert.deepEqual(await focused(page), { avatar, mode: undefined, ring: true }, `${key} to ${avatar}`);
      assert.equal(await page.getAttribute(`.avatar-option[data-avatar="${avatar}"]`, "aria-checked"), "true");
      await echoed(page, sent.length);
    }
    assert.deepEqual(await calls(page, "set_avatar"), sent);

    // The first Escape closes the picker and nothing else; the next leads home.
    const state = () => page.evaluate(() => ({
      page: document.getElementById("app").dataset.page,
      picker: !document.getElementById("avatar-picker").hidden,
      expanded: document.getElementById("profile-avatar").getAttribute("aria-expanded"),
      focus: document.activeElement.id,
      ring: document.activeElement.matches(":focus-visible"),
    }));
    await page.keyboard.press("Escape");
    assert.deepEqual(await state(), { page: "social", picker: false, expanded: "false", focus: "profile-avatar", ring: true });
    await page.keyboard.press("Escape");
    assert.equal((await state()).page, "home");
    // Left open by the pointer, the picker is closed by Escape from anywhere on
    // its page, and the focus stays where the player had it.
    await page.click('.rail-btn[data-nav="social"]');
    await page.click("#profile-avatar");
    await page.focus("#copy-uid-btn");
    await page.keyboard.press("Escape");
    const { ring, ...after } = await state();
    assert.deepEqual(after, { page: "social", picker: false, expanded: "false", focus: "copy-uid-btn" });
    await close();
  });

  test("join mode: the arrow keys move the choice and the focus round the segments, and each choice is sent", async () => {
    const { page, close } = await openJoinMode();
    await tabTo(page, '#join-mode [data-mode="ask"]');
    const sent = [];
    for (const [key, mode] of [
      ["ArrowRight", "open"], ["ArrowRight", "private"], ["ArrowDown", "ask"],
      ["ArrowLeft", "private"], ["ArrowUp", "open"], ["ArrowLeft", "ask"],
    ]) {
      await page.keyboard.press(key);
      sent.push({ mode });
      assert.deepEqual(await focused(page), { avatar: undefined, mode, ring: true }, `${key} to ${mode}`);
      assert.equal(await page.getAttribute("#join-mode", "data-mode"), mode);
      await echoed(page, sent.length);
    }
    assert.deepEqual(await calls(page, "set_world_join_mode"), sent);
    await close();
  });

  test("join mode: a click on the control's 4 px rim chooses the segment beside it", async () => {
    const { page, close } = await openJoinMode();
    await inPlace(page, "#join-mode");
    const box = await page.evaluate(() => document.getElementById("join-mode").getBoundingClientRect().toJSON());
    const cases = [
      [box.x + 2, box.y + box.height / 2, "private"],
      [box.right - 2, box.y + box.height / 2, "open"],
      [box.x + box.width / 2, box.y + 1.5, "ask"],
      [box.x + box.width / 6, box.bottom - 1.5, "private"],
    ];
    for (const [i, [x, y, mode]] of cases.entries()) {
      await page.mouse.click(x, y);
      assert.equal(await page.getAttribute("#join-mode", "data-mode"), mode, `at ${x - box.x}, ${y - box.y}`);
      await echoed(page, i + 1);
    }
    assert.deepEqual(await calls(page, "set_world_join_mode"), cases.map(([, , mode]) => ({ mode })));
    await close();
  });
});

describe("admin cards", () => {
  test("roles are named by their badge; an admin who drops their own role loses the cards", async () => {
    const admin = sessionView({ role: "admin", uid: "100002" });
    const { page, close } = await openNative("?page=social", {
      restore_session: admin, refresh_profile: admin, list_friends: [], fetch_notifications: [],
      admin_set_role: admin, admin_set_ban: null,
    });
    await page.waitForSelector("#admin-role-card:not([hidden])");
    // The role card's status line shows without moving the moderation card
    // below it, where the next click goes.
    const moderationTop = async () => {
      await inPlace(page, "#admin-moderation-card");
      return page.evaluate(() => document.getElementById("admin-moderation-card").getBoundingClientRect().top);
    };
    const top = await moderationTop();
    await page.click("#admin-role-submit");
    assert.equal(await text(page, "#admin-role-status"), "Bitte UID oder Namen angeben.");
    assert.equal(await moderationTop(), top);
    await page.fill("#admin-target-uid", " 100231 ");
    await page.selectOption("#admin-role-select", "moderator");
    await page.click("#admin-role-submit");
    await page.waitForFunction(() => document.getElementById("admin-role-status").textContent.startsWith("Rolle"));
    assert.equal(await moderationTop(), top);
    assert.equal(await text(page, "#admin-role-status"), "Rolle von 100231 ist jetzt Mod.");
    assert.equal(await page.inputValue("#admin-target-uid"), "");
    assert.equal(await page.locator("#admin-role-select option:checked").textContent(), "Moderator");
    assert.deepEqual(await calls(page, "admin_set_role"), [{ target: "100231", role: "moderator" }]);

    await page.fill("#admin-ban-target", "u-42");
    await page.click("#admin-unban-btn");
    await page.waitForFunction(() => document.getElementById("admin-security-status").textContent.endsWith("entsperrt."));
    assert.deepEqual(await calls(page, "admin_set_ban"), [{ target: "u-42", banned: false, reason: "" }]);

    // The server knows the player role once it has set it, not before: a
    // profile refresh of the page's own that comes first still finds the admin.
    await page.evaluate(() => {
      const player = { ...window.__answers.admin_set_role, role: "player" };
      window.__answers.admin_set_role = () => {
        window.__answers.refresh_profile = player;
        return player;
      };
    });
    await page.fill("#admin-target-uid", "100002");
    await page.selectOption("#admin-role-select", "player");
    await page.click("#admin-role-submit");
    await page.waitForSelector("#admin-role-card", { state: "hidden" });
    assert.equal(await isHidden(page, "admin-moderation-card"), true);
    assert.equal(await text(page, "#admin-role-status"), "Rolle von 100002 ist jetzt Spieler.");
    await close();
  });

  test("after a sign-out, the next admin's role status line still moves nothing below it", async () => {
    const admin = sessionView({ role: "admin" });
    const { page, close } = await openNative("?page=social", {
      restore_session: admin, refresh_profile: admin, list_friends: [], fetch_notifications: [],
      logout: { logged_in: false, role: "player", cloud_save: { has_save: false }, active_lobby: null },
      login_email: admin,
    });
    await page.waitForSelector("#admin-role-card:not([hidden])");
    await page.click("#admin-role-submit");
    assert.equal(await text(page, "#admin-role-status"), "Bitte UID oder Namen angeben.");
    await page.click("#logout-btn");
    await page.waitForSelector("#auth-view:not([hidden])");
    await page.fill("#auth-email", "admin@example.com");
    await page.fill("#auth-password", "admin-passwort");
    await page.click("#auth-submit-btn");
    await page.waitForSelector("#admin-role-card:not([hidden])");
    assert.equal(await text(page, "#admin-role-status"), "");
    await inPlace(page, "#admin-moderation-card");
    const top = () => drawn(page, () => document.getElementById("admin-moderation-card").getBoundingClientRect().top);
    const before = await top();
    await page.click("#admin-role-submit");
    assert.equal(await text(page, "#admin-role-status"), "Bitte UID oder Namen angeben.");
    assert.equal(await top(), before);
    await close();
  });

  test("an empty security log hides the list; a failure keeps what it showed", async () => {
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView({ role: "admin" }), list_friends: [], fetch_notifications: [],
      admin_list_security_events: [{ id: "e1", user_id: "u-7", kind: "BAN", detail: "<i>frech</i>", at: 1767225600 }],
    });
    await page.click("#admin-events-btn");
    await page.waitForSelector("#admin-events-list .admin-item");
    assert.deepEqual(await texts(page, "#admin-events-list .admin-item span"), ["[info] BAN · u-7", "<i>frech</i>"]);
    await page.evaluate(() => { window.__answers.admin_list_security_events = { err: "Security-Log konnte nicht geladen werden." }; });
    await page.click("#admin-events-btn");
    await page.waitForFunction(() => document.getElementById("admin-security-status").textContent.startsWith("Security-Log"));
    assert.equal(await page.locator("#admin-events-list .admin-item").count(), 1);
    await page.evaluate(() => { window.__answers.admin_list_security_events = []; });
    await page.click("#admin-events-btn");
    await page.waitForFunction(() => document.getElementById("admin-security-status").textContent === "0 Security-Events geladen.");
    assert.equal(await isHidden(page, "admin-events-list"), true);
    await close();
  });
});

describe("friends sheet", () => {
  test("the mock's friends: requests first, then friends online first; counted, marked on the rail, gone on sign-out", async () => {
    const { page, problems, close } = await browser.open("?login&page=social");
    await page.waitForSelector(".friend-row");
    assert.deepEqual(await texts(page, "#friends-list > .friend-group, #friends-list .friend-name"),
      ["Anfragen", "Nebelfuchs", "Freunde", "Mooswanderer", "Glutbeere"]);
    assert.deepEqual(await page.locator(".friend-group").evaluateAll((els) => els.map((e) => e.dataset.count)), ["1", "2"]);
    assert.equal(await text(page, "#friends-count"), "1 von 2 online");
    assert.equal(await isHidden(page, "friends-dot"), false);
    assert.equal(await isHidden(page, "friends-empty"), true);

    await page.click("#logout-btn");
    await waitForToast(page, "Abgemeldet.");
    assert.equal(await isHidden(page, "auth-view"), false);
    assert.equal(await page.locator(".friend-row, .notif-item").count(), 0);
    assert.equal(await isHidden(page, "friends-dot"), true);
    assert.deepEqual([await text(page, "#server-pill .status-text"), await text(page, "#chip-name")], ["Nicht angemeldet", "Anmelden"]);
    assert.deepEqual(problems, []);
    await close();
  });

  test("groups, order, join and invite buttons follow state, presence and join mode", async () => {
    const friend = (id, changes) => ({ user_id: id, uid: `10${id}`, username: id, display_name: "", online: false, state: 0, role: "player", ...changes });
    const friends = [
      friend("off", { display_name: "Offline Olm", coop_active: true, coop_join_mode: "closed", coop_world_name: "Grotte" }),
      friend("sent", { state: 1, display_name: "Gesendete Gans" }),
      friend("ask", { online: true, display_name: "Fragende Fee", coop_active: true, coop_join_mode: "friends" }),
      friend("gone", { state: 5, display_name: "Verschwunden" }),
      friend("in", { state: 2, display_name: "<img src=x onerror=window.__pwned=1>", role: "admin" }),
      friend("open", { online: true, display_name: "Offene Otter", coop_active: true, coop_join_mode: "open", coop_players: 2, coop_max_players: 6, avatar_url: "ellie_leere" }),
    ];
    const { page, problems, close } = await openNative("?page=social", {
      restore_session: sessionView({ active_lobby: { match_id: "m-own", room_code: "OWN111", world_name: "Daheim" } }),
      refresh_profile: sessionView({ active_lobby: { match_id: "m-own", room_code: "OWN111", world_name: "Daheim" } }),
      remove_friend: null,
      list_friends: friends,
      fetch_notifications: [
        notice("inv", 101, { host_name: "Offene Otter", world_name: "Otterbau" }),
        notice("req", 102, { requester_name: "Rabe", requester_uid: "100777", world_name: "Daheim" }),
      ],
    });
    await page.waitForSelector(".friend-row");
    const rows = await page.locator("#friends-list > *").evaluateAll((els) => els.map((el) => el.classList.contains("friend-group")
      ? `# ${el.textContent}`
      : [el.querySelector(".friend-name").textContent, el.className.replace(/ is-entering/, ""),
        [...el.querySelectorAll(".friend-actions button")].map((b) => `${b.textContent}:${b.className.split(" ").at(-1)}`).join(" ")]));
    assert.deepEqual(rows, [
      "# Anfragen",
      ["<img src=x onerror=window.__pwned=1>", "friend friend-incoming friend-row", "Annehmen:btn-primary Ablehnen:btn-ghost"],
      "# Freunde",
      ["Fragende Fee", "friend friend-friend friend-row is-online", "Anfragen:btn-secondary Einladen:btn-secondary Entfernen:btn-danger"],
      ["Offene Otter", "friend friend-friend friend-row is-online", "Beitreten:btn-primary Einladen:btn-secondary Entfernen:btn-danger"],
      ["Offline Olm", "friend friend-friend friend-row", "Entfernen:btn-danger"],
      "# Gesendet",
      ["Gesendete Gans", "friend friend-outgoing friend-row", "Zurückziehen:btn-ghost"],
    ]);
    assert.equal(await text(page, "#friends-count"), "2 von 3 online");
    assert.equal(await page.evaluate(() => document.querySelector(".friend-incoming img")), null);
    assert.equal(await page.evaluate(() => window.__pwned), undefined);
    assert.deepEqual(await texts(page, ".friend-coop"), ["Spielt in „Koop“ (1/4)", "Spielt in „Koop“ (2/6)", "Spielt in „Grotte“ (1/4)"]);
    assert.equal(await page.getAttribute(".friend-incoming .friend-sub", "title"), "Spieler-ID 10in");
    await settle(page);
    await page.screenshot({ path: screenshotPath("social-friends") });

    await page.click(".friend-row:has-text('Gesendete Gans') >> text=Zurückziehen");
    await waitForToast(page, "Anfrage zurückgezogen.");
    assert.deepEqual(await calls(page, "remove_friend"), [{ userId: "sent" }]);
    assert.ok((await calls(page, "refresh_profile")).length >= 1, "a friend action refreshes the lists");
    assert.deepEqual(problems, []);
    await close();
  });

  test("asking to join: a pending answer waits; an approval starts the game", async () => {
    const host = { user_id: "h", uid: "100300", username: "hoster", display_name: "Hosterin", online: true, state: 0,
      coop_active: true, coop_join_mode: "ask", coop_world_name: "Weide" };
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView(), list_friends: [host], fetch_notifications: [],
      coop_request_join: { ok: true, status: "approved", match_id: "", room_code: "", world_name: "" },
      launch_join_match: "Spiel gestartet",
    });
    await page.click(".friend-row >> text=Anfragen");
    await waitForToast(page, "Beitrittsanfrage gesendet.");
    assert.equal(await text(page, "#friend-status"), "Beitrittsanfrage gesendet — warte auf Antwort.");
    assert.deepEqual(await calls(page, "launch_join_match"), [], "approved without a match starts nothing");

    await page.evaluate(() => { window.__answers.coop_request_join = { ok: true, status: "approved", match_id: "m-1", room_code: "", world_name: "" }; });
    await page.click(".friend-row >> text=Anfragen");
    await waitForToast(page, "Verbinde mit Hosterin…");
    assert.deepEqual(await calls(page, "coop_request_join"), Array(2).fill({ hostUserId: "h", hostUid: "100300", roomCode: "" }));
    assert.deepEqual(await calls(page, "launch_join_match"), [{ matchId: "m-1", roomCode: null, worldName: "Weide" }]);
    assert.equal(await text(page, "#friend-status"), "");
    await close();
  });

  test("adding a friend and joining by room code", async () => {
    // A slow run may meet the 20 s social refresh, which must not touch the status line.
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView(), refresh_profile: sessionView(), list_friends: [], fetch_notifications: [],
      add_friend: { err: "Spieler nicht gefunden." },
      coop_resolve_code: { ok: true, host_user_id: "h", host_uid: "100300", room_code: "", world_name: "Weide", host_name: "" },
      coop_request_join: { ok: true, status: "pending", match_id: "m-2" },
    });
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    assert.equal(await isHidden(page, "friends-empty"), false);
    assert.equal(await text(page, "#friends-count"), "");
    await page.fill("#friend-query", "  ");
    await page.press("#friend-query", "Enter");
    assert.equal(await text(page, "#friend-status"), "Bitte eine UID eingeben.");
    await page.fill("#friend-query", " 100999 ");
    await page.click("#add-friend-btn");
    await page.waitForFunction(() => document.getElementById("friend-status").textContent === "Spieler nicht gefunden.");
    assert.deepEqual(await calls(page, "add_friend"), [{ query: "100999" }]);
    assert.equal(await page.inputValue("#friend-query"), " 100999 ");
    await page.waitForSelector("#add-friend-btn:not([aria-disabled])");

    await page.fill("#join-code-input", "   ");
    await page.click("#join-code-btn");
    assert.deepEqual(await calls(page, "coop_resolve_code"), [], "an empty code does nothing");
    await page.fill("#join-code-input", " ab12cd ");
    await page.click("#join-code-btn");
    await waitForToast(page, "Beitrittsanfrage gesendet.");
    assert.deepEqual(await calls(page, "coop_resolve_code"), [{ roomCode: "AB12CD" }]);
    assert.deepEqual(await calls(page, "coop_request_join"), [{ hostUserId: "h", hostUid: "100300", roomCode: "AB12CD" }]);
    assert.equal(await text(page, "#friend-status"), "Beitrittsanfrage an Host gesendet.");
    assert.equal(await page.inputValue("#join-code-input"), "");
    await close();
  });
});

describe("long friends list", () => {
  test("draws the first forty entries, the next as the list scrolls to its end; a refresh keeps the rows", async () => {
    const many = Array.from({ length: 250 }, (_, i) => ({
      user_id: `u${i}`, uid: String(500000 + i), username: `f${i}`, display_name: `Freund ${i}`, online: false, state: 0,
    }));
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView(), refresh_profile: sessionView(), list_friends: many, fetch_notifications: [],
    });
    await page.waitForSelector(".friend-row");
    assert.equal(await text(page, "#friends-count"), "0 von 250 online");
    assert.equal(await page.getAttribute(".friend-group", "data-count"), "250");
    assert.equal(await page.locator(".friend-row").count(), 39, "the heading is the first entry");

    await page.evaluate(() => [...document.querySelectorAll(".friend-row")].at(-1).setAttribute("data-mark", "kept"));
    await page.click("#refresh-social-btn");
    await page.waitForFunction(() => window.__calls.filter((c) => c.cmd === "list_friends").length === 2);
    await page.waitForFunction(() => !document.getElementById("refresh-social-btn").classList.contains("is-spinning"));
    assert.equal(await page.locator(".friend-row[data-mark=kept]").count(), 1, "an unchanged row stays the same element");

    for (const want of [79, 119, 159, 199, 239, 250]) {
      await page.evaluate(() => { const s = document.querySelector(".friends-scroll"); s.scrollTop = s.scrollHeight; });
      await page.waitForFunction((n) => document.querySelectorAll(".friend-row").length === n, want);
    }
    assert.equal(await page.evaluate(() => [...document.querySelectorAll(".friend-name")].at(-1).textContent), "Freund 249");
    await close();
  });
});

describe("notifications", () => {
  test("the mock's invitation: joining removes it and starts the game", async () => {
    const { page, problems, close } = await browser.open("?login&page=social");
    await page.waitForSelector(".notif-item");
    assert.deepEqual(await texts(page, ".notif-text > *"), ["Koop-Einladung", "Mooswanderer lädt dich nach „Lichtung“ ein"]);
    await page.click(".notif-item >> text=Beitreten");
    await page.waitForSelector(".notif-item", { state: "detached" });
    assert.equal(await isHidden(page, "coop-notifs"), true);
    await waitForToast(page, "Verbinde mit „Lichtung“…");
    assert.equal(await isHidden(page, "friends-dot"), false, "the friend request still lights the dot");
    assert.deepEqual(problems, []);
    await close();
  });

  test("each kind with its texts and answers; expired ones are neither shown nor counted", async () => {
    const now = Math.floor(Date.now() / 1000);
    const { page, problems, close } = await openNative("?page=social", {
      restore_session: sessionView(),
      list_friends: [],
      fetch_notifications: [
        notice("inv", 101, { host_name: "", world_name: "" }),
        notice("req", 102, { requester_user_id: "u-r", requester_uid: "100777", requester_name: "Rabe" }),
        notice("ok", 103),
        notice("no", 104),
        notice("old", 101, { expires_at: now - 1 }),
      ],
      coop_respond_join_request: null,
      dismiss_notification: null,
    });
    await page.waitForSelector(".notif-item");
    assert.deepEqual(await texts(page, ".notif-text > *"), [
      "Koop-Einladung", "Ein Freund lädt dich nach „Koop“ ein",
      "Beitrittsanfrage", "Rabe (UID 100777) → „Weide“",
      "Beitritt genehmigt", "Hosterin lädt dich nach „Weide“ ein",
      "Anfrage abgelehnt", "Hosterin hat die Anfrage für „Weide“ abgelehnt.",
    ]);
    assert.deepEqual(await texts(page, ".notif-actions"), ["Beitreten×", "AnnehmenAblehnen", "Beitreten×", "×"]);
    await settle(page);
    await page.screenshot({ path: screenshotPath("social-notifications") });

    await page.click(".notif-item:has-text('Rabe') >> text=Annehmen");
    await waitForToast(page, "Rabe eingelassen.");
    assert.deepEqual(await calls(page, "coop_respond_join_request"), [{ requesterUserId: "u-r", accept: true, notificationId: "req" }]);
    await page.click(".notif-item:has-text('abgelehnt') >> text=×");
    await page.click(".notif-item >> nth=0 >> text=×");
    assert.deepEqual(await calls(page, "dismiss_notification"), [{ notificationId: "no" }, { notificationId: "inv" }]);
    assert.deepEqual(await texts(page, ".notif-title"), ["Beitritt genehmigt"]);

    await page.evaluate(() => { window.__answers.launch_join_match = { err: "Spiel nicht gefunden" }; });
    await page.click(".notif-item >> text=Beitreten");
    await page.waitForFunction(() => document.getElementById("friend-status").textContent !== "");
    assert.equal(await text(page, "#friend-status"), "Spiel nicht gefunden");
    assert.equal(await isHidden(page, "coop-notifs"), true, "the notification stays removed");
    assert.equal(await isHidden(page, "friends-dot"), true, "the expired one lights nothing");
    assert.deepEqual(problems, []);
    await close();
  });

  test("a pushed notification goes first, once; a refused answer keeps the request", async () => {
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView(), list_friends: [],
      fetch_notifications: [notice("req", 102, { requester_name: "Rabe", requester_user_id: "u-r" })],
      coop_respond_join_request: { err: "Anfrage nicht gefunden." },
    });
    await page.waitForSelector(".notif-item");
    await page.evaluate((n) => { window.__emit("coop://notification", n); window.__emit("coop://notification", n); },
      notice("push", 101, { subject: "Einladung in eine Welt", host_name: "Fuchs" }));
    await page.waitForFunction(() => document.querySelectorAll(".notif-item").length > 1); // drawn with the next frame
    assert.deepEqual(await texts(page, ".notif-title"), ["Koop-Einladung", "Beitrittsanfrage"]);
    assert.equal(await text(page, "#toast"), "Einladung in eine Welt");
    await page.click(".notif-item:has-text('Rabe') >> text=Ablehnen");
    await page.waitForFunction(() => document.getElementById("friend-status").textContent !== "");
    assert.equal(await text(page, "#friend-status"), "Anfrage nicht gefunden.");
    assert.equal(await page.locator(".notif-item").count(), 2);
    await close();
  });
});

describe("refresh", () => {
  test("a refresh that finds the session gone shows the sign-in sheet with empty lists", async () => {
    const { page, close } = await openNative("?page=social", {
      restore_session: sessionView(),
      refresh_profile: sessionView(),
      list_friends: [{ user_id: "f", uid: "1", username: "f", online: true, state: 2 }],
      fetch_notifications: [notice("n", 101)],
    });
    await page.waitForSelector(".friend-row");
    await page.click("#refresh-social-btn");
    assert.equal(await page.evaluate(() => document.getElementById("refresh-social-btn").classList.contains("is-spinning")), true);
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "refresh_profile"));
    await page.waitForFunction(() => !document.getElementById("refresh-social-btn").classList.contains("is-spinning"));

    await page.evaluate(() => {
      window.__answers.refresh_profile = { logged_in: false, role: "player", cloud_save: { has_save: false }, active_lobby: null };
    });
    await page.evaluate(() => window.__emit("coop://ws-status", { connected: true }));
    await page.click("#refresh-social-btn");
    await page.waitForFunction(() => !document.getElementById("app").classList.contains("is-logged-in"));
    assert.equal(await isHidden(page, "auth-view"), false);
    assert.equal(await isHidden(page, "social-view"), true);
    assert.equal(await page.locator(".friend-row, .notif-item").count(), 0);
    assert.equal(await isHidden(page, "friends-dot"), true);
    assert.deepEqual([await text(page, "#server-pill .status-text"), await text(page, "#chip-name")], ["Nicht angemeldet", "Anmelden"]);
    await close();
  });
});
