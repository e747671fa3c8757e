// The friends list and pushed notifications with thousands of entries, in
// the launcher's window beside the bare WebKitGTK window showing the same
// page with the same answers, printed as figures.
//
//   bench/lists_bench.sh   (builds, then runs this on a display of its own)
//
// Both windows run on an Xvfb display whose screen is a file the benchmark
// reads, with openbox as window manager. The launcher talks to the fake
// server (bench/bench_server.cpp) with the demo accounts; the demo player
// signs in through the page's form and opens the friends page. The bare
// window (bench/startup_bare_window) gets, before the page's script runs, a
// stand-in for the launcher's bridge that answers in the page from the very
// answers the launcher got (captured once before the rounds), so the two
// differ only by what the launcher adds: the native side, the bridge and the
// server over loopback.
// 1. Friends list, in VB_BENCH_ROUNDS interleaved rounds (default 3; each
//    with a new server, as the server's list only ever grows): the list
//    grows to 10, 1,000 and 10,000 more friends; for each, the time from the
//    click on "Aktualisieren" to the friends count drawn on the screen (the
//    screen's pixels, from the click sent until the count's area first
//    matches how it looks at the end), and to the first frame the page
//    produced with the new count and rows (its animation frame callback and
//    a task after it); the answers' time (the same calls made directly, the
//    fastest of three before and two after: the page's own calls cannot be
//    timed through the frozen bridge). Then, in the first round, how many
//    rows rise in and what a refresh bringing nothing new changes.
// 2. CPU of the window's processes on the home and the friends page (where
//    the 20 s social refresh runs) with the seed's friends and with 10,000
//    more, over VB_BENCH_IDLE_SECONDS each, in the first round.
// 3. Launcher only, first round: 10,000 notifications pushed at once, from
//    the first arriving in the page to the last one drawn; a flood of 8,600
//    a second for 10 s: the page's longest stall, the web process's memory
//    and the time from the last arrival to the page drawn up to date.
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { SCREEN, startDisplay } from "../tests/e2e/support/screen.js";
import { startFakeServer } from "./fake_server_process.js";
import { stat } from "./window/processes.js";
import { newHome, paths, removeHome, startDrivenWindow } from "./window/subjects.js";

const [build, source] = process.argv.slice(2);
const p = paths(build, source);
const benchServer = join(build, "bench/bench_server");
const idleSeconds = Number(process.env.VB_BENCH_IDLE_SECONDS ?? 30);
const rounds = Number(process.env.VB_BENCH_ROUNDS ?? 3);
const SIZES = [10, 1000, 10000];
const KINDS = ["launcher", "bare"];
const LABEL = { launcher: "launcher   ", bare: "bare window" };
const serverKey = "bench-key";
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "-");
const loadAverage = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);
const problems = [];

const children = (pid) => readdirSync("/proc").filter((e) => /^\d+$/.test(e)).map(Number)
  .filter((q) => stat(q)?.ppid === pid);
function webProcessMB(programPid) {
  let kb = 0;
  for (const pid of children(programPid)) {
    if (!stat(pid)?.name.startsWith("WebKitWebProc")) continue;
    kb += Number(/VmRSS:\s+(\d+)/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))?.[1] ?? 0);
  }
  return kb / 1024;
}

// The bare window's stand-in for the bridge: answers from window.__answers
// (`answers` at first, later set by the benchmark) as the launcher's bridge
// does, as copies, a task later; events never come.
const bridgeScript = (answers) => `(() => {
  window.__answers = ${JSON.stringify(answers)};
  const copy = (v) => JSON.parse(JSON.stringify(v ?? null));
  window.__VB_BRIDGE__ = Object.freeze({
    invoke(cmd) {
      if (cmd.startsWith("plugin:")) return Promise.resolve(null);
      if (!Object.hasOwn(window.__answers, cmd)) return Promise.reject("Command " + cmd + " not found");
      return new Promise((resolve) => setTimeout(() => resolve(copy(window.__answers[cmd]))));
    },
    addListener() { return 0; },
    removeListener() {},
  });
})();`;

