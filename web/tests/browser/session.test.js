// The session as the page shows it, against a stand-in for the launcher's
// bridge: a sign-out the launcher made on its own shows on any page, the
// server pill tells the live connection as it is, the start-up restores the
// session without waiting for its subscriptions' answers, and a sign-out
// leaves nothing of the account for the next one.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { booted, screenshotPath, startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const text = (page, selector) => page.locator(selector).textContent();
const signedIn = (page) => page.evaluate(() => document.getElementById("app").classList.contains("is-logged-in"));
const pill = (page) => page.evaluate(() => {
  const el = document.getElementById("server-pill");
  return [el.className, el.querySelector(".status-text").textContent];
});
const waitForPill = (page, want) => page
  .waitForFunction((w) => document.querySelector("#server-pill .status-text").textContent === w, want[1])
  .catch(() => {})
  .then(async () => assert.deepEqual(await pill(page), want));

const signedOutView = bootAnswers.restore_session;
const away = "RPC get_my_profile fehlgeschlagen: Failed to connect to 127.0.0.1 port 47310 after 0 ms: Couldn't connect to server";

async function openNative(query, answers, extraInit = "") {
  const opened = await browser.open(query, { init: fakeBridge({ ...bootAnswers, ...answers }) + extraInit });
  await booted(opened.page);
  return opened;
}

const signedInAnswers = {
  restore_session: sessionView(),
  refresh_profile: sessionView(),
  list_friends: [{ user_id: "f", uid: "7", username: "fuchs", online: true, state: 0 }],
  fetch_notifications: [],
};

// Wraps the bridge's invoke: `before(cmd)` runs first (where the launcher
// would emit), and window.__answered[cmd] counts the answers the page has
// taken in (set a task after each answer, when its handler has run).
const wrapInvoke = (before = "() => {}") => `{
  const invoke = window.__VB_BRIDGE__.invoke;
  const before = ${before};
  window.__answered = {};
  window.__VB_BRIDGE__.invoke = (cmd, args) => {
    before(cmd);
    const count = () => setTimeout(() => { window.__answered[cmd] = (window.__answered[cmd] ?? 0) + 1; }, 0);
    const answer = invoke(cmd, args);
    answer.then(count, count);
    return answer;
  };
}`;
const answered = (page, cmd, n = 1) => page.waitForFunction(([c, k]) => (window.__answered[c] ?? 0) >= k, [cmd, n]);

describe("a sign-out the launcher made", () => {
  test("shows the signed-out frame on any page with a word why; the e-mail address stays", async () => {
    const { page, problems, close } = await openNative("?page=social", {
      login_email: sessionView(), refresh_profile: sessionView(), list_friends: signedInAnswers.list_friends,
      fetch_notifications: [],
    });
    await page.fill("#auth-email", "spieler@example.com");
    await page.fill("#auth-password", "geheimes-passwort");
    await page.click("#auth-submit-btn");
    await page.waitForSelector(".friend-row");
    await page.click('.rail-btn[data-nav="news"]');
    await page.evaluate(() => window.__emit("coop://ws-status", { connected: true }));

    // The launcher drops the session and stops the connection, which it reports.
    await page.evaluate((view) => {
      window.__answers.refresh_profile = view;
      window.__emit("coop://ws-status", { connected: false });
    }, signedOutView);
    await page.waitForFunction(() => !document.getElementById("app").classList.contains("is-logged-in"));
    const sentence = "Deine Sitzung ist beendet. Bitte melde dich erneut an.";
    assert.deepEqual([await pill(page), await text(page, "#chip-name"), await text(page, "#toast")],
      [["presence is-muted", "Nicht angemeldet"], "Anmelden", sentence]);
    // Home keeps the reason after the toast has gone, until the player acts.
    assert.equal(await text(page, "#launch-feedback"), sentence);
    await page.screenshot({ path: screenshotPath("session-ended-news") });

    await page.click("#account-chip");
    assert.equal(await text(page, "#auth-status"), sentence);
    assert.deepEqual([await page.inputValue("#auth-email"), await page.inputValue("#auth-password")],
      ["spieler@example.com", ""]);
    assert.equal(await page.locator(".friend-row").count(), 0);
    await page.waitForTimeout(800); // the sheet's entrance, for the picture only
    await page.screenshot({ path: screenshotPath("session-ended-sign-in") });
    assert.deepEqual(problems, []);
    await close();
  });

  test("a sign-out by hand is not reported as an ended session", async () => {
    const { page, close } = await openNative("?page=social", { ...signedInAnswers, logout: signedOutView },
      // As the launcher does: the sign-out stops the connection and reports it before it answers.
      wrapInvoke(`(cmd) => {
        if (cmd !== "logout") return;
        window.__answers.refresh_profile = window.__answers.logout;
        window.__emit("coop://ws-status", { connected: false });
      }`));
    await page.waitForSelector(".friend-row");
    await page.click("#logout-btn");
    await answered(page, "refresh_profile");
    assert.equal(await text(page, "#toast"), "Abgemeldet.");
    assert.equal(await text(page, "#auth-status"), "");
    assert.equal(await signedIn(page), false);
    await close();
  });
});

