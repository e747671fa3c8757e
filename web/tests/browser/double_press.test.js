// A double press does what one press does. On each page state, every
// control that sends a command is pressed once (the measure), then twice
// with Enter and twice with the pointer, 50 to 300 ms apart (from a fixed
// seed), the answers coming sooner or later than the second press: the
// commands of the double press are those of the single one, no more, and
// none for another item or another control (the second press meets a
// control the page has just changed or focused, and must not act on it);
// at most one launch starts; no status line shows a failure.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { booted, inPlace, startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";
import { rng as random } from "../../../tools/art/canvas.js";

const SEED = 0xd0b1e;
// Answer delays: before the second press, around it, long after it.
const DELAYS_MS = [10, 120, 450];

// Runs in the page before its script: a small game server behind the fake
// bridge that refuses what cannot be done twice, as Nakama does.
function server() {
  const me = window.__session;
  const friend = (n, state, changes = {}) => ({
    user_id: `u-${n}`, uid: String(n), username: `f${n}`, display_name: `Freund ${n}`, state, online: true,
    role: "player", coop_active: false, ...changes,
  });
  const notice = (n, code) => ({
    id: `n-${n}`, code, subject: "", match_id: `m-n-${n}`, room_code: "", world_name: `Welt ${n}`,
    host_name: "Fuchs", requester_user_id: `r-n-${n}`, requester_name: "Igel", requester_uid: "7", expires_at: 0,
  });
  const world = {
    friends: [
      friend(1, 2), friend(2, 2),
      friend(3, 0, { coop_active: true, coop_join_mode: "open", coop_world_name: "Weide" }),
      friend(4, 0, { coop_active: true, coop_join_mode: "ask" }),
      friend(5, 0, { online: false }),
      friend(6, 1),
    ],
    notices: [notice(1, 101), notice(2, 102), notice(3, 103), notice(4, 104)],
  };
  const refuse = (text) => ({ err: text });
  const has = (userId, state) => world.friends.some((f) => f.user_id === userId && (state === undefined || f.state === state));
  const signedOut = { logged_in: false, role: "player", cloud_save: { has_save: false }, active_lobby: null };
  Object.assign(window.__answers, {
    restore_session: me,
    refresh_profile: () => me,
    list_friends: () => world.friends,
    fetch_notifications: () => world.notices,
    accept_friend: ({ userId }) => {
      if (!has(userId, 2)) return refuse("Keine offene Freundschaftsanfrage von diesem Spieler.");
      world.friends = world.friends.map((f) => (f.user_id === userId ? { ...f, state: 0 } : f));
      return {};
    },
    remove_friend: ({ userId }) => {
      if (!has(userId)) return refuse("Dieser Spieler steht nicht in deiner Liste.");
      world.friends = world.friends.filter((f) => f.user_id !== userId);
      return {};
    },
    dismiss_notification: ({ notificationId }) => {
      world.notices = world.notices.filter((n) => n.id !== notificationId);
      return {};
    },
    coop_respond_join_request: ({ notificationId }) => {
      if (!world.notices.some((n) => n.id === notificationId)) return refuse("Anfrage nicht mehr offen.");
      world.notices = world.notices.filter((n) => n.id !== notificationId);
      return {};
    },
    coop_request_join: ({ hostUserId, roomCode }) => (hostUserId === "u-4" ? { status: "pending" }
      : { status: "approved", match_id: `m-${hostUserId || roomCode}` }),
    coop_resolve_code: ({ roomCode }) => ({ host_user_id: "u-9", host_uid: "9", room_code: roomCode, world_name: "Ufer", host_name: "Dachs" }),
    coop_invite_friend: { match_id: "m-mine" },
    launch_join_match: "Spiel gestartet.",
    launch_game: "Spiel gestartet.",
    install_game_update: { mode: "release", ready: true, status_label: "Bereit", local_version: "1.1.0", update_available: false },
    add_friend: {},
    set_avatar: ({ avatar }) => ({ ...me, avatar_url: avatar }),
    set_world_join_mode: ({ mode }) => ({ ...me, world_join_mode: mode }),
    login_email: window.__signInAs ?? me,
    logout: signedOut,
    admin_set_role: () => me,
    admin_set_ban: null,
    admin_list_security_events: [],
    save_settings: {},
    open_external: null,
    read_doc_image: "",
  });
}

