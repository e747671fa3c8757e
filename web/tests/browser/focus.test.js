// The keyboard's focus: Tab stops only on what the player can see, on every
// page, and a focus whose control goes away (or whose page is left) lands on
// a control that is shown instead of on nothing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { booted, inPlace, startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";
// Seeded, so that a failing walk can be replayed.
import { rng } from "../../../tools/art/canvas.js";
import { NOTICE_ITEMS } from "../../src/pages/social_model.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

// The focused element as the player sees it: null when nothing has the focus,
// else its id or text, whether it shows the focus ring's state, and what
// hides it, if anything does.
const focused = (page) => page.evaluate(() => {
  const el = document.activeElement;
  if (!el || el === document.body) return null;
  const box = el.getBoundingClientRect();
  const why = [];
  if (box.width <= 0 || box.height <= 0) why.push("no box");
  if (box.right <= 0 || box.bottom <= 0 || box.left >= innerWidth || box.top >= innerHeight) why.push("outside the window");
  if (el.closest("section.page:not(.is-active)")) why.push("on a page not shown");
  if (el.closest("[hidden], [inert]")) why.push("inside a hidden or inert block");
  if (getComputedStyle(el).visibility !== "visible") why.push("visibility");
  for (let up = el.parentElement; up; up = up.parentElement) {
    if (Number(getComputedStyle(up).opacity) === 0) why.push(`transparent ${up.id || up.className}`);
  }
  const name = el.id || el.getAttribute("aria-label") || el.textContent.trim().slice(0, 30);
  return { name, ring: el.matches(":focus-visible"), hidden: why.join(", ") };
});

// The same once the entrances around it have played (a row or a page moving
// in fades from transparent for a moment).
async function focusedAtRest(page) {
  if (await page.evaluate(() => document.activeElement && document.activeElement !== document.body)) {
    await inPlace(page, ":focus");
  }
  return focused(page);
}

describe("Tab walks only through what is shown", () => {
  for (const query of ["", "?login", "?page=news", "?page=social", "?login&page=social", "?login&page=settings"]) {
    test(query || "home, signed out", async () => {
      const { page, problems } = await browser.open(query);
      await booted(page);
      await page.waitForFunction(() => document.getElementById("ribbon-title").textContent !== "Patchnotes werden geladen…");
      // Once round the page and a little further, both ways: Tab goes round
      // at the ends instead of leaving the page, so every press shows a stop.
      const seen = [];
      for (const key of ["Tab", "Shift+Tab"]) {
        for (let i = 0; i < 70; i++) {
          await page.keyboard.press(key);
          const now = await focusedAtRest(page);
          assert.notEqual(now, null, `${key} ${i + 1} after ${seen.at(-1)} left the page`);
          assert.equal(now.hidden, "", `${key} ${i + 1} (${now.name}) cannot be seen: ${now.hidden}`);
          seen.push(now.name);
        }
      }
      assert.ok(new Set(seen).size >= 8, `too few stops to be the whole page: ${seen}`);
      // Chromium leaves a page hidden by visibility out of the Tab order on
      // its own; WebKit walks into it unless it is inert.
      assert.deepEqual(await page.evaluate(() => [...document.querySelectorAll("section.page")]
        .filter((p) => p.inert === p.classList.contains("is-active")).map((p) => p.dataset.page)), []);
      assert.deepEqual(problems, []);
    });
  }
});

// Each case: the page opened (mock flags, or a bridge table), the control the
// keyboard stands on, the key, and where the focus must be then.
const signedOut = { logged_in: false, role: "player", cloud_save: { has_save: false }, active_lobby: null };
const downloadOffered = {
  mode: "missing", ready: false, update_available: true, remote_version: "1.0.0", remote_download_url: "https://x/g.zip",
};

