// The keyboard's focus: Tab stops only on what the player can see, on every
// page, and a focus whose control goes away (or whose page is left) lands on
// a control that is shown instead of on nothing.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { booted, inPlace, startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";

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
