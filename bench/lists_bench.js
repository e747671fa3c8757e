// The friends list and pushed notifications with thousands of entries, in
// the launcher's window (WebKitGTK under Xvfb), printed as figures.
//
//   bench/lists_bench.sh   (builds, then runs this under Xvfb)
//
// The fake server (bench/bench_server.cpp) holds the demo accounts; the demo
// player signs in through the page's form and opens the friends page.
// 1. CPU of the window's processes (the launcher and its WebKit processes)
//    with the seed's friends, on the home page and on the friends page (where
//    the 20 s social refresh runs), over VB_BENCH_IDLE_SECONDS each.
// 2. Friends list: the server's list grows to 10, 1,000 and 10,000 more
//    friends; for each, the time from the click on "Aktualisieren" to the
//    painted list ("painted": the first frame that shows the new count and
//    rows has been drawn, seen by the animation frame callback before it and
//    a task after it), from the answers to the painted list, and from the
//    list's change in the document to the painted list. The bridge object is
//    frozen, so the page's own calls cannot be timed: the answers' time is
//    that of the same calls made directly (the fastest of three before and
//    two after). Then how many rows rise in, the longest entrance delay, the
//    changes to the document that a refresh bringing nothing new makes; then
//    the CPU of 1. again with those friends.
// 3. 10,000 notifications pushed at once: from the first arriving in the
//    page to the last one drawn (list and toast).
// 4. A flood of 8,600 notifications a second for 10 s: the page's longest
//    stall meanwhile (lateness of a 50 ms timer), the web process's memory
//    before, at its peak and 3 s after, and the time from the last arrival
//    to the page drawn up to date.
import { readdirSync, readFileSync } from "node:fs";
import { startFakeServer } from "./fake_server_process.js";
import { stat, windowTree } from "./window/processes.js";
import { openLauncherSession, request, withDriver } from "./webdriver.js";

const [launcher, benchServer] = process.argv.slice(2);
const idleSeconds = Number(process.env.VB_BENCH_IDLE_SECONDS ?? 30);
const serverKey = "bench-server-key";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const children = (pid) => readdirSync("/proc").filter((e) => /^\d+$/.test(e)).map(Number)
  .filter((p) => stat(p)?.ppid === pid);
function webProcessMB(launcherPid) {
  let kb = 0;
  for (const pid of children(launcherPid)) {
    if (!stat(pid)?.name.startsWith("WebKitWebProc")) continue;
    kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  }
  return kb / 1024;
}

// Installed once in the page: arrivals of pushed notifications, and a wait
// for the frame after a condition holds. (The bridge object is frozen, so
// the page's own calls cannot be timed; the benchmark times the same calls
// made directly before each refresh.)
const instrument = `
  const bench = window.__bench = { received: 0, last: null, first: 0, lastAt: 0 };
  const bridge = window.__VB_BRIDGE__;
  bridge.addListener("coop://notification", (e) => {
    bench.received++;
    bench.lastAt = performance.now();
    if (!bench.first) bench.first = bench.lastAt;
    bench.last = e.payload;
  });
  // Looks at every frame before it is drawn; the first frame in which the
  // condition holds draws it, and a task queued then runs after that drawing.
  bench.painted = (holds, done) => {
    const look = () => (holds() ? setTimeout(() => done(performance.now())) : requestAnimationFrame(look));
    requestAnimationFrame(look);
  };
  // What a refresh asks, asked directly: the time until the lists are in, and
  // the entries the list will then hold.
  bench.askLikeRefresh = async () => {
    const started = performance.now();
    await bridge.invoke("refresh_profile", {});
    const [friends] = await Promise.all([bridge.invoke("list_friends", {}), bridge.invoke("fetch_notifications", {})]);
    const shown = friends.filter((f) => [0, 1, 2].includes(f?.state));
    const mutual = shown.filter((f) => f.state === 0);
    return { ms: performance.now() - started, rows: shown.length,
             count: mutual.length ? \`\${mutual.filter((f) => f.online).length} von \${mutual.length} online\` : "" };
  }
  // The fastest of several such asks: the answers' time is then rather too
  // short than too long, and the time after the answers rather too long.
  bench.fastestAsk = async (times) => {
    let best = null;
    for (let i = 0; i < times; i++) {
      const asked = await bench.askLikeRefresh();
      if (!best || asked.ms < best.ms) best = asked;
    }
    return best;
  };`;

