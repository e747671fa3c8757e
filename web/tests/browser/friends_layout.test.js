// The friends sheet as rows come and go and as the server goes away: a
// request row leaving after its answer does not slide another button under
// the resting pointer, and the room held for that goes with the rest it was
// made for; what arrives above the list moves the rows down rather than
// under it; while the realtime connection is down nobody's presence is
// shown as current, and the line saying the server is away moves nothing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const friend = (id, name, state, changes = {}) => ({
  user_id: id, uid: id.slice(2), username: name, display_name: name, online: true, state, role: "player", ...changes,
});
const REQUEST = friend("u-9", "Igel", 2);
const FRIENDS = [friend("u-1", "Fuchs", 0), friend("u-2", "Dachs", 0), friend("u-3", "Eule", 0)];
const LOBBY = { active_lobby: { match_id: "m-1", room_code: "AB12CD", world_name: "Lichtung" } };
const AWAY = "RPC get_my_profile fehlgeschlagen: Failed to connect to 127.0.0.1 port 47310 after 0 ms: Couldn't connect to server";
const invitation = (id, world) => ({
  id, code: 101, subject: "Einladung", match_id: `m-${id}`, room_code: "", world_name: world, host_name: "Fuchs", expires_at: 0,
});

// No entrance runs on the sheet or its rows.
const settled = (page) => page.waitForFunction(() => document.getAnimations()
  .every((a) => a.playState !== "running" || !a.effect?.target?.closest?.(".friends-sheet")));

// The sheet of a signed-in player (or the sign-in sheet, for a restore
// that finds none). `init`: more of the page's set-up.
async function openSheet(answers = {}, init = "") {
  const view = await browser.open("?page=social", {
    init: init + fakeBridge({
      ...bootAnswers,
      restore_session: sessionView(LOBBY),
      refresh_profile: sessionView(LOBBY),
      list_friends: [REQUEST, ...FRIENDS],
      fetch_notifications: [],
      remove_friend: null,
      ...answers,
    }),
  });
  await view.page.waitForSelector(answers.restore_session?.logged_in === false ? "#auth-submit-btn" : ".friend-row");
  await settled(view.page);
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

// Every heading and button of the list that is not at the point where the
// document finds it (hidden under something, or outside the list's box).
const coveredInList = (page) => page.evaluate(() => {
  const box = document.querySelector(".friends-scroll").getBoundingClientRect();
  const covered = [];
  for (const el of document.querySelectorAll("#friends-list .friend-group, #friends-list button")) {
    const r = el.getBoundingClientRect();
    if (r.top >= box.bottom) continue; // below the fold, to be scrolled to
    const hit = document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2);
    const inside = r.top >= box.top && r.bottom <= box.bottom;
    if (!inside || !(hit === el || el.contains(hit))) {
      covered.push(`${el.closest(".friend-row")?.querySelector(".friend-name").textContent ?? "heading"}:${el.textContent}`);
    }
  }
  return covered;
});

// The list's own height, whatever it held for a pointer: no room above its
// first entry and no scrollbar for a list that fits.
const leftoverRoom = (page) => page.evaluate(() => {
  const list = document.getElementById("friends-list");
  const scroller = list.parentElement;
  return {
    // (the first entry's margin passes through the list's top)
    above: list.firstElementChild.getBoundingClientRect().top - list.getBoundingClientRect().top,
    scrolls: scroller.scrollHeight > scroller.clientHeight,
  };
});