describe("a focus whose control goes away lands on a control shown", () => {
  for (const { name, query, bridge, on, key = "Enter", done, want } of [
    {
      name: "a sign-out by the keyboard: the sign-in card's first field",
      query: "?login&page=social", on: "#logout-btn",
      done: () => !document.getElementById("auth-view").hidden,
      want: "auth-email",
    },
    {
      name: "Escape from Freunde on a join-mode segment: home's first control",
      query: "?login&page=social", on: '#join-mode [data-mode="open"]', key: "Escape",
      done: () => document.getElementById("app").dataset.page === "home",
      want: "version-ribbon",
    },
    {
      name: "the download button gone after the install: the dock's next control",
      bridge: {
        restore_session: sessionView(), list_friends: [], fetch_notifications: [],
        get_game_status: downloadOffered,
        install_game_update: { ...bootAnswers.get_game_status, local_version: "1.0.0" },
      },
      on: "#update-btn",
      done: () => document.getElementById("update-btn").hidden,
      want: "play-btn",
    },
    {
      name: "the Anmelden chip: the sign-in card opens with the focus in its e-mail field",
      query: "", on: "#account-chip",
      done: () => document.getElementById("app").dataset.page === "social",
      want: "auth-email",
    },
  ]) {
    test(name, async () => {
      const { page, close } = await browser.open(query ?? "", bridge && {
        init: fakeBridge({ ...bootAnswers, logout: signedOut, ...bridge }),
      });
      await booted(page);
      await page.waitForSelector(`${on}:not([disabled])`, { state: "visible" });
      await page.focus(on);
      await page.keyboard.press(key);
      await page.waitForFunction(done);
      await page.waitForFunction((id) => document.activeElement?.id === id, want, { timeout: 3000 })
        .catch(async () => assert.equal((await focused(page))?.name, want));
      assert.deepEqual(await focusedAtRest(page), { name: want, ring: true, hidden: "" });
      // And Tab goes on from there to a control that is shown.
      await page.keyboard.press("Tab");
      assert.equal((await focusedAtRest(page))?.hidden, "");
      await close();
    });
  }

  test("after a click the focus is left where the pointer put it", async () => {
    const { page } = await browser.open("?login&page=social");
    await booted(page);
    await page.click("#logout-btn");
    await page.waitForSelector("#auth-view", { state: "visible" });
    assert.notEqual((await focused(page))?.name, "auth-email");
    await page.click("#account-chip");
    assert.equal(await focused(page).then((f) => f?.name), "account-chip");
  });
});

// --- rows that go or are drawn anew under the focus -----------------------

const friend = (id, changes = {}) => ({
  user_id: id, uid: id.slice(2), username: id, display_name: `Name ${id}`, online: false, state: 0, role: "player", ...changes,
});
const playing = { online: true, coop_active: true, coop_world_name: "Lichtung", coop_join_mode: "open" };
const invitation = (id) => ({
  id, code: 101, subject: `Einladung ${id}`, match_id: `m-${id}`, room_code: "", world_name: `Welt ${id}`,
  host_name: "Fuchs", expires_at: 0,
});

// The ids a command acts on, from its arguments.
const ID_ARGS = ["userId", "targetUserId", "hostUserId", "notificationId", "requesterUserId", "matchId"];
const actedOn = (calls) => calls.flatMap(({ cmd, args }) =>
  ID_ARGS.filter((name) => args[name]).map((name) => `${cmd} ${args[name]}`));

// Where the focus stands in a keyed list: the row's key, the action of the
// focused control (null for the row itself), the ring, whether it is shown.
const inRow = (page) => page.evaluate(() => {
  const el = document.activeElement;
  const row = el?.closest("[data-item]");
  return {
    item: row?.dataset.item ?? el?.dataset.pxText ?? el?.textContent.trim() ?? null, action: el?.dataset.action ?? null,
    ring: el?.matches(":focus-visible") ?? false, shown: el?.checkVisibility({ visibilityProperty: true }) ?? false,
  };
});

const settled = (page) => page.waitForFunction(() => window.__pending === 0);

async function socialWith(answers) {
  const opened = await browser.open("?page=social", {
    init: fakeBridge({ ...bootAnswers, restore_session: sessionView(), refresh_profile: sessionView(), ...answers }),
  });
  await opened.page.waitForFunction(() => window.__calls.some((c) => c.cmd === "fetch_notifications"));
  await settled(opened.page);
  return opened;
}