describe("server pill", () => {
  test("a connection made while the session is restored shows as live", async () => {
    // The launcher's restore starts the connection, which may report before the restore answers.
    const { page, close } = await openNative("", signedInAnswers, wrapInvoke(`(cmd) => {
      if (cmd === "restore_session") window.__emit("coop://ws-status", { connected: true });
    }`));
    await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "list_friends"));
    await waitForPill(page, ["presence is-ok", "Live verbunden"]);
    await close();
  });

  test("without the live connection it claims none; a server that does not answer says so until it does", async () => {
    const { page, close } = await openNative("?page=social", signedInAnswers, wrapInvoke());
    await page.waitForSelector(".friend-row");
    assert.deepEqual(await pill(page), ["presence is-warn", "Verbinde mit Server…"]);
    await page.evaluate(() => window.__emit("coop://ws-status", { connected: true }));
    assert.deepEqual(await pill(page), ["presence is-ok", "Live verbunden"]);

    // Lost, while the server still answers: the launcher is connecting again.
    await page.evaluate(() => window.__emit("coop://ws-status", { connected: false }));
    await answered(page, "refresh_profile", 1);
    assert.deepEqual(await pill(page), ["presence is-warn", "Verbinde mit Server…"]);

    // The server stops answering.
    await page.evaluate((err) => {
      window.__answers.refresh_profile = { err };
      window.__emit("coop://ws-status", { connected: false });
    }, away);
    await waitForPill(page, ["presence is-err", "Server nicht erreichbar"]);
    await page.click("#refresh-social-btn");
    await page.waitForFunction(() => document.getElementById("friends-away").textContent !== "");
    assert.deepEqual(await page.evaluate(() => {
      const line = document.getElementById("friends-away");
      return [line.firstChild.textContent, line.querySelector(".status-detail")?.textContent, line.className];
    }), ["Der Spielserver ist gerade nicht erreichbar. Bitte versuche es gleich noch einmal.", away,
      "form-status is-error"]);
    assert.equal(await signedIn(page), true, "a server away keeps the session");
    await page.waitForTimeout(500); // the refresh icon's turn, for the picture only
    await page.screenshot({ path: screenshotPath("session-server-away") });

    // Back: the connection stands again and the line about the server goes;
    // the lists are read again, for what came while it was down.
    const listed = await page.evaluate(() => window.__answered.list_friends);
    await page.evaluate(() => {
      window.__answers.refresh_profile = window.__answers.restore_session;
      window.__emit("coop://ws-status", { connected: true });
    });
    assert.deepEqual(await pill(page), ["presence is-ok", "Live verbunden"]);
    assert.equal(await text(page, "#friends-away"), "");
    await answered(page, "list_friends", listed + 1);
    assert.deepEqual([await pill(page), await text(page, "#friends-away")], [["presence is-ok", "Live verbunden"], ""]);
    await close();
  });

  test("a line of the player's own failure stays when the server answers again", async () => {
    const { page, close } = await openNative("?page=social", { ...signedInAnswers, add_friend: { err: "Spieler nicht gefunden." } });
    await page.waitForSelector(".friend-row");
    await page.fill("#friend-query", "999");
    await page.click("#add-friend-btn");
    await page.waitForFunction(() => document.getElementById("friend-status").textContent === "Spieler nicht gefunden.");
    await page.evaluate(() => window.__emit("coop://ws-status", { connected: true }));
    assert.equal(await text(page, "#friend-status"), "Spieler nicht gefunden.");
    await close();
  });
});

