// A long notification list in the launcher's window: the server holds
// thousands of large co-op invitations, and the player is on the friends
// page. Printed as figures:
//   - the notification list asked directly through the bridge: the time
//     until the page has it, how many notices and bytes it holds;
//   - a refresh of the friends sheet (the click on "Aktualisieren", the same
//     work as the 20 s refresh): the time until the notices are drawn;
//   - for both, how long the page takes to answer a click: a real click
//     (through the X server, so the window's own process has to pass it on)
//     every 100 ms on a spot of the page without an action, from the click
//     sent to the page's handler (the longest and the median wait); and the
//     page's longest stall, from a timer every 10 ms in the page;
//   - the launcher's and the web process's resident memory before and at
//     the peak.
//
//   bench/notifications_bench.sh [COUNT [BYTES]]   (builds, then runs this on
//                                                   a display of its own)
// Defaults: 4,000 invitations of 8,192 bytes each.
import { readdirSync, readFileSync } from "node:fs";
import { startDisplay } from "../tests/e2e/support/screen.js";
import { startFakeServer } from "./fake_server_process.js";
import { stat } from "./window/processes.js";
import { newHome, paths, removeHome, startDrivenWindow } from "./window/subjects.js";
import { join } from "node:path";

const [build, source, countArg, bytesArg] = process.argv.slice(2);
const count = Number(countArg ?? 4000);
const bytes = Number(bytesArg ?? 8192);
const p = paths(build, source);
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const mib = (kb) => (kb / 1024).toFixed(0);

const children = (pid) => readdirSync("/proc").filter((e) => /^\d+$/.test(e)).map(Number)
  .filter((q) => stat(q)?.ppid === pid);
const rssKb = (pid) => {
  try {
    return Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  } catch {
    return 0;
  }
};
const webProcesses = (pid) => children(pid).filter((c) => stat(c)?.name.startsWith("WebKitWebProc"));
const memory = (pid) => ({ launcher: rssKb(pid), web: webProcesses(pid).reduce((kb, c) => kb + rssKb(c), 0) });

// Samples both processes every 100 ms until stopped; answers the peaks.
function sampleMemory(pid) {
  const peak = memory(pid);
  const timer = setInterval(() => {
    const now = memory(pid);
    peak.launcher = Math.max(peak.launcher, now.launcher);
    peak.web = Math.max(peak.web, now.web);
  }, 100);
  return () => (clearInterval(timer), peak);
}

const STALL_WATCH = `const bench = window.__bench = { stall: 0 };
  let last = performance.now();
  bench.ticker = setInterval(() => {
    const now = performance.now();
    bench.stall = Math.max(bench.stall, now - last - 10);
    last = now;
  }, 10);
  return true;`;

const SIGN_IN = `document.getElementById("auth-email").value = "spieler@example.com";
  document.getElementById("auth-password").value = "geheimes-passwort";
  document.getElementById("auth-submit-btn").click();
  return true;`;

const SIGNED_IN = `const done = arguments[0];
  const look = () => document.getElementById("app").classList.contains("is-logged-in") ? done(true) : setTimeout(look, 50);
  look();`;

// Clicks land on the friends count, which has no action; the page notes the
// wall-clock time of each.
const CLICK_LOG = `window.__bench.clicks = [];
  document.addEventListener("mousedown", () => window.__bench.clicks.push(Date.now()), { capture: true });
  const r = document.getElementById("friends-count").getBoundingClientRect();
  return { x: r.left + r.width / 2, y: r.top + r.height / 2 };`;

// The list asked directly, as the page asks it; the answer lands in
// window.__bench.done.
const FETCH = `const bench = window.__bench;
  bench.stall = 0;
  bench.clicks = [];
  bench.done = null;
  const started = performance.now();
  window.__VB_BRIDGE__.invoke("fetch_notifications", {}).then((list) => {
    const ms = performance.now() - started;
    const bytes = JSON.stringify(list).length;
    setTimeout(() => { bench.done = { ms, notices: list.length, bytes }; }, 50);
  }, (err) => { bench.done = { error: String(err) }; });
  return true;`;

