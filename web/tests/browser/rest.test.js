// The page at rest beside a running game (the window without the focus):
// nothing moves, yet whatever enters meanwhile (a page's sheets, a friend's
// row, a pushed notice and its toast, the avatar picker, a version's notes,
// an enlarged picture) shows at once as it ends, an entrance under way when
// the rest begins ends there, the held endless motion keeps its frame, and
// the end of the rest plays none of it again.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";
// Seeded, so that a failing walk can be replayed.
import { rng } from "../../../tools/art/canvas.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const friend = (n) => ({
  user_id: `u-${n}`, uid: `${n}`, username: `freund${n}`, display_name: `Freund ${n}`, online: n % 2 === 0,
  state: 0, role: "player",
});

// Every picture of the notes: one pixel.
const PICTURE = "data:image/png;base64,"
  + "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAQAAAC1HAwCAAAAC0lEQVR42mNkYAAAAAYAAjCB0C8AAAAASUVORK5CYII=";

// In the page: how each shown element marked `data-entered` is drawn, and
// what would keep it from being drawn whole (an animation under way, a
// part of it see-through, masked, shifted or scaled).
function shown(el) {
  return el.getClientRects().length > 0 && !el.closest("[inert], [hidden]");
}

function inspect() {
  const drawn = {};
  const faults = [];
  for (const el of document.querySelectorAll("[data-entered]")) {
    if (!window.__shown(el)) continue;
    const name = el.dataset.entered;
    const style = getComputedStyle(el);
    drawn[name] = [style.opacity, style.transform, style.maskSize || style.webkitMaskSize, style.clipPath].join(" | ");
    for (let up = el; up; up = up.parentElement) {
      if (getComputedStyle(up).opacity !== "1") faults.push(`${name}: opacity ${getComputedStyle(up).opacity} on ${up.id || up.className}`);
    }
    const matrix = new DOMMatrixReadOnly(style.transform === "none" ? undefined : style.transform);
    if (matrix.a !== 1 || matrix.d !== 1 || matrix.m42 !== 0) faults.push(`${name}: transform ${style.transform}`);
    if (style.maskImage !== "none" && !/^100% 100%/.test(style.maskSize)) faults.push(`${name}: mask ${style.maskSize}`);
    if (style.visibility !== "visible") faults.push(`${name}: ${style.visibility}`);
  }
  const running = document.getAnimations().filter((a) => a.playState === "running")
    .map((a) => `${a.animationName ?? a.transitionProperty} on ${a.effect?.target?.id || a.effect?.target?.className}`);
  return { drawn, faults, running };
}

// In the page: the frame shown by every endless animation. `hold` keeps
// them (and their times) as they stand; later calls answer those of them
// still shown whose frame is not the one kept.
function endlessFrames(hold) {
  const frame = (a) => {
    const style = getComputedStyle(a.effect.target, a.effect.pseudoElement);
    return `${a.animationName}: ${style.opacity} ${style.transform} ${style.backgroundPosition} ${style.filter}`;
  };
  const endless = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations === Infinity);
  if (hold) {
    window.__heldFrames = new Map(endless.map((a) => [a, frame(a)]));
    window.__heldTimes = new Map(endless.map((a) => [a, a.currentTime]));
  }
  return endless.filter((a) => window.__heldFrames.has(a) && window.__heldFrames.get(a) !== frame(a))
    .map((a) => `${window.__heldFrames.get(a)} now ${frame(a)}`);
}

// Marks what an action made enter, under `name`; only the shown ones count.
function mark(selector, name) {
  document.querySelectorAll(selector).forEach((el, i) => { el.dataset.entered = `${name} ${i}`; });
}

