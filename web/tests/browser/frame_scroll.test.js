// The window's frame never scrolls: not by the wheel, not by a focus move,
// not by a script. A list that outgrows its sheet (the notifications, the
// friends) scrolls in its own box, the focused control is brought into sight
// in that box only, and every row can be reached by Tab and by the wheel,
// from no invitation to two hundred and with thousands of friends.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const friend = (n, changes = {}) => ({
  user_id: `u-${n}`, uid: `${n}`, username: `f${n}`, display_name: `Freund ${n}`, online: n % 3 === 0,
  state: n < 3 ? 2 : 0, role: "player", ...changes,
});
const friends = (count, from = 0) => Array.from({ length: count }, (_, i) => friend(from + i));
// Invitations, join requests and refusals in turn.
const notice = (id, i = 0) => ({
  id, code: [101, 102, 104][i % 3], subject: "", match_id: `m-${id}`, room_code: "", world_name: `Welt ${id}`,
  host_name: "Fuchs", requester_user_id: `r-${id}`, requester_name: "Igel", requester_uid: "7", expires_at: 0,
});
const notices = (count, prefix = "n") => Array.from({ length: count }, (_, i) => notice(`${prefix}-${i}`, i));

async function sheetWith(list, invitations) {
  const view = await browser.open("?page=social", {
    init: fakeBridge({
      ...bootAnswers, restore_session: sessionView(), refresh_profile: sessionView(), list_friends: list,
      fetch_notifications: invitations, dismiss_notification: {},
    }) + `window.__frame = ${frameFaults}; window.__focusFaults = ${focusFaults};`,
  });
  // The walks take hundreds of keys: the page's motion held still makes
  // each frame cheap (what moves plays no part here).
  await view.page.emulateMedia({ reducedMotion: "reduce" });
  await view.page.waitForFunction(() => window.__calls.some((c) => c.cmd === "fetch_notifications")
    && window.__pending === 0 && document.querySelector(".friend-row"));
  return view;
}

// In the page: whatever has scrolled around the lists' own boxes (every
// ancestor up to the document: the sheet, the page, the frame), a box
// scrolled sideways, and the frame's parts away from their places.
function frameFaults() {
  const faults = [];
  const boxes = [...document.querySelectorAll(".coop-notifs, .friends-scroll")];
  const around = new Set([document.scrollingElement]);
  for (const box of boxes) {
    for (let up = box.parentElement; up; up = up.parentElement) around.add(up);
    if (box.scrollLeft !== 0) faults.push(`${box.className} scrolled sideways`);
  }
  for (const el of around) {
    if (el.scrollTop !== 0 || el.scrollLeft !== 0) {
      faults.push(`${el.id || el.className || el.tagName} scrolled to ${el.scrollLeft},${el.scrollTop}`);
    }
  }
  const places = { ".titlebar": [0, 0], ".rail": [0, 44], ".pages": [84, 44] };
  for (const [selector, [left, top]] of Object.entries(places)) {
    const r = document.querySelector(selector).getBoundingClientRect();
    if (r.left !== left || r.top !== top) faults.push(`${selector} at ${r.left},${r.top}`);
  }
  return faults;
}

// In the page: what keeps the focused control from being seen, with the key
// of its row.
function focusFaults() {
  const el = document.activeElement;
  if (!el || el === document.body) return { item: null, faults: ["no focus"] };
  const faults = [];
  const r = el.getBoundingClientRect();
  if (r.top < 0 || r.left < 0 || r.bottom > innerHeight || r.right > innerWidth) faults.push("outside the window");
  const box = el.closest(".coop-notifs, .friends-scroll");
  if (box) {
    const b = box.getBoundingClientRect();
    if (r.top < b.top || r.bottom > b.bottom) faults.push(`outside its box (${r.top}-${r.bottom} in ${b.top}-${b.bottom})`);
  }
  return { item: el.closest("[data-item]")?.dataset.item ?? null, faults };
}

// The keys of every row the sheet offers, drawn or not yet (a long friends
// list is drawn as it is scrolled).
const allKeys = (list, invitations) => [
  ...invitations.map((n) => n.id),
  ...list.map((f) => `${({ 0: "friend", 1: "outgoing", 2: "incoming" })[f.state]}:${f.user_id}`),
];

// Tabs from the sheet's first control until the focus leaves the sheet:
// after every key the frame is in place and the focused control in sight.
// Answers the rows reached.
async function tabThrough(page, what) {
  await page.focus("#refresh-social-btn");
  const reached = new Set();
  for (let step = 0; ; step++) {
    await page.keyboard.press("Tab");
    const now = await page.evaluate(async () => {
      const { item, faults } = window.__focusFaults();
      const inSheet = document.activeElement?.closest(".friends-sheet") !== null;
      // A row near the last one drawn lets the next rows be drawn first.
      const rows = document.querySelectorAll("#friends-list > [data-item]");
      const at = [...rows].slice(-12).indexOf(document.activeElement?.closest("[data-item]"));
      if (at >= 0 && document.querySelector(".friends-more")) {
        await new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)));
      }
      return { item, inSheet, faults: [...faults, ...window.__frame()] };
    });
    if (!now.inSheet) break;
    assert.deepEqual(now.faults, [], `${what}, Tab ${step + 1} on ${now.item}`);
    if (now.item) reached.add(now.item);
  }
  return reached;
}