describe("start-up with a saved login", () => {
  test("asks for the session right behind its event subscriptions, without waiting for their answers", async () => {
    // Records what the page sends, in order (a subscription by its event's
    // name); no subscription is ever answered.
    const { page, close } = await openNative("", signedInAnswers, `{
      const invoke = window.__VB_BRIDGE__.invoke;
      window.__sent = [];
      window.__VB_BRIDGE__.invoke = (cmd, args) => {
        if (cmd !== "plugin:event|listen") return window.__sent.push(cmd), invoke(cmd, args);
        window.__sent.push(args.event);
        return new Promise(() => {});
      };
    }`);
    await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
    const sent = await page.evaluate(() => window.__sent);
    const restoreAt = sent.indexOf("restore_session");
    for (const event of ["coop://ws-status", "coop://notification", "coop://presence", "updater://progress"]) {
      const at = sent.indexOf(event);
      assert.ok(at >= 0 && at < restoreAt, `${event} subscribed before the restore: ${sent}`);
    }
    assert.equal(await text(page, "#play-sub"), "Als Wanderer spielen");
    await close();
  });
});

test("a sign-out leaves nothing of the account for the next one", async () => {
  const freundin = sessionView({ display_name: "Freundin", username: "freundin", role: "admin" });
  const { page, problems, close } = await openNative("?page=social", {
    ...signedInAnswers,
    restore_session: freundin,
    set_avatar: { ...freundin, avatar_url: "ellie_leere" },
    add_friend: { err: "Spieler nicht gefunden." },
    admin_list_security_events: [{ severity: "warn", kind: "login_failed", uid: "7", detail: "drei Versuche" }],
    logout: signedOutView,
    login_email: sessionView({ user_id: "u-verwalter", display_name: "Verwalter", username: "verwalter", role: "admin" }),
  });
  await page.waitForSelector(".friend-row");
  // Freundin leaves her marks: the portrait she chose (which this machine
  // keeps for her), the picker open with its saved line, typed fields, a
  // failed request, the security log.
  await page.click("#profile-avatar");
  await page.click(".avatar-option:not(.is-active)");
  await page.waitForFunction(() => document.getElementById("avatar-status").textContent === "Profilbild gespeichert.");
  await page.fill("#friend-query", "999");
  await page.click("#add-friend-btn");
  await page.waitForFunction(() => document.getElementById("friend-status").textContent === "Spieler nicht gefunden.");
  await page.fill("#join-code-input", "ab12");
  await page.fill("#admin-target-uid", "100003");
  await page.fill("#admin-ban-reason", "Spam");
  await page.click("#admin-events-btn");
  await page.waitForSelector(".admin-item");

  await page.click("#logout-btn");
  await page.waitForFunction(() => document.getElementById("toast").textContent === "Abgemeldet.");
  await page.fill("#auth-email", "verwalter@example.com");
  await page.fill("#auth-password", "verwalter-passwort");
  await page.click("#auth-submit-btn");
  await page.waitForFunction(() => document.getElementById("profile-name").textContent === "Verwalter");

  assert.deepEqual(await page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const portrait = (id) => $(id).src.match(/avatar_(\w+?)-/)?.[1];
    return {
      portraits: [portrait("profile-avatar-img"), portrait("chip-avatar-img")],
      picker: [$("avatar-picker").hidden, $("profile-avatar").getAttribute("aria-expanded")],
      lines: ["avatar-status", "friend-status", "admin-role-status", "admin-security-status"]
        // Neither text nor a message's mark; a line's own classes stay.
        .map((id) => $(id).textContent + [...$(id).classList].filter((c) => c.startsWith("is-")).join(" ")),
      fields: ["friend-query", "join-code-input", "admin-target-uid", "admin-ban-target", "admin-ban-reason"]
        .map((id) => $(id).value),
      securityLog: [$("admin-events-list").hidden, $("admin-events-list").children.length],
    };
  }), {
    portraits: ["lichtung", "lichtung"],
    picker: [true, "false"],
    lines: ["", "", "", ""],
    fields: ["", "", "", "", ""],
    securityLog: [true, 0],
  });
  assert.deepEqual(problems, []);
  await close();
});