describe("a row's action leaves the focus on no other row's action", () => {
  const REQUEST = friend("u-r1", { state: 2, online: true });
  const FRIENDS = [friend("u-f1", playing), friend("u-f2", playing), friend("u-f3")];
  // Each case: the lists, the control focused (a selector) and the id it
  // acts on, how the lists read after its command, and where the focus must
  // be after the first Enter: the row's key (or the heading's text) and the
  // focused action (null: the row or heading as a whole).
  for (const { name, friends = FRIENDS, notices = [], on, own, after: later, want } of [
    {
      name: "Annehmen of a request: the row that took its place",
      friends: [REQUEST, ...FRIENDS], on: '[data-item="incoming:u-r1"] [data-action="accept"]', own: "u-r1",
      after: { list_friends: [{ ...REQUEST, state: 0 }, ...FRIENDS] },
      want: { item: "friend:u-f1", action: null },
    },
    {
      name: "Ablehnen of a request: the group heading that took its place",
      friends: [REQUEST, ...FRIENDS], on: '[data-item="incoming:u-r1"] [data-action="refuse"]', own: "u-r1",
      after: { list_friends: FRIENDS }, want: { item: "group:friend", action: null },
    },
    {
      name: "× of the last of three invitations: the one before it",
      notices: ["n-1", "n-2", "n-3"].map(invitation), on: '[data-item="n-3"] [data-action="dismiss"]', own: "n-3",
      want: { item: "n-2", action: null },
    },
    {
      name: "× of the only invitation: the sheet's heading",
      notices: [invitation("n-1")], on: '[data-item="n-1"] [data-action="dismiss"]', own: "n-1",
      want: { item: "Freunde", action: null },
    },
  ]) {
    test(`${name}; a second Enter acts on nothing`, async () => {
      const { page, problems, close } = await socialWith({ list_friends: friends, fetch_notifications: notices });
      await page.evaluate((answers) => Object.assign(window.__answers, answers), {
        accept_friend: {}, remove_friend: {}, dismiss_notification: {}, coop_request_join: { status: "approved", match_id: "m-x" },
        launch_join_match: {}, ...later,
      });
      await page.waitForSelector(on, { state: "visible" });
      await page.focus(on);
      const before = await page.evaluate(() => window.__calls.length);
      await page.keyboard.press("Enter");
      await page.waitForFunction((s) => !document.querySelector(s), on);
      await settled(page);
      assert.deepEqual(await inRow(page), { ...want, ring: true, shown: true });
      await page.keyboard.press("Enter");
      await page.keyboard.press("Space");
      await settled(page);
      const acted = actedOn(await page.evaluate((n) => window.__calls.slice(n), before));
      assert.ok(acted.length > 0 && acted.every((call) => call.endsWith(` ${own}`)), `acted on ${acted}`);
      // Tab goes on from where the row stood.
      await page.keyboard.press("Tab");
      assert.equal((await focusedAtRest(page))?.hidden, "");
      assert.deepEqual(problems, []);
      await close();
    });
  }

  test("a row drawn anew keeps the focus on its own action: presence changes, the connection drops", async () => {
    const six = Array.from({ length: 6 }, (_, i) => friend(`u-${i + 1}`, { online: true }));
    const { page, close } = await socialWith({ list_friends: six, fetch_notifications: [] });
    const on = '[data-item="friend:u-6"] [data-action="remove"]';
    await page.waitForSelector(on, { state: "visible" });
    await page.focus(on);
    const first = await page.$(on);
    // The sixth friend goes offline: the row is drawn anew.
    await page.evaluate(() => {
      window.__answers.list_friends = window.__answers.list_friends.map((f) => (f.user_id === "u-6" ? { ...f, online: false } : f));
      window.__emit("coop://presence", {});
    });
    await page.waitForFunction((el) => !el.isConnected, first);
    await settled(page);
    assert.deepEqual(await inRow(page), { item: "friend:u-6", action: "remove", ring: true, shown: true });
    // The realtime connection drops: every friend row is drawn anew.
    const second = await page.$(on);
    await page.evaluate(() => window.__emit("coop://ws-status", { connected: false }));
    await page.waitForFunction((el) => !el.isConnected, second);
    assert.deepEqual(await inRow(page), { item: "friend:u-6", action: "remove", ring: true, shown: true });
    await close();
  });

  test("pushed invitations push the focused one out of those drawn: the focus on a row, Enter acts on nothing", async () => {
    const { page, close } = await socialWith({
      list_friends: [], fetch_notifications: [invitation("n-1"), invitation("n-2")], dismiss_notification: {}, launch_join_match: {},
    });
    const on = '[data-item="n-2"] [data-action="dismiss"]';
    await page.waitForSelector(on, { state: "visible" });
    await page.focus(on);
    await page.evaluate((pushed) => { for (const notice of pushed) window.__emit("coop://notification", notice); },
      Array.from({ length: NOTICE_ITEMS }, (_, i) => invitation(`p-${i}`)));
    await page.waitForFunction((s) => !document.querySelector(s), on);
    const now = await inRow(page);
    assert.deepEqual({ ...now, item: now.item.slice(0, 2) }, { item: "p-", action: null, ring: true, shown: true });
    const before = await page.evaluate(() => window.__calls.length);
    await page.keyboard.press("Enter");
    await settled(page);
    assert.deepEqual(actedOn(await page.evaluate((n) => window.__calls.slice(n), before)), []);
    await close();
  });
});