// Installed once in the page: arrivals of pushed notifications, and a wait
// for the frame after a condition holds.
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
  bench.fastestAsk = async (times) => {
    let best = null;
    for (let i = 0; i < times; i++) {
      const asked = await bench.askLikeRefresh();
      if (!best || asked.ms < best.ms) best = asked;
    }
    return best;
  };`;

const SIGN_IN = `${instrument}
  document.getElementById("auth-email").value = "spieler@example.com";
  document.getElementById("auth-password").value = "geheimes-passwort";
  document.getElementById("auth-submit-btn").click();`;
const SIGNED_IN = `const done = arguments[0];
  const give_up = setTimeout(() => done(document.getElementById("auth-status")?.textContent ?? "?"), 30000);
  window.__bench.painted(() => document.getElementById("app").classList.contains("is-logged-in"), () => {
    clearTimeout(give_up);
    done(true);
  });`;

// Where the window's page stands on the screen: its top-left corner, found
// as the first pixel off the white root along a row and a column through
// the screen's middle.
function pageOrigin(screen) {
  const white = (buf, i) => (buf[i] & buf[i + 1] & buf[i + 2]) === 255 || (buf[i + 1] & buf[i + 2] & buf[i + 3]) === 255;
  const row = screen.region(0, SCREEN.height >> 1, SCREEN.width, 1);
  const column = screen.region(SCREEN.width >> 1, 0, 1, SCREEN.height);
  let x = 0, y = 0;
  while (x < SCREEN.width && white(row, x * 4)) x++;
  while (y < SCREEN.height && white(column, y * 4)) y++;
  return { x, y };
}

const differing = (a, b) => {
  let n = 0;
  for (let i = 0; i < a.length; i += 4) if (a.readUInt32LE(i) !== b.readUInt32LE(i)) n++;
  return n;
};

// One window of `kind` on the display, signed in and on the friends page.
async function openWindow(kind, display, server, answers) {
  const home = newHome(`lists-${kind}`);
  let bridgeFile = null;
  if (kind === "bare") {
    bridgeFile = join(home, "bridge.js");
    writeFileSync(bridgeFile, bridgeScript(answers(0)));
  }
  const win = await startDrivenWindow(kind, p, {
    display: display.display,
    home,
    server,
    extra: kind === "bare" ? { VB_BARE_USER_SCRIPT: bridgeFile } : {},
  });
  await win.navigate("app://localhost/index.html");
  await sleep(2000); // the page's start-up (its session restore) is over
  await win.evaluate(`${SIGN_IN} return true;`);
  const signedIn = await win.run(SIGNED_IN);
  if (signedIn !== true) throw new Error(`${kind}: the sign-in did not finish: ${signedIn}`);
  await win.evaluate(`document.querySelector('[data-nav="social"]').click(); return true;`);
  await sleep(2000);
  return { kind, win, home };
}

async function closeWindow(w) {
  for (const problem of await w.win.stop()) problems.push(`${w.kind}: ${problem}`);
  removeHome(w.home);
}

// The click on "Aktualisieren" with `extra` more friends behind it: the
// page's figures, and when the friends count was drawn on the screen.
async function refreshFigures(w, display) {
  const rect = await w.win.evaluate(`const r = document.getElementById("friends-count").getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height };`);
  const origin = pageOrigin(display.screen);
  const area = {
    x: Math.max(0, Math.floor(origin.x + rect.x) - 2),
    y: Math.max(0, Math.floor(origin.y + rect.y) - 2),
    w: Math.ceil(rect.w) + 4,
    h: Math.ceil(rect.h) + 4,
  };
  const look = () => display.screen.region(area.x, area.y, area.w, area.h);
  const before = look();
  const frames = [];
  let watching = true;
  const watcher = (async () => {
    while (watching) {
      frames.push({ at: performance.now(), pixels: look() });
      await new Promise((r) => setImmediate(r));
    }
  })();
  const sent = performance.now();
  const figures = await w.win.run(`const done = arguments[0];
    const began = performance.now();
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
        clickedAfter: clicked - began,
        clickToPainted: at - clicked,
        answerToPainted: at - clicked - Math.min(asked.ms, again.ms),
        changedToPainted: (observer.disconnect(), changed ? at - changed : NaN),
        rows: asked.rows,
        drawn: list.querySelectorAll(".friend-row").length,
        entering: list.querySelectorAll(".friend-row.is-entering").length,
        longestDelay: Math.max(0, ...[...list.querySelectorAll(".friend-row.is-entering")]
          .map((r) => parseFloat(r.style.getPropertyValue("--d")) || 0)),
      })));
    });`);
  await sleep(600);
  watching = false;
  await watcher;
  const final = look();
  // The page asks three times before its click: that time, on the page's
  // clock, is taken off (what remains holds the driver's hand-over of the
  // script, the same for both windows).
  const full = differing(before, final);
  const first = frames.find((f) => differing(f.pixels, final) <= full * 0.1);
  const onScreen = full > 0 && first ? first.at - sent - figures.clickedAfter : NaN;
  return { ...figures, onScreen };
}

// A refresh whose answers are the same as before: how many changes it makes
// to the list.
const UNCHANGED_REFRESH = `const done = arguments[0];
  let changes = 0;
  const observer = new MutationObserver((records) => { changes += records.length; });
  observer.observe(document.getElementById("friends-list"), { subtree: true, childList: true, attributes: true, characterData: true });
  const button = document.getElementById("refresh-social-btn");
  button.click();
  // The button spins until 500 ms after the refresh has ended.
  window.__bench.painted(() => !button.classList.contains("is-spinning"), () => {
    observer.disconnect();
    done({ changes });
  });`;

async function idleCpu(w, label) {
  const out = {};
  for (const page of ["home", "social"]) {
    await w.win.evaluate(`document.querySelector('[data-nav="${page}"]').click(); return true;`);
    await sleep(3000);
    const before = w.win.cpu().total;
    const started = performance.now();
    await sleep(idleSeconds * 1000);
    out[page] = (100 * (w.win.cpu().total - before)) / ((performance.now() - started) / 1000);
  }
  console.log(`  ${LABEL[w.kind]} ${label}: home page ${fmt(out.home, 1)} %, friends page ${fmt(out.social, 1)} %`);
}

// The launcher's answers with `extra` more friends, captured once: what the
// bare window's stand-in answers.
async function captureAnswers(display) {
  const server = await startFakeServer(benchServer, ["--key", serverKey]);
  server.url = `http://127.0.0.1:${server.port}`;
  const byExtra = new Map();
  try {
    const w = await openWindow("launcher", display, server);
    try {
      const asks = ["restore_session", "refresh_profile", "list_friends", "fetch_notifications", "get_game_status",
        "game_running", "get_settings", "get_changelog", "get_server_presets"];
      const take = () => w.win.run(`const [names, done] = arguments; const out = {};
        Promise.all(names.map((n) => window.__VB_BRIDGE__.invoke(n, {}).then((v) => { out[n] = v; }, () => {})))
          .then(() => done(out));`, [asks]);
      const base = await take();
      base.login_email = base.refresh_profile;
      base.restore_session = { ...base.refresh_profile, logged_in: false };
      byExtra.set(0, base);
      for (const extra of SIZES) {
        await server.answer(`friends ${extra}`);
        byExtra.set(extra, { ...base, list_friends: (await take()).list_friends });
      }
    } finally {
      await closeWindow(w);
    }
  } finally {
    server.stop();
  }
  return (extra) => byExtra.get(extra);
}