// Wheels over a list's box until it scrolls no further: the frame stays in
// place at every turn. Answers the rows that were whole inside the box.
async function wheelThrough(page, selector, what) {
  // Less than the box's height minus a row at a turn, so that every row is
  // once whole inside it.
  const box = await page.evaluate((s) => {
    const r = document.querySelector(s).getBoundingClientRect();
    return { x: r.x + r.width / 2, y: r.y + r.height / 2, step: Math.max(20, Math.floor(r.height - 70)) };
  }, selector);
  await page.mouse.move(box.x, box.y);
  const reached = new Set();
  const state = () => page.evaluate((s) => {
    const el = document.querySelector(s);
    const b = el.getBoundingClientRect();
    const inside = [...el.querySelectorAll("[data-item]")].filter((row) => {
      const r = row.getBoundingClientRect();
      return r.top >= b.top && r.bottom <= b.bottom;
    }).map((row) => row.dataset.item);
    return { top: el.scrollTop, height: el.scrollHeight, inside, faults: window.__frame() };
  }, selector);
  let now = await state();
  for (let turn = 0; ; turn++) {
    now.inside.forEach((key) => reached.add(key));
    assert.deepEqual(now.faults, [], `${what}, wheel turn ${turn}`);
    const was = now;
    await page.mouse.wheel(0, box.step);
    // Scrolled on, or drawn further; else at its end.
    const moved = await page.waitForFunction(([s, top, height]) => {
      const el = document.querySelector(s);
      return el.scrollTop !== top || el.scrollHeight !== height;
    }, [selector, was.top, was.height], { timeout: 2000 }).then(() => true, () => false);
    now = await state();
    if (!moved) break;
  }
  now.inside.forEach((key) => reached.add(key));
  assert.deepEqual(now.faults, [], `${what}, past the end`);
  return reached;
}

const missing = (want, reached) => want.filter((key) => !reached.has(key));

describe("the frame stays, every row is reached", () => {
  const LONG = 1000;
  for (const [count, length] of [[0, 30], [3, 30], [14, 30], [40, 30], [200, 30], [14, LONG]]) {
    test(`${count} notifications, ${length} friends: by Tab and by the wheel`, async () => {
      const list = friends(length);
      const invitations = notices(count);
      const { page, problems, close } = await sheetWith(list, invitations);
      const want = allKeys(list, invitations);
      const tabbed = await tabThrough(page, `${count}/${length}`);
      assert.deepEqual(missing(want, tabbed), [], "every row takes the focus");

      await page.evaluate(() => document.activeElement?.blur());
      await page.evaluate(() => {
        for (const box of document.querySelectorAll(".coop-notifs, .friends-scroll")) box.scrollTop = 0;
      });
      const wheeled = new Set();
      if (count > 0) (await wheelThrough(page, ".coop-notifs", "notifications")).forEach((k) => wheeled.add(k));
      (await wheelThrough(page, ".friends-scroll", "friends")).forEach((k) => wheeled.add(k));
      assert.deepEqual(missing(want, wheeled), [], "every row is seen whole");
      assert.deepEqual(problems, []);
      await close();
    });
  }
});

describe("the frame stays while the lists change under the focus", () => {
  test("40 invitations arrive while the focus is on the top one's ×", async () => {
    const { page, close } = await sheetWith(friends(20), notices(3));
    await page.focus('[data-item="n-0"] [data-action="dismiss"]');
    await page.keyboard.press("Shift");
    await page.evaluate((pushed) => { for (const n of pushed) window.__emit("coop://notification", n); }, notices(40, "p"));
    await page.waitForFunction(() => document.querySelectorAll("#coop-notifs > [data-item]").length === 43);
    const { item, faults } = await page.evaluate(() => window.__focusFaults());
    assert.deepEqual([item, faults, await page.evaluate(() => window.__frame())], ["n-0", [], []]);
    await close();
  });

  test("a script scrolling the frame and focusing a row beyond the box moves nothing but the box", async () => {
    const { page, close } = await sheetWith(friends(200), notices(40));
    const faults = await page.evaluate(() => {
      for (const el of [document.getElementById("app"), document.querySelector(".pages"), document.scrollingElement]) {
        el.scrollTop = 900;
        el.scrollLeft = 900;
      }
      document.querySelector('[data-item="n-39"] button').focus();
      document.querySelector('[data-item="friend:u-39"]').scrollIntoView();
      return [...window.__frame(), ...window.__focusFaults().faults];
    });
    assert.deepEqual(faults, []);
    await close();
  });

  test("200 friends whose ids change, the focus on a row's action", async () => {
    const { page, close } = await sheetWith(friends(200), notices(3));
    const on = '[data-item="friend:u-150"] [data-action="remove"]';
    // Scrolled down until its row is drawn.
    await page.waitForFunction((s) => {
      const box = document.querySelector(".friends-scroll");
      box.scrollTop = box.scrollHeight;
      return document.querySelector(s);
    }, on, { polling: "raf" });
    await page.focus(on);
    await page.keyboard.press("Shift");
    for (const from of [1000, 2000, 3000]) {
      // Every other friend gets a new id: the row focused stays.
      const list = friends(200).map((f, i) => (i % 2 || i === 150 ? f : friend(from + i)));
      await page.evaluate((l) => {
        window.__answers.list_friends = l;
        window.__emit("coop://presence", {});
      }, list);
      await page.waitForFunction((id) => document.querySelector(`[data-item="friend:u-${id}"]`), from + 2);
      const { item, faults } = await page.evaluate(() => window.__focusFaults());
      assert.deepEqual([item, faults, await page.evaluate(() => window.__frame())], ["friend:u-150", [], []]);
    }
    await close();
  });
});