// The actions that make something enter, each with what it waits for and
// what it then marks. Each runs in the page with its argument.
const ACTIONS = {
  page: {
    pick: (rand) => ["home", "news", "social", "settings"][Math.floor(rand() * 4)],
    run: (name) => document.querySelector(`.rail-btn[data-nav="${name}"]`).click(),
    ready: (name) => document.getElementById("app").dataset.page === name,
    marks: ".page.is-active > *, .page.is-active .sheet",
  },
  // A friend's row, drawn on the sheet shown or on the sheet shown later.
  friend: {
    pick: (rand, n) => [n, rand() < 0.5],
    run: ([n, show]) => {
      if (show) document.querySelector('.rail-btn[data-nav="social"]').click();
      window.__answers.list_friends = [...window.__answers.list_friends, {
        user_id: `u-${n}`, uid: `${n}`, username: `freund${n}`, display_name: `Freund ${n}`, online: true, state: 0,
        role: "player",
      }];
      window.__emit("coop://presence", {});
    },
    ready: ([n]) => [...document.querySelectorAll(".friend-row")].some((row) => row.textContent.includes(`Freund ${n}`)),
    marks: ".friend-row, .page.is-active > *",
  },
  notice: {
    pick: (rand, n) => n,
    run: (n) => window.__emit("coop://notification", {
      id: `n-${n}`, code: 101, subject: `Einladung ${n}`, match_id: `m-${n}`, room_code: "", world_name: `Welt ${n}`,
      host_name: "Fuchs", expires_at: 0,
    }),
    ready: (n) => document.querySelector(".notif-line")?.textContent.includes(`Welt ${n}`)
      && document.getElementById("toast").textContent === `Einladung ${n}`,
    marks: ".notif-item, #toast",
  },
  picker: {
    pick: () => null,
    run: () => {
      document.querySelector('.rail-btn[data-nav="social"]').click();
      document.getElementById("profile-avatar").click();
    },
    ready: () => document.getElementById("app").dataset.page === "social",
    marks: "#avatar-picker, .page.is-active > *",
  },
  version: {
    pick: (rand) => rand(),
    run: (at) => {
      document.querySelector('.rail-btn[data-nav="news"]').click();
      const items = document.querySelectorAll(".version-item");
      items[Math.floor(at * Math.min(items.length, 6))].click();
    },
    ready: () => document.getElementById("notes-body").classList.contains("is-in"),
    marks: "#notes-body > :nth-child(-n + 8), .page.is-active > *",
  },
  // A version's picture, once it has loaded, enlarged.
  picture: {
    pick: () => null,
    run: () => {
      document.querySelector('.rail-btn[data-nav="news"]').click();
      for (const item of document.querySelectorAll(".version-item")) {
        if (document.querySelector("#notes-body .md-img")) break;
        item.click();
      }
    },
    ready: () => document.querySelector("#notes-body .md-img.is-loaded"),
    then: () => document.querySelector("#notes-body .md-img.is-loaded").click(),
    done: () => document.getElementById("lightbox").classList.contains("is-open"),
    marks: "#lightbox, #lightbox img, #notes-body .md-img.is-loaded img",
  },
};

// The kinds of entrance in a random order, each once before any comes again.
function kinds(rand) {
  let bag = [];
  return () => {
    if (bag.length === 0) {
      bag = Object.keys(ACTIONS);
      for (let i = bag.length - 1; i > 0; i--) {
        const j = Math.floor(rand() * (i + 1));
        [bag[i], bag[j]] = [bag[j], bag[i]];
      }
    }
    return bag.pop();
  };
}

async function act(page, rand, next, n) {
  const name = next();
  const action = ACTIONS[name];
  const arg = action.pick(rand, n);
  // An enlarged picture covers the page; it goes before anything else.
  await page.evaluate(() => {
    const box = document.getElementById("lightbox");
    if (!box.hidden) box.click();
    document.querySelectorAll("[data-entered]").forEach((el) => el.removeAttribute("data-entered"));
  });
  await page.waitForFunction(() => document.getElementById("lightbox").hidden);
  const what = `${name}(${JSON.stringify(arg) ?? ""})`;
  const waited = (err) => { throw new Error(`${what}: ${err.message}`); };
  await page.evaluate(action.run, arg);
  await page.waitForFunction(action.ready, arg).catch(waited);
  if (action.then) {
    await page.evaluate(action.then);
    await page.waitForFunction(action.done).catch(waited);
  }
  await page.evaluate(([marks, as]) => window.__mark(marks, as), [action.marks, name]);
  return what;
}

