// A random keyboard walk from a fixed seed, on each page state, while rows
// of the friends sheet come and go: after every key the focus stands on
// something shown that can hold it (a control, a region the page focused to
// scroll it, a row or heading held as a whole); and no key makes a command act on an item other than the one that
// had the focus when it was pressed.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { booted, startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";
import { rng as random } from "../../../tools/art/canvas.js";

const SEED = 0x5eed45;
const KEYS_PER_STATE = 120;
// Enter the most: a second Enter after a row's action is where it goes wrong.
const KEYS = ["Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Enter", "Enter", "Enter", "Enter", "Space", "Escape",
  "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"];

// Runs in the page before its script: a small game server behind the fake
// bridge, whose lists change by the commands and by `window.__happen`. Every
// id a command carries names its item: a friend's user id, or a notice's id
// (in its match and requester ids as "m-<id>", "r-<id>").
function server() {
  const friend = (n, state, online) => ({
    user_id: `u-${n}`, uid: String(n), username: `f${n}`, display_name: `Freund ${n}`, state, online, role: "player",
    coop_active: online && n % 2 === 0, coop_world_name: `Welt ${n}`, coop_join_mode: n % 4 === 0 ? "open" : "ask",
  });
  const notice = (n, code) => ({
    id: `n-${n}`, code, subject: `Nachricht ${n}`, match_id: `m-n-${n}`, room_code: "", world_name: `Welt ${n}`,
    host_name: "Fuchs", requester_user_id: `r-n-${n}`, requester_name: "Igel", requester_uid: "7", expires_at: 0,
  });
  let next = 100;
  const world = {
    friends: [friend(1, 2, true), friend(2, 2, false), ...Array.from({ length: 7 }, (_, i) => friend(i + 3, 0, i % 2 === 0)), friend(10, 1, false)],
    notices: [notice(1, 101), notice(2, 102), notice(3, 101), notice(4, 104)],
  };
  const without = (list, test) => list.filter((x) => !test(x));
  let launches = 0;
  Object.assign(window.__answers, {
    list_friends: () => world.friends,
    fetch_notifications: () => world.notices,
    accept_friend: ({ userId }) => {
      world.friends = world.friends.map((f) => (f.user_id === userId ? { ...f, state: 0 } : f));
      return {};
    },
    remove_friend: ({ userId }) => {
      world.friends = without(world.friends, (f) => f.user_id === userId);
      return {};
    },
    dismiss_notification: ({ notificationId }) => {
      world.notices = without(world.notices, (n) => n.id === notificationId);
      return {};
    },
    coop_respond_join_request: ({ notificationId }) => {
      world.notices = without(world.notices, (n) => n.id === notificationId);
      return {};
    },
    coop_request_join: ({ hostUserId }) => ({ status: "approved", match_id: `m-${hostUserId}` }),
    coop_invite_friend: {},
    launch_join_match: {},
    launch_game: () => (++launches % 2 ? { err: "Das Spiel konnte nicht gestartet werden." } : "Spiel gestartet."),
    set_world_join_mode: {},
    save_settings: {},
    open_external: {},
    read_doc_image: "",
    logout: { logged_in: false, role: "player", cloud_save: { has_save: false }, active_lobby: null },
  });
  // Rows that arrive and leave without a key: a pushed notice, a friend
  // changing presence, a new request, the realtime connection dropping and
  // standing again.
  window.__happen = (pick) => {
    const n = next++;
    const kinds = [
      () => {
        const pushed = notice(n, [101, 102, 104][n % 3]);
        world.notices = [pushed, ...world.notices];
        window.__emit("coop://notification", pushed);
      },
      () => {
        const mutual = world.friends.filter((f) => f.state === 0);
        const one = mutual[n % Math.max(1, mutual.length)];
        if (one) world.friends = world.friends.map((f) => (f === one ? { ...f, online: !f.online } : f));
        window.__emit("coop://presence", {});
      },
      () => {
        world.friends = [friend(n, 2, true), ...world.friends];
        window.__emit("coop://presence", {});
      },
      () => window.__emit("coop://ws-status", { connected: false }),
      () => window.__emit("coop://ws-status", { connected: true }),
    ];
    kinds[Math.floor(pick * kinds.length)]();
  };
}