describe("a row moved by a redraw keeps the focus on its own action", () => {
  // Seeded, so that a failing round can be replayed.
  const SEED = 48;
  const ROUNDS = 40;
  const shuffled = (rand, list) => {
    const out = [...list];
    for (let i = out.length - 1; i > 0; i--) {
      const j = Math.floor(rand() * (i + 1));
      [out[i], out[j]] = [out[j], out[i]];
    }
    return out;
  };
  // The lists in another order, some entries gone and some new, but always
  // the focused one, unchanged.
  function reorder(rand, list, keep, make, next) {
    const kept = list.filter((x) => x === keep || rand() > 0.15);
    const added = Array.from({ length: Math.floor(rand() * 3) }, () => make(next()));
    return shuffled(rand, [...kept, ...added]);
  }

  test("random reorders, arrivals and removals around a focused row's action, in both lists", async () => {
    const rand = rng(SEED);
    let n = 100;
    const next = () => n++;
    const makeFriend = (i) => friend(`u-${i}`, { online: true });
    const makeNotice = (i) => invitation(`n-${i}`);
    let friends = Array.from({ length: 12 }, (_, i) => makeFriend(i));
    let notices = Array.from({ length: 4 }, (_, i) => makeNotice(i));
    const { page, problems, close } = await socialWith({ list_friends: friends, fetch_notifications: notices });
    for (let round = 0; round < ROUNDS; round++) {
      const inNotices = rand() < 0.5;
      const list = inNotices ? notices : friends;
      const target = list[Math.floor(rand() * list.length)];
      const item = inNotices ? target.id : `friend:${target.user_id}`;
      const action = inNotices ? ["join", "dismiss"][Math.floor(rand() * 2)] : "remove";
      const on = `[data-item="${item}"] [data-action="${action}"]`;
      await page.waitForSelector(on, { state: "visible" });
      // By the keyboard, as a player reaches it.
      await page.focus(on);
      await page.keyboard.press("Shift");
      if (inNotices) notices = reorder(rand, notices, target, makeNotice, next);
      else friends = reorder(rand, friends, target, makeFriend, next);
      const order = { friends: friends.map((f) => `friend:${f.user_id}`), notices: notices.map((x) => x.id) };
      await page.evaluate(([f, x]) => {
        Object.assign(window.__answers, { list_friends: f, fetch_notifications: x });
        window.__emit("coop://presence", {});
      }, [friends, notices]);
      await page.waitForFunction((want) => {
        const keys = (s) => [...document.querySelectorAll(s)].map((el) => el.dataset.item);
        return keys("#friends-list > .friend-row").join() === want.friends.join()
          && keys("#coop-notifs > [data-item]").join() === want.notices.join();
      }, order);
      assert.deepEqual(await inRow(page), { item, action, ring: true, shown: true },
        `round ${round}: ${item} ${action} after ${JSON.stringify(inNotices ? order.notices : order.friends)}`);
    }
    assert.deepEqual(problems, []);
    await close();
  });
});

// --- the window's ends ------------------------------------------------------

describe("Tab and Shift+Tab go round at both ends", () => {
  // Shift+Tab as the X keyboard sends it into the window's web view: the
  // key unnamed, with Tab's key code.
  const isoLeftTab = async (page) => {
    const cdp = await page.context().newCDPSession(page);
    const key = { key: "Unidentified", code: "Tab", windowsVirtualKeyCode: 9, nativeVirtualKeyCode: 9, modifiers: 8 };
    await cdp.send("Input.dispatchKeyEvent", { type: "rawKeyDown", ...key });
    await cdp.send("Input.dispatchKeyEvent", { type: "keyUp", ...key });
    await cdp.detach();
  };
  for (const query of ["?login", "?page=news", "?login&page=social"]) {
    test(`${query}: from the title bar's first control back to the last and on`, async () => {
      const { page } = await browser.open(query);
      await booted(page);
      await page.waitForSelector("#account-chip", { state: "visible" });
      // The last control is judged on the page as it stays: signed in, its
      // lists drawn and their rows in place.
      if (query.includes("login")) {
        await page.waitForFunction(() => document.getElementById("app").classList.contains("is-logged-in"));
        await page.waitForSelector(".friend-row", { state: "attached" });
        await inPlace(page, "#friends-list");
      }
      for (const back of [(p) => p.keyboard.press("Shift+Tab"), isoLeftTab]) {
        await page.focus("#account-chip");
        await page.keyboard.press("Tab");
        await page.keyboard.press("Shift+Tab");
        assert.equal((await focused(page))?.name, "account-chip");
        await back(page);
        const last = await page.evaluate(() => {
          const stops = [...document.querySelectorAll("#app :is(button, input, select, textarea, a[href], [tabindex])")]
            .filter((el) => el.tabIndex >= 0 && !el.disabled && !el.closest("[inert]") && el.checkVisibility({ visibilityProperty: true }));
          return stops.at(-1) === document.activeElement;
        });
        assert.ok(last, `not on the last control: ${JSON.stringify(await focused(page))}`);
        assert.equal((await focusedAtRest(page)).ring, true);
        await page.keyboard.press("Tab");
        assert.equal((await focused(page))?.name, "account-chip");
      }
    });
  }
});
