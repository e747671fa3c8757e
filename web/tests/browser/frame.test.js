// The page's frame in browser mode (mock back-end): start-up, navigation,
// error toast and the pixel font as drawn.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { booted, screenshotPath, startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge } from "../support/fake_bridge.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

const pillText = (page) => page.locator("#server-pill .status-text").textContent();

describe("start-up", () => {
  test("signed out: boot ends, pill reads Nicht angemeldet, browser mode marked", async () => {
    const { page, problems, close } = await browser.open();
    await booted(page);
    await page.waitForFunction(() => document.querySelector("#server-pill .status-text").textContent !== "Verbinde…");
    assert.equal(await pillText(page), "Nicht angemeldet");
    assert.equal(await page.getAttribute("#server-pill", "class"), "presence is-muted");
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("is-browser")), true);
    assert.equal(await page.textContent("#chip-name"), "Anmelden");
    await page.waitForTimeout(300);
    await page.screenshot({ path: screenshotPath("frame-signed-out") });
    assert.deepEqual(problems, []);
    await close();
  });

  test("?login: restored session shows the pill as connected and the player's name", async () => {
    const { page, problems, close } = await browser.open("?login");
    await booted(page);
    await page.waitForFunction(() => document.querySelector("#server-pill .status-text").textContent !== "Verbinde…");
    assert.equal(await pillText(page), "Verbunden");
    assert.equal(await page.getAttribute("#server-pill", "class"), "presence is-ok");
    assert.equal(await page.textContent("#chip-name"), "Lampenhüter");
    assert.equal(await page.evaluate(() => document.getElementById("app").classList.contains("is-logged-in")), true);
    assert.deepEqual(problems, []);
    await close();
  });
});

describe("navigation", () => {
  const state = (page) => page.evaluate(() => ({
    page: document.getElementById("app").dataset.page,
    rail: [...document.querySelectorAll(".rail-btn.is-active")].map((b) => b.dataset.nav),
    sections: [...document.querySelectorAll("section.page.is-active")].map((s) => s.dataset.page),
  }));

  test("rail buttons, account chip and Escape switch pages", async () => {
    const { page, close } = await browser.open();
    await booted(page);
    await page.click('.rail-btn[data-nav="news"]');
    assert.deepEqual(await state(page), { page: "news", rail: ["news"], sections: ["news"] });
    await page.screenshot({ path: screenshotPath("frame-news") });
    await page.click("#account-chip");
    assert.deepEqual(await state(page), { page: "social", rail: ["social"], sections: ["social"] });
    await page.keyboard.press("Escape");
    assert.deepEqual(await state(page), { page: "home", rail: ["home"], sections: ["home"] });
    await close();
  });

  for (const [query, expected] of [
    ["?page=news", { page: "news", rail: ["news"], sections: ["news"] }],
    ["?page=home", { page: "home", rail: ["home"], sections: ["home"] }],
    ["?page=nirgendwo", { page: "nirgendwo", rail: [], sections: [] }],
  ]) {
    test(`${query} opens that page at start`, async () => {
      const { page, close } = await browser.open(query);
      await booted(page);
      assert.deepEqual(await state(page), expected);
      await close();
    });
  }
});

test("a failing command shows its text in the toast's error form", async () => {
  const init = () => { window.open = () => { throw new Error("Fenster blockiert"); }; };
  const { page, close } = await browser.open("", { init });
  await booted(page);
  await page.click(".rail-small[data-link]");
  await page.waitForSelector("#toast.is-shown.is-error");
  assert.equal(await page.textContent("#toast"), "Error: Fenster blockiert");
  await page.waitForTimeout(450);
  await page.screenshot({ path: screenshotPath("frame-error-toast") });
  await close();
});

test("the brand word is drawn in the pixel font, glyph by glyph", async () => {
  const { page, close } = await browser.open();
  await booted(page);
  const drawn = await page.evaluate(() => {
    const canvas = document.querySelector(".brand-word > canvas.px");
    const ctx = canvas.getContext("2d");
    // Scale 2 with a backing: font pixel (x, y) of the text sits at CSS
    // pixel ((x + 1) * 2, (y + 1) * 2); the device factor here is 1.
    const at = (x, y) => [...ctx.getImageData((x + 1) * 2, (y + 1) * 2, 1, 1).data];
    return {
      css: [canvas.style.width, canvas.style.height],
      label: canvas.getAttribute("aria-label"),
      text: canvas.parentElement.dataset.pxText,
      // "V": rows "X.X" "X.X" "X.X" "X.X" ".X." at rows 2 to 6.
      topLeft: at(0, 2),
      topMiddle: at(1, 2),
      bottomLeft: at(0, 6),
      bottomMiddle: at(1, 6),
      umlautRow: at(0, 0),
    };
  });
  assert.deepEqual(drawn.css, ["90px", "18px"]); // (4*11-1 + 2) * 2 by (7 + 2) * 2
  assert.equal(drawn.label, "Vellumbrook");
  assert.equal(drawn.text, "Vellumbrook");
  const lit = [0xd9, 0xc8, 0xff, 255];
  assert.deepEqual(drawn.topLeft, lit);
  assert.deepEqual(drawn.bottomMiddle, lit);
  assert.notDeepEqual(drawn.topMiddle, lit);
  assert.notDeepEqual(drawn.bottomLeft, lit);
  assert.notDeepEqual(drawn.umlautRow, lit);
  await close();
});