async function main() {
  const display = await startDisplay({ windowManager: true });
  try {
    const answers = await captureAnswers(display);
    const results = { launcher: {}, bare: {} };
    for (const kind of KINDS) for (const extra of SIZES) results[kind][extra] = [];

    for (let round = 0; round < rounds; round++) {
      for (const kind of round % 2 === 0 ? KINDS : [...KINDS].reverse()) {
        const server = await startFakeServer(benchServer, ["--key", serverKey]);
        server.url = `http://127.0.0.1:${server.port}`;
        const w = await openWindow(kind, display, server, answers);
        try {
          if (round === 0) {
            if (kind === KINDS[0]) console.log(`CPU of the window's processes over ${idleSeconds} s each (percent of one core):`);
            await idleCpu(w, "with the seed's friends");
            await w.win.evaluate(`document.querySelector('[data-nav="social"]').click(); return true;`);
            await sleep(1000);
          }
          for (const extra of SIZES) {
            await server.answer(`friends ${extra}`);
            if (kind === "bare") await w.win.evaluate("window.__answers = arguments[0]; return true;", [answers(extra)]);
            const load = loadAverage();
            const r = await refreshFigures(w, display);
            results[kind][extra].push({ ...r, load });
            await sleep(1500); // the entrance ends
          }
          if (round === 0) {
            const nothingNew = await w.win.run(UNCHANGED_REFRESH);
            const last = results[kind][SIZES.at(-1)][0];
            console.log(`  ${LABEL[kind]} ${last.rows} rows: ${last.drawn} drawn, ${last.entering} rise in, the last after` +
              ` ${last.longestDelay} ms; the list in the document ${fmt(last.changedToPainted)} ms before the page's frame;` +
              ` a refresh that brings nothing new: ${nothingNew.changes} changes to the list`);
            await idleCpu(w, `with ${SIZES.at(-1)} more friends`);
            if (kind === "launcher") await notifications(w, server);
          }
        } finally {
          await closeWindow(w);
          server.stop();
        }
      }
    }

    console.log(`friends list, ${rounds} interleaved rounds, median [each round], ms; the load average {each round}:`);
    console.log("  click to the count drawn on the screen / to the page's first frame with the list / answers to that frame");
    for (const extra of SIZES) {
      const rows = results.launcher[extra][0]?.rows;
      console.log(`  ${rows} rows:`);
      for (const kind of KINDS) {
        const rs = results[kind][extra];
        const col = (key) => `${fmt(median(rs.map((r) => r[key]))).padStart(5)} [${rs.map((r) => fmt(r[key])).join(" ")}]`;
        console.log(`    ${LABEL[kind]}  on screen ${col("onScreen")}   page frame ${col("clickToPainted")}` +
          `   after the answers ${col("answerToPainted")}   {${rs.map((r) => fmt(r.load, 1)).join(" ")}}`);
      }
      const ratio = median(results.launcher[extra].map((r) => r.onScreen)) / median(results.bare[extra].map((r) => r.onScreen));
      console.log(`    launcher / bare window, on screen (medians): ${fmt(ratio, 2)}`);
    }
  } finally {
    display.stop();
  }
  if (problems.length > 0) {
    console.log("PROBLEMS:");
    for (const problem of problems) console.log(`  ${problem}`);
    process.exitCode = 1;
  }
}

