// Pushed notifications arriving far faster than a page can draw: the page
// keeps answering the player while they come, and shows the newest once
// they stop.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { startBrowser } from "../support/browser.js";
import { bootAnswers, fakeBridge, sessionView } from "../support/fake_bridge.js";
import { NOTICE_ITEMS } from "../../src/pages/social_model.js";

let browser;
before(async () => { browser = await startBrowser(); });
after(async () => { await browser?.stop(); });

// Runs in the page: pushes invitations in bursts of `perTask`, one burst per
// task, until window.__stopFlood is set; counts them in window.__pushed.
function startFlood(perTask) {
  window.__pushed = 0;
  window.__stopFlood = false;
  const burst = () => {
    if (window.__stopFlood) return;
    for (let i = 0; i < perTask; i++) {
      const n = ++window.__pushed;
      window.__emit("coop://notification", {
        id: `flood-${n}`, code: 101, subject: `Einladung ${n}`, match_id: `m-${n}`, room_code: "",
        world_name: `Welt ${n}`, host_name: "Fuchs", expires_at: 0,
      });
    }
    setTimeout(burst, 0);
  };
  burst();
}

test("a flood of pushed notifications: a click is answered while it runs, the newest shows after", async () => {
  const { page, problems, close } = await browser.open("?page=social", {
    init: fakeBridge({ ...bootAnswers, restore_session: sessionView(), list_friends: [], fetch_notifications: [] }),
  });
  // Pushes that come before the page listens are lost; the flood goes on
  // until it is stopped, so the page is in it once an item shows.
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "fetch_notifications"));
  await page.evaluate(startFlood, 200);
  await page.waitForFunction(() => window.__pushed > 2000 && document.querySelector(".notif-item"));

  await page.click('.rail-btn[data-nav="home"]');
  await page.waitForFunction(() => document.getElementById("app").dataset.page === "home");
  const [pushedAfterClick, stillRunning] = await page.evaluate(() => [window.__pushed, !window.__stopFlood]);
  assert.ok(stillRunning);

  const last = await page.evaluate(() => { window.__stopFlood = true; return window.__pushed; });
  assert.ok(last >= pushedAfterClick);
  await page.waitForFunction((n) => document.querySelector(".notif-line")?.textContent.includes(`Welt ${n}`), last);
  assert.equal(await page.textContent("#toast"), `Einladung ${last}`);
  assert.equal(await page.locator(".notif-item").count(), NOTICE_ITEMS);
  assert.deepEqual(problems, []);
  await close();
});

test("a notification stored while the connection was down shows once it stands again", async () => {
  const { page, problems, close } = await browser.open("", {
    init: fakeBridge({ ...bootAnswers, restore_session: sessionView(), refresh_profile: sessionView(),
      list_friends: [], fetch_notifications: [] }),
  });
  await page.waitForFunction(() => window.__calls.some((c) => c.cmd === "fetch_notifications"));
  await page.evaluate(() => window.__emit("coop://ws-status", { connected: true }));
  await page.evaluate(() => window.__emit("coop://ws-status", { connected: false }));
  // The server keeps what was sent meanwhile and does not push it again.
  await page.evaluate(() => {
    window.__answers.fetch_notifications = [{
      id: "late", code: 101, subject: "Einladung in eine Welt", match_id: "m-late", room_code: "", world_name: "Weide",
      host_name: "Fuchs", expires_at: 0,
    }];
    window.__emit("coop://ws-status", { connected: true });
  });
  await page.waitForFunction(() => document.querySelector(".notif-line")?.textContent === "Fuchs lädt dich nach „Weide“ ein");
  assert.equal(await page.textContent("#toast"), "Einladung in eine Welt");
  assert.equal(await page.evaluate(() => document.getElementById("friends-dot").hidden), false);
  assert.deepEqual(problems, []);
  await close();
});