async function main() {
  const server = await startFakeServer(benchServer, ["--key", serverKey]);
  const env = {
    VELLUMBROOK_AUTOMATION: "1",
    VELLUMBROOK_SERVER_URL: `http://127.0.0.1:${server.port}`,
    VELLUMBROOK_SERVER_KEY: serverKey,
  };
  try {
    await withDriver(env, async (base, driver) => {
      const { id, run, close } = await openLauncherSession(base, launcher);
      const runAsync = (script, args = []) => request(base, "POST", `/session/${id}/execute/async`, { script, args });
      try {
        const launcherPid = children(driver.pid)[0];
        // The window's processes: the launcher and its WebKit processes, not the driver.
        const windowProcesses = windowTree(driver.pid, launcher);
        const windowSeconds = () => windowProcesses.cpu().total;
        await run(`${instrument}
          document.getElementById("auth-email").value = "spieler@example.com";
          document.getElementById("auth-password").value = "geheimes-passwort";
          document.getElementById("auth-submit-btn").click();
          document.querySelector('[data-nav="social"]').click();`);
        await runAsync(`const done = arguments[0];
          window.__bench.painted(() => document.getElementById("app").classList.contains("is-logged-in"), done);`);
        await sleep(2000);

        const idleCpu = async (label) => {
          console.log(`CPU of the window's processes ${label} over ${idleSeconds} s (percent of one core):`);
          for (const page of ["home", "social"]) {
            await run(`document.querySelector('[data-nav="${page}"]').click();`);
            await sleep(3000);
            const before = windowSeconds();
            const started = process.hrtime.bigint();
            await sleep(idleSeconds * 1000);
            const wall = Number(process.hrtime.bigint() - started) / 1e9;
            const percent = (100 * (windowSeconds() - before)) / wall;
            console.log(`  ${page === "home" ? "home page   " : "friends page"}  ${percent.toFixed(1)} %`);
          }
        };
        await idleCpu("with the seed's 2 friends");

        console.log("friends list in the launcher window (WebKitGTK):");
        for (const extra of [10, 1000, 10000]) {
          await server.answer(`friends ${extra}`);
          const figures = await runAsync(`const done = arguments[0];
            const bench = window.__bench;
            const list = document.getElementById("friends-list");
            bench.fastestAsk(3).then((asked) => {
              let changed = 0;
              const observer = new MutationObserver(() => { changed ||= performance.now(); });
              observer.observe(list, { childList: true });
              const clicked = performance.now();
              document.getElementById("refresh-social-btn").click();
              const count = document.getElementById("friends-count");
              bench.painted(() => count.textContent === asked.count && list.childElementCount > 0, (at) => bench.fastestAsk(2).then((again) => done({
                clickToPainted: at - clicked,
                changedToPainted: (observer.disconnect(), at - changed),
                answerToPainted: at - clicked - Math.min(asked.ms, again.ms),
                rows: asked.rows,
                drawn: list.querySelectorAll(".friend-row").length,
                entering: list.querySelectorAll(".friend-row.is-entering").length,
                longestDelay: Math.max(0, ...[...list.querySelectorAll(".friend-row.is-entering")]
                  .map((r) => parseFloat(r.style.getPropertyValue("--d")) || 0)),
              })));
            });`);
          console.log(`  ${String(figures.rows).padStart(6)} rows (${figures.drawn} drawn): click to painted ${figures.clickToPainted.toFixed(0)} ms,` +
            ` answers to painted about ${figures.answerToPainted.toFixed(0)} ms (list in the document to painted` +
            ` ${figures.changedToPainted.toFixed(0)} ms); ${figures.entering} rows rise in,` +
            ` the last after ${figures.longestDelay} ms`);
        }
        await sleep(1500); // the entrance ends
        const unchanged = await runAsync(`const done = arguments[0];
          let changes = 0;
          const observer = new MutationObserver((records) => { changes += records.length; });
          observer.observe(document.getElementById("friends-list"), { subtree: true, childList: true, attributes: true, characterData: true });
          const button = document.getElementById("refresh-social-btn");
          const clicked = performance.now();
          button.click();
          // The button spins until 500 ms after the refresh has ended.
          window.__bench.painted(() => !button.classList.contains("is-spinning"), (at) => {
            observer.disconnect();
            done({ changes, ms: at - clicked - 500 });
          });`);
        console.log(`  a refresh that brings nothing new: ${unchanged.changes} changes to the list, ${unchanged.ms.toFixed(0)} ms`);

        await idleCpu(`with ${await run("return document.getElementById('friends-count').textContent")} friends`);

        const drawnUpToDate = `const [want, done] = arguments;
          const bench = window.__bench;
          bench.painted(() => bench.received >= want && bench.last &&
              document.querySelector("#coop-notifs .notif-line")?.textContent.includes(bench.last.world_name) &&
              document.getElementById("toast").textContent === bench.last.subject,
            (at) => done({ received: bench.received, first: bench.first, lastAt: bench.lastAt, at }));`;
        await run("window.__bench.received = 0; window.__bench.first = 0;");
        await server.answer("push 10000");
        const burst = await runAsync(drawnUpToDate, [10000]);
        console.log(`10,000 pushed notifications: first arrival to all drawn ${(burst.at - burst.first).toFixed(0)} ms` +
          ` (the last arrived after ${(burst.lastAt - burst.first).toFixed(0)} ms)`);

        await run(`window.__bench.received = 0; window.__bench.first = 0;
          const bench = window.__bench;
          bench.stall = 0;
          let last = performance.now();
          bench.ticker = setInterval(() => { const now = performance.now(); bench.stall = Math.max(bench.stall, now - last - 50); last = now; }, 50);`);
        const memoryBefore = webProcessMB(launcherPid);
        const cpuBefore = windowSeconds();
        let peak = memoryBefore;
        const sampler = setInterval(() => { peak = Math.max(peak, webProcessMB(launcherPid)); }, 250);
        await server.answer("flood 8600 10");
        const flood = await runAsync(drawnUpToDate, [1]);
        const cpuFlood = windowSeconds() - cpuBefore;
        await sleep(3000);
        clearInterval(sampler);
        const stall = await run("clearInterval(window.__bench.ticker); return window.__bench.stall;");
        console.log(`flood of 8,600 notifications a second for 10 s: ${flood.received} arrived;` +
          ` longest stall of the page ${stall.toFixed(0)} ms; drawn up to date ${(flood.at - flood.lastAt).toFixed(0)} ms after the last;` +
          ` window CPU ${cpuFlood.toFixed(1)} s; web process ${memoryBefore.toFixed(0)} MB before,` +
          ` ${peak.toFixed(0)} MB at the peak, ${webProcessMB(launcherPid).toFixed(0)} MB 3 s after`);
      } finally {
        await close();
      }
    });
  } finally {
    server.stop();
  }
}

await main();