// Pushed notifications (launcher only: the bare window's stand-in has no
// server to push them).
async function notifications(w, server) {
  const drawnUpToDate = `const [want, done] = arguments;
    const bench = window.__bench;
    bench.painted(() => bench.received >= want && bench.last &&
        document.querySelector("#coop-notifs .notif-line")?.textContent.includes(bench.last.world_name) &&
        document.getElementById("toast").textContent === bench.last.subject,
      (at) => done({ received: bench.received, first: bench.first, lastAt: bench.lastAt, at }));`;
  await w.win.evaluate("window.__bench.received = 0; window.__bench.first = 0; return true;");
  await server.answer("push 10000");
  const burst = await w.win.run(drawnUpToDate, [10000]);
  console.log(`  launcher: 10,000 pushed notifications: first arrival to all drawn ${(burst.at - burst.first).toFixed(0)} ms` +
    ` (the last arrived after ${(burst.lastAt - burst.first).toFixed(0)} ms)`);

  await w.win.evaluate(`window.__bench.received = 0; window.__bench.first = 0;
    const bench = window.__bench;
    bench.stall = 0;
    let last = performance.now();
    bench.ticker = setInterval(() => { const now = performance.now(); bench.stall = Math.max(bench.stall, now - last - 50); last = now; }, 50);
    return true;`);
  const programPid = w.win.pid();
  const memoryBefore = webProcessMB(programPid);
  const cpuBefore = w.win.cpu().total;
  let peak = memoryBefore;
  const sampler = setInterval(() => { peak = Math.max(peak, webProcessMB(programPid)); }, 250);
  await server.answer("flood 8600 10");
  const flood = await w.win.run(drawnUpToDate, [1]);
  const cpuFlood = w.win.cpu().total - cpuBefore;
  await sleep(3000);
  clearInterval(sampler);
  const stall = await w.win.evaluate("clearInterval(window.__bench.ticker); return window.__bench.stall;");
  console.log(`  launcher: flood of 8,600 notifications a second for 10 s: ${flood.received} arrived;` +
    ` longest stall of the page ${stall.toFixed(0)} ms; drawn up to date ${(flood.at - flood.lastAt).toFixed(0)} ms after the last;` +
    ` window CPU ${cpuFlood.toFixed(1)} s; web process ${memoryBefore.toFixed(0)} MB before,` +
    ` ${peak.toFixed(0)} MB at the peak, ${webProcessMB(programPid).toFixed(0)} MB 3 s after`);
}

await main();