test("at rest, what enters shows at once as it ends, nothing runs, and the rest's end replays nothing", async () => {
  const { page, problems, close } = await browser.open("?page=social", {
    init: fakeBridge({
      ...bootAnswers, game_running: true, restore_session: sessionView(), refresh_profile: sessionView(),
      list_friends: [friend(1), friend(2)], fetch_notifications: [], set_avatar: sessionView(),
      read_doc_image: PICTURE,
    }) + `window.__inspect = ${inspect}; window.__shown = ${shown}; window.__endlessFrames = ${endlessFrames}; window.__mark = ${mark};`,
  });
  await page.waitForSelector("#app.is-running");
  await page.waitForSelector(".friend-row");
  const rand = rng(45);
  const next = kinds(rand);
  let n = 10;
  for (let round = 0; round < 3; round++) {
    // Something starts entering just before the rest begins.
    const walk = [await act(page, rand, next, n++)];
    const { moved, resting } = await page.evaluate(async () => {
      window.__endlessFrames(true);
      window.dispatchEvent(new Event("blur"));
      await Promise.all(document.getAnimations().map((a) => a.ready.catch(() => {})));
      return { moved: window.__endlessFrames(), resting: document.documentElement.classList.contains("is-resting") };
    });
    assert.equal(resting, true);
    assert.deepEqual(moved, [], "the endless motion holds on the frame it showed");
    const cut = await page.evaluate(() => window.__inspect());
    assert.deepEqual([cut.faults, cut.running], [[], []], `under way at the rest's start: ${walk}`);

    let entered = Object.keys(cut.drawn).length;
    for (let step = 0; step < 5; step++) {
      walk.push(await act(page, rand, next, n++));
      const look = await page.evaluate(() => window.__inspect());
      assert.deepEqual([look.faults, look.running], [[], []], `at rest: ${walk.join(" ")}`);
      assert.deepEqual(await page.evaluate(() => window.__endlessFrames()), [], `held: ${walk.join(" ")}`);
      entered += Object.keys(look.drawn).length;
    }
    assert.ok(entered > 0, `something entered: ${walk.join(" ")}`);

    // The focus comes back: what entered stays as drawn, and no entrance is
    // left to play.
    const back = await page.evaluate(() => {
      const look = window.__inspect;
      // The toast leaves on its own time.
      document.getElementById("toast").removeAttribute("data-entered");
      const before = look().drawn;
      window.dispatchEvent(new Event("focus"));
      // The held motion goes on where it stood, its start moved back onto
      // the page's step grid (by less than a step, 400 ms).
      const restarted = [...window.__heldTimes].filter(([a, t]) => a.playState !== "idle"
        && !(a.currentTime >= t && a.currentTime < t + 400)).map(([a, t]) => `${a.animationName} ${t} now ${a.currentTime}`);
      // (What entered on a page not shown plays when it is shown.)
      const entered = [...document.querySelectorAll("[data-entered]")].filter(window.__shown);
      return {
        before,
        restarted,
        after: look().drawn,
        left: document.getAnimations()
          .filter((a) => a.playState === "running" && a.effect?.getComputedTiming().iterations !== Infinity
            && entered.includes(a.effect.target))
          .map((a) => `${a.animationName ?? a.transitionProperty} on ${a.effect.target.className}`),
      };
    });
    assert.deepEqual(back.after, back.before, `unchanged by the rest's end: ${walk.join(" ")}`);
    assert.deepEqual(back.left, [], `nothing plays again: ${walk.join(" ")}`);
    assert.deepEqual(back.restarted, [], "the held motion goes on from where it stood");
    // An entered row loses its entrance, so a later redraw does not play it.
    await page.waitForFunction(() => document.querySelectorAll(".page.is-active .is-entering").length === 0);
  }
  assert.deepEqual(problems, []);
  await close();
});

// An entrance that starts during the rest and is shown when it ends: the
// sheets' unroll keeps no fill past its end, so while held past its end it
// is no animation of the document at all, and the rest's end must still end
// it rather than let it play from its first frame.
const SIGNED_OUT = { logged_in: false, role: "player", cloud_save: { has_save: false }, active_lobby: null };
const ENTRANCES = [
  {
    name: "the sign-in sheet after the launcher ended the session",
    run: () => {
      window.__answers.refresh_profile = window.__signedOut;
      window.__emit("coop://presence", {});
    },
    ready: () => !document.getElementById("auth-view").hidden,
    target: "#auth-view",
  },
  {
    name: "a page's sheets",
    run: () => document.querySelector('.rail-btn[data-nav="news"]').click(),
    ready: () => document.getElementById("app").dataset.page === "news",
    target: ".page.is-active .sheet",
  },
  {
    name: "a pushed notice",
    run: () => window.__emit("coop://notification", {
      id: "n-1", code: 101, subject: "Einladung", match_id: "m-1", room_code: "", world_name: "Welt", host_name: "Fuchs",
      expires_at: 0,
    }),
    ready: () => document.querySelector(".notif-item") !== null,
    target: ".notif-item",
  },
];

test("an entrance that started during the rest is not played again when the focus returns", async (t) => {
  for (const entrance of ENTRANCES) {
    await t.test(entrance.name, async () => {
      const { page, problems, close } = await browser.open("?page=social", {
        init: fakeBridge({
          ...bootAnswers, game_running: true, restore_session: sessionView(), refresh_profile: sessionView(),
          list_friends: [friend(1)], fetch_notifications: [], logout: SIGNED_OUT,
        }) + `window.__signedOut = ${JSON.stringify(SIGNED_OUT)};`,
      });
      await page.waitForSelector("#app.is-running");
      await page.waitForSelector(".friend-row");
      await page.evaluate(() => window.dispatchEvent(new Event("blur")));
      await page.waitForFunction(() => document.documentElement.classList.contains("is-resting"));
      await page.evaluate(entrance.run);
      await page.waitForFunction(entrance.ready);
      const back = await page.evaluate((selector) => {
        window.dispatchEvent(new Event("focus"));
        return [...document.querySelectorAll(selector)].map((el) => {
          const style = getComputedStyle(el);
          return {
            transform: style.transform,
            mask: style.maskImage === "none" ? "none" : style.maskSize,
            opacity: style.opacity,
            playing: el.getAnimations().filter((a) => a.effect.getComputedTiming().iterations !== Infinity)
              .map((a) => `${a.animationName} at ${a.currentTime}`),
          };
        });
      }, entrance.target);
      assert.ok(back.length > 0);
      for (const look of back) assert.deepEqual(look, { transform: "none", mask: "none", opacity: "1", playing: [] });
      assert.deepEqual(problems, []);
      await close();
    });
  }
});