describe("rows under the pointer", () => {
  test("a refused request leaves: no other button slides under the pointer; the room goes when the pointer leaves", async () => {
    const { page, problems, close } = await openSheet();
    const refuse = await button(page, "Igel", "Ablehnen");
    const below = await button(page, "Fuchs", "Entfernen");
    await page.evaluate((friends) => { window.__answers.list_friends = friends; }, FRIENDS);
    await page.mouse.click(refuse.x, refuse.y);
    await page.waitForFunction(() => document.querySelectorAll(".friend-row").length === 3);
    assertInPlace(await button(page, "Fuchs", "Entfernen"), below);
    assert.equal(await underPointer(page, refuse), null);

    // An invitation arriving above takes back the held room first.
    await page.evaluate((n) => window.__emit("coop://notification", n), invitation("n-1", "Hain"));
    await page.waitForSelector(".notif-item");
    assertInPlace(await button(page, "Fuchs", "Entfernen"), below);
    assert.deepEqual(await coveredInList(page), []);

    await page.mouse.move(40, 400); // over the rail
    assert.deepEqual(await leftoverRoom(page), { above: 0, scrolls: false });
    assert.deepEqual(problems, []);
    await close();
  });

  test("an invitation arriving above a request row right after sign-in leaves every button of the row in sight", async () => {
    // The player signs in with the pointer on "Anmelden", where the list
    // then appears; an invitation comes a moment later.
    const { page, problems, close } = await openSheet({
      restore_session: bootAnswers.restore_session, login_email: sessionView(),
      fetch_notifications: [invitation("n-1", "Hain")],
    });
    await page.fill("#auth-email", "spieler@example.com");
    await page.fill("#auth-password", "geheimes-passwort");
    const signIn = await page.locator("#auth-submit-btn").boundingBox();
    const at = { x: signIn.x + signIn.width / 2, y: signIn.y + signIn.height / 2 };
    await page.mouse.click(at.x, at.y);
    await page.waitForSelector(".friend-incoming");
    await settled(page);
    await page.mouse.move(at.x + 1, at.y);
    assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y).closest(".friend-row")
      ?.classList.contains("friend-friend"), at), true, "the pointer rests on a friend's row below the request");

    await page.evaluate((n) => window.__emit("coop://notification", n), invitation("n-2", "Weide"));
    await page.waitForFunction(() => document.querySelectorAll(".notif-item").length === 2);
    await settled(page);
    assert.deepEqual(await coveredInList(page), []);
    assert.deepEqual(problems, []);
    await close();
  });

  test("the room held after an answer does not outlive an outage and the next sign-in", async () => {
    // The pointer rests where the request was while the player goes on by
    // keyboard. The launcher's web view reports no leave when what lies
    // under a resting pointer goes away; Chromium does, so its leaves are
    // kept from the page here.
    const noLeaves = `for (const type of ["pointerleave", "pointerout", "mouseleave", "mouseout"]) {
      window.addEventListener(type, (event) => event.stopImmediatePropagation(), true);
    }`;
    const { page, problems, close } = await openSheet({ login_email: sessionView(LOBBY) }, noLeaves);
    const refuse = await button(page, "Igel", "Ablehnen");
    await page.evaluate((friends) => { window.__answers.list_friends = friends; }, FRIENDS);
    await page.mouse.click(refuse.x, refuse.y);
    await page.waitForFunction(() => document.querySelectorAll(".friend-row").length === 3);
    assert.ok((await leftoverRoom(page)).above > 0, "held while the pointer rests");

    await page.keyboard.press("Escape");
    await page.waitForFunction(() => document.getElementById("app").dataset.page === "home");
    await page.evaluate((err) => {
      window.__emit("coop://ws-status", { connected: true });
      window.__answers.refresh_profile = { err };
      window.__emit("coop://ws-status", { connected: false });
    }, AWAY);
    await page.waitForFunction(() => document.querySelector("#server-pill .status-text").textContent === "Server nicht erreichbar");
    // Back, the server no longer knows the session.
    await page.evaluate((view) => {
      window.__answers.refresh_profile = view;
      window.__emit("coop://ws-status", { connected: false });
    }, bootAnswers.restore_session);
    await page.waitForFunction(() => !document.getElementById("app").classList.contains("is-logged-in"));

    await page.evaluate((friends) => {
      window.__answers.list_friends = friends;
      window.__answers.refresh_profile = window.__answers.login_email;
    }, [REQUEST, ...FRIENDS]);
    await page.focus("#account-chip");
    await page.keyboard.press("Enter");
    await page.fill("#auth-email", "spieler@example.com");
    await page.fill("#auth-password", "geheimes-passwort");
    await page.press("#auth-password", "Enter");
    await page.waitForSelector(".friend-incoming");
    await settled(page);
    assert.deepEqual(await leftoverRoom(page), { above: 0, scrolls: false });
    assert.deepEqual(problems, []);
    await close();
  });
});