// An init script: counts the animation frames the page asks for
// (window.__frames) and sums the night layer's pixels (window.__nightSum()).
const watchNight = `(${() => {
  window.__frames = 0;
  const request = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => {
    window.__frames++;
    return request(callback);
  };
  window.__nightSum = () => {
    const canvas = document.getElementById("atmosphere");
    const pixels = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
    let sum = 0;
    for (let i = 0; i < pixels.length; i++) sum = (sum * 31 + pixels[i]) >>> 0;
    return sum;
  };
}})();`;
const night = (page) => page.evaluate(() => ({ sum: window.__nightSum(), frames: window.__frames }));

// The night layer is the page's only endless script-drawn motion: while the
// page is hidden (a minimized window) it asks for no frames and draws
// nothing, and it moves again once the page shows.
test("the night layer pauses while the page is hidden and resumes when it shows", async () => {
  const { page, problems, close } = await browser.open("", {
    init: `(${() => {
      let hidden = false;
      Object.defineProperty(document, "hidden", { get: () => hidden });
      window.__setHidden = (value) => {
        hidden = value;
        document.dispatchEvent(new Event("visibilitychange"));
      };
    }})(); ${watchNight}`,
  });
  await booted(page);
  await page.waitForTimeout(1500); // the darkness has eased towards its target
  await page.evaluate(() => window.__setHidden(true));
  await page.waitForTimeout(600); // a rest already begun runs out
  const hiddenFrom = await night(page);
  await page.waitForTimeout(1500);
  const hiddenTo = await night(page);
  assert.equal(hiddenTo.frames, hiddenFrom.frames, "no animation frames asked for while hidden");
  assert.equal(hiddenTo.sum, hiddenFrom.sum, "nothing drawn while hidden");
  await page.evaluate(() => window.__setHidden(false));
  await page.waitForFunction((before) => window.__nightSum() !== before, hiddenTo.sum, { timeout: 5000 });
  assert.deepEqual(problems, []);
  await close();
});

// While the game runs and the window has not the focus, the page holds its
// motion (CSS animations and the night layer) and its slide rotation, while
// the running poll goes on; the focus back, or the game's end, starts it
// all again from where it stood.
test("while the game runs and the window is not focused the motion holds; focus or the game's end resume it", async () => {
  const { page, problems, close } = await browser.open("", {
    init: fakeBridge({ ...bootAnswers, game_running: true }) + watchNight,
  });
  await booted(page);
  await page.waitForSelector("#app.is-running");
  const motion = () => page.evaluate(() => {
    const endless = document.getAnimations().filter((a) => a.effect?.getComputedTiming().iterations === Infinity);
    return {
      states: [...new Set(endless.map((a) => a.playState))],
      times: endless.map((a) => a.currentTime),
      night: window.__nightSum(),
      frames: window.__frames,
      slide: document.querySelector(".slide.is-active")?.style.backgroundImage,
    };
  });
  const polls = () => page.evaluate(() => window.__calls.filter((c) => c.cmd === "game_running").length);
  const nextPoll = async () => {
    const seen = await polls();
    // Polled on a timer: polling on animation frames would ask for frames.
    await page.waitForFunction((n) => window.__calls.filter((c) => c.cmd === "game_running").length > n, seen,
      { polling: 100 });
  };
  const blur = () => page.evaluate(() => window.dispatchEvent(new Event("blur")));
  const moving = async () => {
    assert.equal(await page.evaluate(() => document.documentElement.classList.contains("is-resting")), false);
    assert.deepEqual((await motion()).states, ["running"]);
    const before = (await motion()).night;
    await page.waitForFunction((sum) => window.__nightSum() !== sum, before, { timeout: 5000 });
  };

  await page.waitForTimeout(1500); // the darkness has eased towards its target
  await blur();
  assert.equal(await page.evaluate(() => document.documentElement.classList.contains("is-resting")), true);
  await nextPoll(); // a frame the night had begun is drawn by now
  const from = await motion();
  assert.deepEqual(from.states, ["paused"]);
  await nextPoll();
  await nextPoll();
  assert.deepEqual(await motion(), from, "nothing moved while resting, the running poll went on");

  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
  await moving();

  await blur();
  assert.deepEqual((await motion()).states, ["paused"]);
  await page.evaluate(() => { window.__answers.game_running = false; });
  await page.waitForFunction(() => !document.getElementById("app").classList.contains("is-running"));
  await moving();
  assert.deepEqual(problems, []);
  await close();
});