// A refresh from the button, until the button stops spinning (500 ms after
// the refresh has ended); the notices' redraw is timed on its own.
const REFRESH = `const bench = window.__bench;
  bench.stall = 0;
  bench.clicks = [];
  bench.done = null;
  const box = document.getElementById("coop-notifs");
  const button = document.getElementById("refresh-social-btn");
  const before = box.firstElementChild;
  const started = performance.now();
  let drawn = NaN;
  const watch = new MutationObserver(() => { drawn ||= performance.now() - started; });
  watch.observe(box, { childList: true });
  button.click();
  const look = () => {
    if (button.classList.contains("is-spinning")) return requestAnimationFrame(look);
    watch.disconnect();
    bench.done = { drawn, ms: performance.now() - started, items: box.childElementCount };
  };
  requestAnimationFrame(look);
  return true;`;

const fmt = (x) => (Number.isFinite(x) ? x.toFixed(0) : "-");
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length ? s[(s.length - 1) >> 1] : NaN;
};

// Runs `script` in the page and clicks at `spot` every 100 ms until the page
// reports it done; answers its report with the clicks' waits and the stall.
async function whileClicking(win, script, spot) {
  await win.evaluate(script);
  const sent = [];
  let report = null;
  let clicking = true;
  const clicker = (async () => {
    while (clicking) {
      sent.push(Date.now());
      await win.click(spot.x, spot.y);
      await sleep(100);
    }
  })();
  while (!report) {
    await sleep(250);
    report = await win.evaluate("return window.__bench.done;");
  }
  clicking = false;
  await clicker;
  await sleep(300); // the last click arrives
  const { clicks, stall } = await win.evaluate("return { clicks: window.__bench.clicks, stall: window.__bench.stall };");
  const waits = clicks.slice(0, sent.length).map((at, i) => at - sent[i]);
  return { ...report, stall, sent: sent.length, arrived: clicks.length, longestWait: Math.max(...waits), medianWait: median(waits) };
}

const clickFigures = (r) => `${r.arrived}/${r.sent} clicks answered, longest wait ${fmt(r.longestWait)} ms` +
  ` (median ${fmt(r.medianWait)}); longest stall of the page ${fmt(r.stall)} ms`;

async function main() {
  const display = await startDisplay({ windowManager: true });
  const server = await startFakeServer(join(build, "bench/bench_server"), ["--key", "bench-key"]);
  server.url = `http://127.0.0.1:${server.port}`;
  const home = newHome("notifications");
  let win = null;
  try {
    win = await startDrivenWindow("launcher", p, { display: display.display, home, server });
    await win.navigate("app://localhost/index.html");
    await sleep(2000); // the page's start-up is over
    await win.evaluate(SIGN_IN);
    await win.run(SIGNED_IN);
    await win.evaluate(`document.querySelector('[data-nav="social"]').click(); return true;`);
    await sleep(2000);
    await win.evaluate(STALL_WATCH);
    const spot = await win.evaluate(CLICK_LOG);
    const pid = win.pid();
    const idle = memory(pid);
    console.log(`launcher resident ${mib(idle.launcher)} MiB, web process ${mib(idle.web)} MiB with the seed's notices`);

    console.log(`the server stores ${(await server.answer(`notices ${count} ${bytes}`)).split(" ")[1]} invitations` +
      ` of ${bytes} bytes`);
    let stop = sampleMemory(pid);
    const fetched = await whileClicking(win, FETCH, spot);
    let peak = stop();
    if (fetched.error) throw new Error(`fetch_notifications: ${fetched.error}`);
    console.log(`fetch_notifications: ${fmt(fetched.ms)} ms, ${fetched.notices} notices in` +
      ` ${(fetched.bytes / 1048576).toFixed(2)} MiB; ${clickFigures(fetched)};` +
      ` peak launcher ${mib(peak.launcher)} MiB, web process ${mib(peak.web)} MiB`);

    for (let round = 1; round <= 3; round++) {
      stop = sampleMemory(pid);
      const refreshed = await whileClicking(win, REFRESH, spot);
      peak = stop();
      const redrawn = Number.isFinite(refreshed.drawn) ? `after ${fmt(refreshed.drawn)} ms` : "unchanged";
      console.log(`refresh ${round}: notices ${redrawn} (${refreshed.items} items),` +
        ` over after ${fmt(refreshed.ms)} ms; ${clickFigures(refreshed)};` +
        ` peak launcher ${mib(peak.launcher)} MiB, web process ${mib(peak.web)} MiB`);
    }
  } finally {
    if (win) for (const problem of await win.stop()) console.log(`PROBLEM: ${problem}`);
    removeHome(home);
    server.stop();
    display.stop();
  }
}

await main();