describe("while the realtime connection is down", () => {
  const FREUNDIN = friend("u-1", "Freundin", 0, {
    coop_active: true, coop_world_name: "Lichtung", coop_players: 1, coop_max_players: 4, coop_join_mode: "open",
  });
  const LIST = [REQUEST, FREUNDIN, friend("u-2", "Dachs", 0, { online: false })];

  // What the sheet claims of the friends, and every row's buttons and height.
  const shown = (page) => page.evaluate(() => ({
    count: document.getElementById("friends-count").textContent,
    lines: [...document.querySelectorAll(".friend-row")].map((row) => row.querySelector(".friend-meta").innerText),
    buttons: [...document.querySelectorAll(".friend-row")].map((row) => [...row.querySelectorAll("button")].map((b) => b.textContent)),
    dimmed: [...document.querySelectorAll(".friend-row.presence-unknown")].length,
  }));
  const tops = (page) => page.evaluate(() => [...document.querySelectorAll(".notif-item, .friend-row")]
    .map((el) => { const r = el.getBoundingClientRect(); return [Math.round(r.top), Math.round(r.height)]; }));
  const live = {
    count: "1 von 2 online",
    lines: ["Igel\nmöchte dein Freund sein", "Freundin\nonline\nSpielt in „Lichtung“ (1/4)", "Dachs\noffline"],
    buttons: [["Annehmen", "Ablehnen"], ["Beitreten", "Entfernen"], ["Entfernen"]],
    dimmed: 0,
  };

  // The connection lost after it stood, or never made at sign-in.
  for (const [name, before] of [["lost", [true, false]], ["never made", [false]]]) {
    test(`${name}: presence is claimed by nobody, the away line moves nothing; back once connected again`, async () => {
      const { page, problems, close } = await openSheet({
        list_friends: LIST, refresh_profile: sessionView(), restore_session: sessionView(),
        fetch_notifications: [invitation("n-1", "Hain")],
      });
      await page.waitForSelector(".notif-item");
      await settled(page);
      assert.deepEqual(await shown(page), live);
      const placed = await tops(page);

      await page.evaluate(([states, err]) => {
        window.__answers.refresh_profile = { err };
        window.__answers.list_friends = { err };
        for (const connected of states) window.__emit("coop://ws-status", { connected });
      }, [before, AWAY]);
      await page.waitForFunction(() => document.querySelector("#server-pill .status-text").textContent === "Server nicht erreichbar");
      await page.click("#refresh-social-btn");
      await page.waitForFunction(() => document.getElementById("friends-away").textContent !== "");
      assert.deepEqual(await shown(page), {
        count: "",
        lines: ["Igel\nmöchte dein Freund sein", "Freundin", "Dachs"],
        buttons: live.buttons,
        dimmed: 2,
      });
      assert.deepEqual(await tops(page), placed);

      await page.evaluate((list) => {
        window.__answers.refresh_profile = window.__answers.restore_session;
        window.__answers.list_friends = list;
        window.__emit("coop://ws-status", { connected: true });
      }, LIST);
      await page.waitForFunction(() => document.getElementById("friends-count").textContent !== "");
      assert.deepEqual(await shown(page), live);
      assert.equal(await page.textContent("#friends-away"), "");
      assert.deepEqual(await tops(page), placed);
      assert.deepEqual(problems, []);
      await close();
    });
  }
});
