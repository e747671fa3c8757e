// The friends sheet holds still under the pointer: a pushed invitation
// unrolling above the list, or a request row leaving after its answer, does
// not move the row the pointer rests on (nor slide another button under
// it); once the pointer leaves, the list takes its natural place.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const friend = (id, name, state) => ({ user_id: id, uid: id.slice(2), username: name, display_name: name, online: true, state, role: "player" });
const REQUEST = friend("u-9", "Igel", 2);
const FRIENDS = [friend("u-1", "Fuchs", 0), friend("u-2", "Dachs", 0), friend("u-3", "Eule", 0)];

async function openSheet() {
  const view = await browser.open("?page=social", {
    init: fakeBridge({
      ...bootAnswers,
      restore_session: sessionView({ active_lobby: { match_id: "m-1", room_code: "AB12CD", world_name: "Lichtung" } }),
      refresh_profile: sessionView({ active_lobby: { match_id: "m-1", room_code: "AB12CD", world_name: "Lichtung" } }),
      list_friends: [REQUEST, ...FRIENDS],
      fetch_notifications: [],
      remove_friend: null,
    }),
  });
  await view.page.waitForFunction(() => document.querySelectorAll(".friend-row").length === 4);
  // The sheet and its rows have ended their entrance.
  await view.page.waitForFunction(() => document.getAnimations()
    .every((a) => a.playState !== "running" || !a.effect?.target?.closest?.(".friends-sheet")));
  return view;
}

// The button in the row of `name` with `label`: its box, and a point on it.
const button = (page, name, label) => page.evaluate(([n, l]) => {
  const row = [...document.querySelectorAll(".friend-row")].find((r) => r.querySelector(".friend-name").textContent === n);
  const b = [...row.querySelectorAll("button")].find((x) => x.textContent === l);
  const r = b.getBoundingClientRect();
  return { top: r.top, left: r.left, x: r.x + r.width / 2, y: r.y + r.height / 2 };
}, [name, label]);
// Scrolling moves by whole pixels; the rest of a pixel is no shift.
const assertInPlace = (now, was) => assert.ok(Math.abs(now.top - was.top) < 1 && now.left === was.left,
  `moved from ${JSON.stringify(was)} to ${JSON.stringify(now)}`);
const underPointer = (page, { x, y }) => page.evaluate(([px, py]) => {
  const el = document.elementFromPoint(px, py);
  const b = el?.closest("button");
  return b ? `${b.closest(".friend-row")?.querySelector(".friend-name").textContent ?? ""}:${b.textContent}` : null;
}, [x, y]);

test("a pushed invitation unrolls above the list; the row under the pointer stays until the pointer leaves", async () => {
  const { page, problems, close } = await openSheet();
  const invite = await button(page, "Dachs", "Einladen");
  await page.mouse.move(invite.x, invite.y);
  await page.evaluate(() => window.__emit("coop://notification", {
    id: "n-1", code: 101, subject: "Einladung", match_id: "m-2", room_code: "", world_name: "Hain", host_name: "Fuchs", expires_at: 0,
  }));
  await page.waitForSelector(".notif-item");
  assertInPlace(await button(page, "Dachs", "Einladen"), invite);
  assert.equal(await underPointer(page, invite), "Dachs:Einladen");

  await page.mouse.move(40, 400); // over the rail
  const after = await button(page, "Dachs", "Einladen");
  assert.ok(after.top > invite.top, `the rows take their place below the box once the pointer has left (${after.top} vs ${invite.top})`);
  assert.deepEqual(problems, []);
  await close();
});

test("a refused request leaves; the rows below stay and no other button slides under the pointer", async () => {
  const { page, problems, close } = await openSheet();
  const refuse = await button(page, "Igel", "Ablehnen");
  const below = await button(page, "Fuchs", "Entfernen");
  await page.evaluate((friends) => { window.__answers.list_friends = friends; }, FRIENDS);
  await page.mouse.click(refuse.x, refuse.y);
  await page.waitForFunction(() => document.querySelectorAll(".friend-row").length === 3);
  assertInPlace(await button(page, "Fuchs", "Entfernen"), below);
  assert.equal(await underPointer(page, refuse), null);
  assert.deepEqual(problems, []);
  await close();
});