// The controls that may send a command, on the page shown (within `scope`),
// one of each kind: rows of a group with the same action and label do the
// same for another item.
function commandControls(scope) {
  const shown = (el) => !el.closest("[inert], [hidden]") && el.checkVisibility({ visibilityProperty: true });
  const selectorOf = (el) => {
    if (el.dataset.action) return `[data-item="${el.closest("[data-item]").dataset.item}"] [data-action="${el.dataset.action}"]`;
    if (el.id) return `#${el.id}`;
    if (el.dataset.mode) return `#join-mode [data-mode="${el.dataset.mode}"]`;
    if (el.dataset.avatar) return `[data-avatar="${el.dataset.avatar}"]`;
    return "#settings-form [type=submit]";
  };
  const ids = ["play-btn", "update-btn", "auth-submit-btn", "open-website-register-btn", "logout-btn", "refresh-social-btn",
    "add-friend-btn", "join-code-btn", "admin-role-submit", "admin-ban-btn", "admin-unban-btn", "admin-events-btn",
    "cancel-settings-btn", "notes-github"];
  const all = [
    ...ids.map((id) => document.getElementById(id)),
    ...document.querySelectorAll("[data-action], #join-mode [data-mode], .avatar-option, #settings-form [type=submit]"),
  ].filter((el) => el && shown(el) && (!scope || el.closest(scope)));
  const kinds = new Map();
  for (const el of all) {
    const row = el.dataset.action ? el.closest("[data-item]") : null;
    const group = row?.dataset.item.includes(":") ? row.dataset.item.split(":")[0] : "notice";
    const kind = row ? `${group}|${el.dataset.action}|${el.textContent}` : selectorOf(el);
    if (!kinds.has(kind)) kinds.set(kind, selectorOf(el));
  }
  return [...kinds.values()];
}

const signedOut = { logged_in: false, role: "player", cloud_save: { has_save: false }, active_lobby: null };
const update = {
  ...bootAnswers.get_game_status, update_available: true, remote_version: "1.1.0",
  remote_download_url: "http://127.0.0.1/v.zip",
};
// Each state: the page, the session, answers over the boot's, and what the
// player has done before pressing (fields typed in, the picker opened).
const FIELDS = () => {
  const fill = (id, value) => { const el = document.getElementById(id); if (el) el.value = value; };
  fill("auth-email", "spieler@example.com");
  fill("auth-password", "geheimes-passwort");
  fill("friend-query", "4711");
  fill("join-code-input", "ab12cd");
  fill("admin-target-uid", "100231");
  fill("admin-ban-target", "u-42");
};
const STATES = [
  { name: "signed out, Konto", query: "?page=social", session: signedOut, signInAs: sessionView() },
  { name: "signed out, Optionen", query: "?page=settings", session: signedOut },
  { name: "signed in with friends, requests and invitations", query: "?page=social", session: sessionView({ active_lobby: { match_id: "m-mine", room_code: "ZZ11ZZ" } }), picker: true },
  { name: "update available", query: "", session: sessionView(), answers: { get_game_status: update } },
  { name: "game running", query: "?page=social", session: sessionView(), answers: { game_running: true },
    scope: "[data-action=join]" },
  { name: "game running, home", query: "", session: sessionView(), answers: { game_running: true }, idle: true },
  { name: "admin", query: "?page=social", session: sessionView({ role: "admin" }), scope: ".admin" },
];

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

// Waits until every command made has been answered, a few tasks in a row
// (a command answered may lead to the next).
const quiet = (page) => page.evaluate(async () => {
  for (let calm = 0; calm < 3;) {
    await new Promise((resolve) => setTimeout(resolve, 20));
    calm = window.__pending === 0 ? calm + 1 : 0;
  }
});

// What the page sent since `from`, the running poll left out, as texts.
const sentSince = (page, from) => page.evaluate((f) => window.__calls.slice(f)
  .filter((c) => c.cmd !== "game_running").map((c) => `${c.cmd} ${JSON.stringify(c.args)}`), from);

const LAUNCHES = /^(launch_game|launch_join_match) /;

// The page loaded anew; in a state with the picker, it is opened when
// `target` lies in it (or, with no target, to find the controls).
async function fresh(page, state, delay, target = null) {
  await page.reload();
  await booted(page);
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "restore_session"));
  if (state.session.logged_in) await page.waitForSelector("#app.is-logged-in");
  await quiet(page);
  if (state.picker && (target ?? "avatar").includes("avatar")) await page.click("#profile-avatar");
  await page.evaluate(FIELDS);
  await page.evaluate((d) => { window.__delay = d; }, delay);
  return page.evaluate(() => window.__calls.length);
}

async function press(page, selector, how, gapMs) {
  if (how === "click") {
    await inPlace(page, selector);
    await page.locator(selector).scrollIntoViewIfNeeded();
    const box = await page.locator(selector).boundingBox();
    const x = box.x + box.width / 2;
    const y = box.y + box.height / 2;
    await page.mouse.click(x, y);
    if (gapMs !== null) {
      await new Promise((resolve) => setTimeout(resolve, gapMs));
      await page.mouse.click(x, y);
    }
  } else {
    // The player's focus, as a Tab leaves it (not one the page moved there).
    await page.focus(selector);
    await page.keyboard.press("Enter");
    if (gapMs !== null) {
      await new Promise((resolve) => setTimeout(resolve, gapMs));
      await page.keyboard.press("Enter");
    }
  }
  await quiet(page);
}

// How far apart the page saw the two presses (a busy machine may stretch
// the gap the test made). Counted in the page before its own listeners.
const PRESS_CLOCK = `window.__pressedAt = [];
  for (const type of ["keydown", "mousedown"]) {
    addEventListener(type, (e) => { if (type === "mousedown" || e.key === "Enter") window.__pressedAt.push(e.timeStamp); }, true);
  }`;
