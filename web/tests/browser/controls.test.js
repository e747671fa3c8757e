// What every control owes a player, whatever its kind: keyboard focus shows
// as the teal ring around it (stepped boxes clip themselves, and a scrolling
// list, the banner, the unrolling avatar picker or the window's own edge
// clip what lies outside them), and a press that shows
// on a button is a click, also on its top edge, which the pressed button
// leaves as it moves down.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { PNG } from "pngjs";
import { booted, screenshotPath, inPlace, startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const TEAL = [0x4f, 0xe3, 0xc1];

// Reaches `selector` by the keyboard, as a player would: back from it and
// forward again.
async function tabTo(page, selector) {
  await page.focus(selector);
  await page.keyboard.press("Shift+Tab");
  await page.keyboard.press("Tab");
  assert.equal(await page.evaluate((s) => document.activeElement?.matches(`${s}:focus-visible`), selector), true);
}

// The window buttons touch the window's edge: their ring lies 2 to 4 px
// inside them.
const INSIDE = { inside: true };

describe("keyboard focus shows a teal ring 2 to 4 px outside the control, on all four sides", () => {
  for (const [query, cases, opening] of [
    ["?login&update", [
      ["[data-win=minimize]", "„Minimieren“ (at the window's top edge)", INSIDE],
      ["[data-win=close]", "„Schließen“ (in the window's top right corner)", INSIDE],
      ["#version-ribbon", "the patch ribbon (a stepped board pin)"],
      [".banner-item.is-active", "the banner (inside the clipped banner area)"],
      ["#play-btn", "the play button (a stepped stone)"],
      ["#play-options", "the key button (a stepped side stone)"],
      ["#update-btn", "the download button (a small gold button)"],
    ]],
    ["?login&page=settings", [
      ["#cancel-settings-btn", "„Zurücksetzen“ (a ghost button at the foot of the scrolling form)"],
      ["#settings-form .btn-teal", "„Speichern“ (a teal button)"],
    ]],
    ["?login&page=news", [["#version-list li:nth-child(2) .version-item", "a version (inside the scrolling list)"]]],
    ["?login&page=social", [
      ["#join-mode button:first-of-type", "a join mode (a segment beside the others)"],
      [".avatar-option:first-child", "the first avatar (at the open picker's left edge)"],
      [".avatar-option:last-child", "the second avatar (at the open picker's right edge)"],
    ], "#profile-avatar"],
  ]) {
    describe(query, () => {
      let view;
      before(async () => {
        view = await browser.open(query);
        await booted(view.page);
        if (opening) await view.page.click(opening);
        await view.page.mouse.move(1279, 400);
      });
      after(() => assert.deepEqual(view.problems, []));

      for (const [selector, what, { inside = false } = {}] of cases) {
        test(what, async () => {
          const { page } = view;
          await page.waitForSelector(selector);
          await tabTo(page, selector);
          // Where the element stands once its entrance, and that of what
          // holds it, has ended.
          await inPlace(page, selector);
          const box = await page.evaluate((s) => document.querySelector(s).getBoundingClientRect().toJSON(), selector);
          // 8 px round it, as far as the window reaches.
          const x = Math.max(0, Math.floor(box.x) - 8);
          const y = Math.max(0, Math.floor(box.y) - 8);
          const clip = { x, y, width: Math.min(1280, Math.ceil(box.right) + 8) - x, height: Math.min(760, Math.ceil(box.bottom) + 8) - y };
          const shot = PNG.sync.read(await page.screenshot({ clip }));
          // The pixel at the middle of the ring's width, 3 px out (or in).
          const colour = (x, y) => {
            const at = ((Math.floor(y) - clip.y) * shot.width + Math.floor(x) - clip.x) * 4;
            return [shot.data[at], shot.data[at + 1], shot.data[at + 2]];
          };
          const out = inside ? -3 : 3;
          const sides = {
            top: colour(box.x + box.width / 2, box.y - out),
            bottom: colour(box.x + box.width / 2, box.y + box.height + out - (inside ? 1 : 0)),
            left: colour(box.x - out, box.y + box.height / 2),
            right: colour(box.x + box.width + out - (inside ? 1 : 0), box.y + box.height / 2),
          };
          const off = Object.entries(sides).filter(([, c]) => c.some((v, i) => Math.abs(v - TEAL[i]) > 8));
          if (off.length) await page.screenshot({ path: screenshotPath(`focus-missing-${selector.replace(/\W+/g, "_")}`) });
          assert.deepEqual(off, [], `no ring on these sides of ${selector}`);
        });
      }
    });
  }
});

describe("a press on a button's top edge, released where it was pressed, clicks it", () => {
  for (const [query, selector, what] of [
    ["?login&page=settings", "#cancel-settings-btn", "a button (moves down 2 px while pressed)"],
    ["?login", "#play-options", "the key button (moves down 2 px while pressed)"],
    ["?login", "#play-btn", "the play button (its face moves, the stone stays)"],
  ]) {
    for (const edge of [0.5, 1.5]) {
      test(`${what}, ${edge} px below its top`, async () => {
        const { page } = await browser.open(query);
        await booted(page);
        // Measured where it stays: a sheet that unrolls moves it down.
        await inPlace(page, selector);
        const box = await page.evaluate((s) => {
          const el = document.querySelector(s);
          window.__clicks = 0;
          // Counted before any handler of the page may move the view elsewhere.
          el.addEventListener("click", () => window.__clicks++, { capture: true });
          el.addEventListener("click", (e) => e.stopImmediatePropagation(), { capture: true });
          return el.getBoundingClientRect().toJSON();
        }, selector);
        await page.mouse.move(box.x + box.width / 2, box.y + edge);
        await page.mouse.down();
        // Released once the press shows and the button (or its face) has moved.
        await page.waitForFunction((s) => {
          const el = document.querySelector(s);
          const moving = el.matches(".stone") ? el.querySelector(".stone-face") : el;
          return el.matches(":active") && moving.getAnimations().length === 0 && getComputedStyle(moving).transform !== "none";
        }, selector);
        await page.mouse.up();
        assert.equal(await page.evaluate(() => window.__clicks), 1);
      });
    }
  }
});

// A control whose command runs keeps the keyboard's focus and its ring while
// it is busy, looks as it does disabled, starts nothing on a second Enter,
// and takes Enter again once its command is done. The command is held until
// the test lets it answer (a refusal, so the control stays where it was).
describe("a busy control keeps the focus, ignores Enter, and takes it again when done", () => {
  const holdCommand = (cmd) => `{
    const invoke = window.__VB_BRIDGE__.invoke;
    window.__held = [];
    window.__VB_BRIDGE__.invoke = (c, args) => (c !== ${JSON.stringify(cmd)} ? invoke(c, args)
      : new Promise((resolve) => window.__held.push(resolve)).then(() => invoke(c, args)));
  }`;
  const signedIn = { restore_session: sessionView(), list_friends: [], fetch_notifications: [] };
  for (const { what, answers, fields, button, command } of [
    { what: "„Anmelden“", answers: {}, button: "#auth-submit-btn", command: "login_email",
      fields: { "#auth-email": "wanderer@example.org", "#auth-password": "geheim-genug" } },
    { what: "„Hinzufügen“ of a friend", answers: signedIn, button: "#add-friend-btn", command: "add_friend",
      fields: { "#friend-query": "100777" } },
    { what: "„Beitreten“ by room code", answers: signedIn, button: "#join-code-btn", command: "coop_resolve_code",
      fields: { "#join-code-input": "KX4T9Q" } },
    { what: "„Setzen“ of a role", answers: { ...signedIn, restore_session: sessionView({ role: "admin" }) },
      button: "#admin-role-submit", command: "admin_set_role", fields: { "#admin-target-uid": "100777" } },
  ]) {
    test(what, async () => {
      const { page, problems, close } = await browser.open("?page=social", {
        init: fakeBridge({ ...bootAnswers, ...answers, [command]: { err: "abgelehnt" } }) + holdCommand(command),
      });
      await booted(page);
      await page.waitForSelector(button, { state: "visible" });
      for (const [field, value] of Object.entries(fields)) await page.fill(field, value);
      await tabTo(page, button);
      const held = () => page.evaluate(() => window.__held.length);
      const state = () => page.evaluate((s) => {
        const el = document.querySelector(s);
        const look = getComputedStyle(el);
        return {
          focus: document.activeElement === el && el.matches(":focus-visible"),
          busy: el.getAttribute("aria-disabled") === "true",
          look: [look.opacity, look.pointerEvents, look.filter, look.cursor],
          classes: el.className,
        };
      }, button);

      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.__held.length === 1);
      const busy = await state();
      assert.deepEqual([busy.focus, busy.busy], [true, true]);
      await page.keyboard.press("Enter");
      assert.equal(await held(), 1);

      await page.evaluate(() => window.__held[0]());
      await page.waitForFunction((s) => !document.querySelector(s).hasAttribute("aria-disabled"), button);
      assert.deepEqual((await state()).focus, true);
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => window.__held.length === 2);

      // Busy looks as disabled did: the same button disabled, with the
      // classes it had while busy.
      const disabledLook = await page.evaluate(({ s, classes }) => {
        const el = document.querySelector(s);
        el.removeAttribute("aria-disabled");
        el.className = classes;
        el.disabled = true;
        const look = getComputedStyle(el);
        return [look.opacity, look.pointerEvents, look.filter, look.cursor];
      }, { s: button, classes: busy.classes });
      assert.deepEqual(busy.look, disabledLook);
      assert.deepEqual(problems, []);
      await close();
    });
  }
});