// The item the focus is on (the id in a row's key), or "" outside the rows;
// and whether the focus stands where the player sees it and can go on from.
function focusNow() {
  const el = document.activeElement;
  const row = el?.closest("[data-item]");
  const shown = el && el !== document.body && el.isConnected && !el.closest("[inert], [hidden]")
    && el.checkVisibility({ visibilityProperty: true });
  const stop = shown && (el.tabIndex >= 0 || el.hasAttribute("tabindex") || row === el || /^H\d$/.test(el.tagName));
  const name = el ? el.dataset?.item ?? el.id ?? "" : "";
  return {
    item: row ? row.dataset.item.replace(/^[a-z]+:/, "") : "",
    where: `${el?.tagName ?? "nothing"} ${name || el?.getAttribute("aria-label") || el?.textContent.trim().slice(0, 20)}`,
    ok: Boolean(stop),
  };
}

// Runs in the page after a key: waits until every command it caused has
// been answered, then answers where the focus is, the commands made since
// the `from`th, and, after letting `pick` happen (or nothing), where the
// focus is before the next key.
// `jump` (or null): the walk goes on from a row's control instead (the one
// at that fraction of those shown), or from the rail's "Freunde" when none
// is shown, so that it spends its keys where rows come and go; now and then
// from "Spielen", whose launches fail and succeed in turn.
async function afterKey([from, pick, jump]) {
  while (window.__pending > 0) await new Promise((resolve) => setTimeout(resolve, 5));
  const now = window.__focusNow();
  const made = window.__calls.slice(from);
  if (pick !== null) window.__happen(pick);
  if (jump !== null) {
    const actions = [...document.querySelectorAll("[data-action]")]
      .filter((el) => !el.closest("[inert], [hidden]") && el.checkVisibility({ visibilityProperty: true }));
    const play = document.getElementById("play-btn");
    const to = jump < 0.3 && !play.closest("[inert]") && play.checkVisibility() ? play
      : actions[Math.floor(jump * actions.length)] ?? document.querySelector('[data-nav="social"]');
    to.focus({ focusVisible: true });
  }
  return { now, made, before: window.__focusNow(), calls: window.__calls.length };
}

const ID_ARGS = ["userId", "targetUserId", "hostUserId", "notificationId", "requesterUserId", "matchId"];
// Whether `id` (a command's argument) names the item `item`.
const names = (id, item) => item !== "" && (id === item || id.endsWith(`-${item}`));

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const signedOut = { logged_in: false, role: "player", cloud_save: { has_save: false }, active_lobby: null };

describe("a random keyboard walk while rows come and go", () => {
  for (const [index, { name, query, session }] of [
    { name: "home, signed in", query: "", session: sessionView() },
    { name: "Freunde with requests and notices", query: "?page=social", session: sessionView() },
    { name: "Patchnotes", query: "?page=news", session: sessionView() },
    { name: "Optionen", query: "?page=settings", session: sessionView() },
    { name: "signed out", query: "", session: signedOut },
  ].entries()) {
    test(name, async () => {
      const { page, close } = await browser.open(query, {
        init: `${fakeBridge({ ...bootAnswers, restore_session: session, refresh_profile: session })}(${server})();`
          + `window.__focusNow = ${focusNow};`,
      });
      await booted(page);
      await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "restore_session"));
      const next = random(SEED + index);
      const trail = [];
      await page.keyboard.press("Tab");
      let state = await page.evaluate(afterKey, [0, null, null]);
      // The item the player chose: where Tab, Shift+Tab or an arrow (or a
      // jump of the walk) put the focus. A focus the page moved onto another
      // item's control is not chosen, and a key there must not act on it.
      let chosen = state.before.item;
      const made = new Map();
      for (let step = 0; step < KEYS_PER_STATE; step++) {
        const key = KEYS[Math.floor(next() * KEYS.length)];
        const pick = next() < 0.15 ? next() : null;
        const jump = next() < 0.15 ? next() : null;
        const { before } = state;
        await page.keyboard.press(key);
        state = await page.evaluate(afterKey, [state.calls, pick, jump]);
        const { now } = state;
        trail.push(`${key} on ${before.where} (chosen "${chosen}") -> ${now.where}`);
        const story = `step ${step}, walk so far:\n  ${trail.slice(-12).join("\n  ")}`;
        assert.ok(now.ok, `the focus is on nothing shown: ${now.where}; ${story}`);
        for (const { cmd, args } of state.made) {
          made.set(cmd, (made.get(cmd) ?? 0) + 1);
          for (const arg of ID_ARGS.filter((a) => args[a])) {
            assert.ok(names(args[arg], chosen), `${cmd} acted on ${args[arg]}, the player chose "${chosen}"; ${story}`);
          }
        }
        if (/Tab|Arrow/.test(key)) chosen = now.item;
        if (jump !== null) chosen = state.before.item;
      }
      if (process.env.VB_WALK_STATS) console.log(name, Object.fromEntries(made));
      await close();
    });
  }
});