const seenGap = (page) => page.evaluate(() => window.__pressedAt.at(-1) - window.__pressedAt.at(-2));
// The page's window within which a second press is the second half of a
// double press (app/press.js SETTLE_MS).
const SETTLE_MS = 400;

const failures = (page) => page.evaluate(() => [...document.querySelectorAll(".is-error, .is-err")]
  .filter((el) => el.checkVisibility() && el.textContent.trim() !== "").map((el) => `${el.id}: ${el.textContent}`));

// Tabs that press at the same time, each on its own page.
const TABS = 3;

describe("a double press does what one press does", () => {
  for (const [index, state] of STATES.entries()) {
    test(state.name, async () => {
      const session = JSON.stringify(state.session);
      const init = fakeBridge({ ...bootAnswers, ...state.answers })
        + `window.__session = ${session}; window.__signInAs = ${JSON.stringify(state.signInAs ?? null)};`
        + `(${server})();${PRESS_CLOCK}`;
      const tabs = [await browser.open(state.query, { init })];
      await fresh(tabs[0].page, state, 10);
      const next = random(SEED + index);
      // Each control with its answer delay and the gaps of its two double
      // presses, drawn before the tabs share the work out.
      const runs = (await tabs[0].page.evaluate(commandControls, state.scope ?? null)).map((selector) => ({
        selector,
        delay: DELAYS_MS[Math.floor(next() * DELAYS_MS.length)],
        gaps: { Enter: 50 + Math.floor(next() * 250), click: 50 + Math.floor(next() * 250) },
      }));
      assert.ok(runs.length > 0, "no control to press");
      while (tabs.length < Math.min(TABS, runs.length)) tabs.push(await browser.open(state.query, { init }));
      let pressed = 0;
      let judged = 0;
      const queue = [...runs];
      await Promise.all(tabs.map(async ({ page }) => {
        for (let run = queue.shift(); run; run = queue.shift()) {
          const { selector, delay, gaps } = run;
          let from = await fresh(page, state, 10, selector);
          await press(page, selector, "click", null);
          const once = (await sentSince(page, from)).sort();
          if (once.length > 0) pressed += 1;
          for (const how of ["Enter", "click"]) {
            from = await fresh(page, state, delay, selector);
            await page.evaluate(() => { window.__pressedAt = []; });
            await press(page, selector, how, gaps[how]);
            // Presses the machine's load held apart longer are two presses.
            if (await seenGap(page) >= SETTLE_MS) continue;
            judged += 1;
            const twice = (await sentSince(page, from)).sort();
            const what = `${how} twice ${gaps[how]} ms apart on ${selector}, answers after ${delay} ms`;
            assert.deepEqual(twice, once, `${what}: sent other commands than one press`);
            assert.ok(twice.filter((c) => LAUNCHES.test(c)).length <= 1, `${what}: more than one launch`);
            assert.deepEqual(await failures(page), [], `${what}: a failure shows`);
          }
        }
      }));
      assert.equal(pressed > 0, !state.idle, state.idle ? "a control sent a command" : "no control sent a command");
      assert.ok(judged >= runs.length, `only ${judged} of ${2 * runs.length} double presses came within ${SETTLE_MS} ms`);
      for (const tab of tabs) await tab.close();
    });
  }
});

test("a row drawn anew while its command runs stays busy, and a press on it sends nothing", async () => {
  const friend = (online) => ({ user_id: "u-5", uid: "5", username: "f5", display_name: "Freund 5", state: 0, online, role: "player" });
  const { page, close } = await browser.open("?page=social", {
    init: fakeBridge({
      ...bootAnswers, restore_session: sessionView(), refresh_profile: sessionView(), list_friends: [friend(true)],
      fetch_notifications: [], remove_friend: {},
    }),
  });
  await page.waitForSelector('[data-item="friend:u-5"] [data-action="remove"]');
  const remove = '[data-item="friend:u-5"] [data-action="remove"]';
  await page.focus(remove);
  await page.evaluate(() => { window.__delay = 1500; });
  await page.keyboard.press("Enter");
  // The friend goes offline meanwhile: the refresh draws the row anew.
  await page.evaluate((f) => { window.__delay = 10; window.__answers.list_friends = [f]; }, friend(false));
  await page.evaluate(() => { window.__marked = document.querySelector('[data-item="friend:u-5"]'); });
  await page.click("#refresh-social-btn");
  await page.waitForFunction(() => document.querySelector('[data-item="friend:u-5"]') !== window.__marked);
  assert.equal(await page.getAttribute(remove, "aria-disabled"), "true", "the row drawn anew is busy");
  await page.focus(remove);
  await page.keyboard.press("Enter");
  await page.waitForFunction(() => window.__pending === 0);
  assert.equal(await page.evaluate(() => window.__calls.filter((c) => c.cmd === "remove_friend").length), 1);
  await close();
});
