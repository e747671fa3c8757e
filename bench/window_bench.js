// What a player of the window sees and pays, printed as figures; the
// launcher beside the bare WebKitGTK window showing the same page.
//
//   bench/window_bench.sh [startup] [idle] [trips]     (all three when none)
//
// startup  cold and warm start to the first frames on the screen (read from
//          the display's own framebuffer file): the window mapped, the
//          window in the page's colours (not black), the first page pixels
//          and page content over half the window; launcher
//          and bare window interleaved, each run checked to leave no process
//          behind. VB_BENCH_RUNS rounds (default 5).
// idle     CPU of all the window's processes (program and WebKit, not the
//          WebDriver that lets the benchmark click, not the game) during the
//          start-up animation, then at rest from 20 s after start: visible
//          and focused, covered by another window that has the focus,
//          minimized (by the window manager), and with the game running,
//          focused and with another window focused; memory as PSS summed
//          over the processes. Launcher and bare window interleaved,
//          VB_BENCH_IDLE_RUNS rounds (default 3), min and median;
//          VB_BENCH_IDLE_SECONDS per state (default 15; 60 for figures to
//          quote).
// trips    command round trips page -> native -> page through the launcher's
//          bridge, during the start-up animation and after it, as means of
//          batches (the page's clock is coarse) and per call.
//
// The bare window takes the launcher's acceleration policy (never);
// VB_BARE_ACCELERATION=always gives it WebKit's own default instead.
import { percentile } from "./webdriver.js";
import { startDisplay } from "../tests/e2e/support/screen.js";
import { sleep } from "./window/processes.js";
import {
  installFakeGame, newHome, paths, removeHome, startDrivenWindow, startFakeServer, startStandIn, startWindow, subjectEnv,
} from "./window/subjects.js";
import { startSession } from "./window/webdriver.js";

const [build, source, ...wanted] = process.argv.slice(2);
const sections = wanted.length > 0 ? wanted : ["startup", "idle", "trips"];
const p = paths(build, source);
const KINDS = ["launcher", "bare"];
const LABEL = { launcher: "launcher   ", bare: "bare window" };

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (x, digits = 0) => (Number.isFinite(x) ? x.toFixed(digits) : "-");
const problems = [];

// Polls the screen every 5 ms until `test` holds; milliseconds since `t0`.
async function until(screen, t0, test, timeoutMs = 30000) {
  for (;;) {
    const elapsed = performance.now() - t0;
    if (test(screen.look())) return elapsed;
    if (elapsed > timeoutMs) return NaN;
    await sleep(5);
  }
}

// The window covers 61 % of the screen. Mapped: it stands there, in any
// colour (black too). Page colours: it stands there in the page's
// background colour or already with content, not black. First pixels: the
// page has drawn something (the title bar, the rail). Content: page content
// on at least half the window.
const windowShown = (look) => look.window > 0.45;
const pageColours = (look) => look.page + look.content > 0.45;
const firstPixels = (look) => look.content > 0.005;
const contentShown = (look) => look.content > 0.3;

async function closeAndCheck(win, label) {
  const found = await win.close();
  for (const problem of found) problems.push(`${label}: ${problem}`);
}

// --- start-up ---------------------------------------------------------------

async function startup(display, server) {
  const rounds = Number(process.env.VB_BENCH_RUNS ?? 5);
  const times = {};
  for (const kind of KINDS) {
    const runs = () => ({ window: [], colours: [], first: [], content: [] });
    times[kind] = { cold: runs(), warm: runs() };
  }

  async function once(kind, home, temperature) {
    const look = display.screen.look();
    if (look.window > 0.01) problems.push(`start-up ${kind}: screen not empty before the run`);
    const t0 = performance.now();
    const win = startWindow(kind, p, { display: display.display, home, server });
    const shown = await until(display.screen, t0, windowShown);
    const colours = await until(display.screen, t0, pageColours);
    const first = await until(display.screen, t0, firstPixels);
    const content = await until(display.screen, t0, contentShown);
    times[kind][temperature].window.push(shown);
    times[kind][temperature].colours.push(colours);
    times[kind][temperature].first.push(first);
    times[kind][temperature].content.push(content);
    if (!Number.isFinite(content)) problems.push(`start-up ${kind} ${temperature}: no page content within 30 s: ${win.errors()}`);
    await sleep(1000);
    await closeAndCheck(win, `start-up ${kind} ${temperature}`);
    await until(display.screen, performance.now(), (l) => l.window < 0.01, 5000);
    await sleep(500);
  }

  for (let round = 0; round < rounds; round++) {
    const order = round % 2 === 0 ? KINDS : [...KINDS].reverse();
    const homes = Object.fromEntries(order.map((kind) => [kind, newHome(kind)]));
    for (const temperature of ["cold", "warm"]) {
      for (const kind of order) await once(kind, homes[kind], temperature);
    }
    for (const home of Object.values(homes)) removeHome(home);
  }

  console.log(`start to the first frame on the screen (median of ${rounds}, from the program's start): window mapped,`);
  console.log("window in the page's colours, first page pixels, page content over half the window [each run's content]:");
  for (const temperature of ["cold", "warm"]) {
    console.log(`  ${temperature === "cold" ? "cold (new home, empty caches)" : "warm (same home, later start)"}:`);
    for (const kind of KINDS) {
      const t = times[kind][temperature];
      console.log(
        `    ${LABEL[kind]}  mapped ${fmt(median(t.window)).padStart(5)} ms   page colours ${fmt(median(t.colours)).padStart(5)} ms` +
          `   first pixels ${fmt(median(t.first)).padStart(5)} ms` +
          `   content ${fmt(median(t.content)).padStart(5)} ms` +
          `   [${t.content.map((x) => fmt(x)).join(" ")}]`,
      );
    }
    const ratio = median(times.launcher[temperature].content) / median(times.bare[temperature].content);
    console.log(`    ratio launcher / bare window: ${fmt(ratio, 2)}`);
  }
}

// --- idle -------------------------------------------------------------------

const ANIMATION_MS = 16000;
const REST_FROM_MS = 20000;
const SETTLE_MS = 3000;

// The states at rest, in the order a run reaches them: the page as it
// starts (signed in), then covered by another window that takes the focus,
// minimized and restored; then with the game running (the launcher starts
// the fake game through the play button; the bare window's page, which has
// no bridge, is loaded anew with its mock's game running), focused and with
// another window focused on top.
const STATES = [
  ["visible", "at rest, visible, focused"],
  ["covered", "covered, another window focused"],
  ["minimized", "minimized"],
  ["running", "game running, focused"],
  ["runningAway", "game running, another window focused"],
];

function cpuShare(before, after, seconds) {
  const byName = {};
  for (const [name, total] of Object.entries(after.byName)) byName[name] = (total - (before.byName[name] ?? 0)) / seconds;
  return { total: (after.total - before.total) / seconds, byName };
}

const describeShare = (share) =>
  `(${Object.entries(share.byName)
    .sort((a, b) => b[1] - a[1])
    .map(([name, s]) => `${name} ${fmt(s * 100, 2)}`)
    .join(", ")})`;

const isResting = "return document.documentElement.classList.contains('is-resting')";
const pageLoaded = `const done = arguments[0];
  const wait = () => document.getElementById("play-btn") && document.readyState === "complete" ? done() : setTimeout(wait, 50);
  wait();`;

async function idle(display, server) {
  const rounds = Number(process.env.VB_BENCH_IDLE_RUNS ?? 3);
  const seconds = Number(process.env.VB_BENCH_IDLE_SECONDS ?? 15);
  const results = { launcher: [], bare: [] };

  async function once(kind) {
    const home = newHome(kind);
    if (kind === "launcher") installFakeGame(p, home, 3600000);
    const win = await startDrivenWindow(kind, p, { display: display.display, home, server });
    const r = { states: {}, focus: {}, rests: {} };
    let standIn = null;
    try {
      // A player who signed in before: the launcher restores the session.
      if (kind === "launcher") {
        await win.navigate("app://localhost/index.html");
        const login = await win.run(`const done = arguments[0];
          window.__VB_BRIDGE__.invoke("login_email", { email: "spieler@example.com", password: "geheimes-passwort", username: "", create: false })
            .then((s) => done(s.logged_in), (e) => done(String(e)));`);
        if (login !== true) throw new Error(`sign-in failed: ${login}`);
      }
      const page = kind === "launcher" ? "app://localhost/index.html" : "app://localhost/index.html?login";
      let t0 = performance.now();
      await win.navigate(page);
      const atContent = win.cpu();
      await sleep(ANIMATION_MS);
      r.animation = cpuShare(atContent, win.cpu(), ANIMATION_MS / 1000);
      await sleep(Math.max(0, t0 + REST_FROM_MS - performance.now()));

      const measure = async (state) => {
        r.focus[state] = await win.focused();
        r.rests[state] = await win.evaluate(isResting);
        const before = win.cpu();
        await sleep(seconds * 1000);
        r.states[state] = cpuShare(before, win.cpu(), seconds);
        r.pss ??= {};
        r.pss[state] = win.pss();
      };
      const cover = async () => {
        standIn = startStandIn(p, display.display);
        await standIn.shown;
        await sleep(SETTLE_MS);
      };
      const uncover = async () => {
        await standIn?.stop();
        standIn = null;
        await win.activate();
        await sleep(SETTLE_MS);
      };

      await win.activate();
      await measure("visible");
      await cover();
      await measure("covered");
      await uncover();
      await win.minimize();
      await until(display.screen, performance.now(), (l) => l.window < 0.01, 5000);
      await sleep(SETTLE_MS);
      await measure("minimized");
      const tShow = performance.now();
      await win.activate();
      r.back = await until(display.screen, tShow, contentShown, 10000);
      if (!Number.isFinite(r.back)) problems.push(`idle ${kind}: no page content after restoring the window`);

      if (kind === "launcher") {
        await win.evaluate("document.getElementById('play-btn').click()");
        const started = await win.run(`const done = arguments[0]; const t = Date.now();
          const wait = () => document.getElementById("app").classList.contains("is-running") ? done(true)
            : Date.now() - t > 15000 ? done(document.getElementById("launch-feedback").textContent) : setTimeout(wait, 100);
          wait();`);
        if (started !== true) problems.push(`idle launcher: the game did not start: ${started}`);
        await sleep(SETTLE_MS);
      } else {
        t0 = performance.now();
        await win.navigate("app://localhost/index.html?login&running");
        await win.run(pageLoaded);
        await sleep(Math.max(0, t0 + REST_FROM_MS - performance.now()));
      }
      await win.activate();
      await sleep(SETTLE_MS);
      await measure("running");
      await cover();
      await measure("runningAway");
    } finally {
      await standIn?.stop();
      for (const problem of await win.stop()) problems.push(`idle ${kind}: ${problem}`);
      removeHome(home);
    }
    results[kind].push(r);
  }

  for (let round = 0; round < rounds; round++) {
    for (const kind of round % 2 === 0 ? KINDS : [...KINDS].reverse()) await once(kind);
  }

  const stats = (xs) => `min ${fmt(Math.min(...xs), 2).padStart(6)}  median ${fmt(median(xs), 2).padStart(6)}`;
  console.log(`CPU of all the window's processes (program and WebKit; not the driver, not the game), % of one core,`);
  console.log(`${rounds} interleaved rounds, ${seconds} s per state (VB_BENCH_IDLE_SECONDS), min and median [each round]:`);
  const line = (label, kind, shares) => {
    const xs = shares.map((s) => s.total * 100);
    console.log(`    ${LABEL[kind]}  ${stats(xs)} %   [${xs.map((x) => fmt(x, 2)).join(" ")}]   ${describeShare(shares[0])}`);
  };
  console.log(`  start-up animation (first ${ANIMATION_MS / 1000} s of content):`);
  for (const kind of KINDS) line("", kind, results[kind].map((r) => r.animation));
  for (const [state, label] of STATES) {
    console.log(`  ${label}:`);
    for (const kind of KINDS) line(label, kind, results[kind].map((r) => r.states[state]));
    const ratio = median(results.launcher.map((r) => r.states[state].total)) / median(results.bare.map((r) => r.states[state].total));
    const focus = KINDS.map((k) => `${k} ${results[k].map((r) => (r.focus[state] ? "focused" : "not focused")).join("/")}`);
    const rests = KINDS.map((k) => `${k} ${results[k].map((r) => (r.rests[state] ? "rests" : "moves")).join("/")}`);
    console.log(`    ratio launcher / bare window (medians): ${fmt(ratio, 2)}    window: ${focus.join(", ")}    page: ${rests.join(", ")}`);
  }
  for (const kind of KINDS) {
    const backs = results[kind].map((r) => r.back);
    console.log(`  ${LABEL[kind]}  content back after restoring: median ${fmt(median(backs))} ms [${backs.map((x) => fmt(x)).join(" ")}]`);
  }
  console.log("memory, PSS summed over the window's processes (median), MiB:");
  for (const kind of KINDS) {
    const at = (state) => fmt(median(results[kind].map((r) => r.pss[state])));
    console.log(`  ${LABEL[kind]}  visible ${at("visible")}   minimized ${at("minimized")}   game running ${at("running")}`);
  }
}

// --- round trips ------------------------------------------------------------

// Runs in the page: batches of `size` sequential calls of `cmd` from now
// until `untilMs` on the page's clock; each batch's start and mean per call.
const BATCHES = `const [cmd, size, untilMs, done] = arguments;
  (async () => {
    const batches = [];
    while (performance.now() < untilMs) {
      const t = performance.now();
      for (let i = 0; i < size; i++) await window.__VB_BRIDGE__.invoke(cmd, {});
      batches.push({ at: t, mean: (performance.now() - t) / size });
    }
    done(batches);
  })().catch((e) => done(String(e)));`;

// Runs in the page: `count` sequential calls, each timed alone, in batches
// of `size` timed together; and the smallest step of the page's clock.
const CALLS = `const [cmd, count, size, done] = arguments;
  (async () => {
    const single = [], batch = [];
    for (let b = 0; b < count / size; b++) {
      const tb = performance.now();
      for (let i = 0; i < size; i++) {
        const t = performance.now();
        await window.__VB_BRIDGE__.invoke(cmd, {});
        single.push(performance.now() - t);
      }
      batch.push((performance.now() - tb) / size);
    }
    let step = Infinity, last = performance.now();
    for (let i = 0; i < 200000; i++) {
      const now = performance.now();
      if (now > last) { step = Math.min(step, now - last); last = now; }
    }
    done({ single, batch, step });
  })().catch((e) => done(String(e)));`;

async function trips(display, server) {
  const home = newHome("trips");
  const env = subjectEnv("launcher", { display: display.display, home, server, extra: { VELLUMBROOK_AUTOMATION: "1" } });
  const session = await startSession(p.launcher, "Vellumbrook Launcher", env);
  try {
    await session.navigate("app://localhost/index.html");
    const during = await session.run(BATCHES, ["get_settings", 50, ANIMATION_MS]);
    await session.run(`const done = arguments[0]; const wait = () => performance.now() > ${REST_FROM_MS} ? done() : setTimeout(wait, 100); wait();`);
    const after = await session.run(BATCHES, ["get_settings", 50, REST_FROM_MS + ANIMATION_MS]);
    if (!Array.isArray(during) || !Array.isArray(after)) throw new Error(`round trips failed: ${during} ${after}`);
    const mean = (bs) => bs.reduce((a, b) => a + b.mean, 0) / bs.length;
    console.log("command round trip page -> native -> page (get_settings, batches of 50, mean per call):");
    console.log(
      `  during the start-up animation (0-${ANIMATION_MS / 1000} s)  mean ${fmt(mean(during), 3)} ms   batch p50 ${fmt(median(during.map((b) => b.mean)), 3)} ms` +
        `   batch max ${fmt(Math.max(...during.map((b) => b.mean)), 2)} ms   (${during.length} batches)`,
    );
    console.log(
      `  after start-up (${REST_FROM_MS / 1000}-${(REST_FROM_MS + ANIMATION_MS) / 1000} s)          mean ${fmt(mean(after), 3)} ms   batch p50 ${fmt(median(after.map((b) => b.mean)), 3)} ms` +
        `   batch max ${fmt(Math.max(...after.map((b) => b.mean)), 2)} ms   (${after.length} batches)`,
    );
    console.log(`  ratio during / after: ${fmt(mean(during) / mean(after), 2)}`);

    console.log("after start-up, 1,000 sequential calls each:");
    for (const cmd of ["get_settings", "plugin:app|version"]) {
      const r = await session.run(CALLS, [cmd, 1000, 50]);
      if (typeof r === "string") throw new Error(`${cmd}: ${r}`);
      console.log(
        `  ${cmd.padEnd(20)} per call p50 ${fmt(percentile(r.single, 50), 1)} ms  p99 ${fmt(percentile(r.single, 99), 1)} ms` +
          `   batches of 50: mean ${fmt(r.batch.reduce((a, b) => a + b, 0) / r.batch.length, 3)} ms  p50 ${fmt(median(r.batch), 3)} ms  max ${fmt(Math.max(...r.batch), 3)} ms` +
          `   (page clock step ${fmt(r.step, 3)} ms)`,
      );
    }
  } finally {
    for (const problem of await session.stop()) problems.push(`trips: ${problem}`);
    removeHome(home);
  }
}

// --- main -------------------------------------------------------------------

const display = await startDisplay({ windowManager: true });
const server = await startFakeServer(p.fakeServer);
try {
  for (const section of sections) {
    if (section === "startup") await startup(display, server);
    else if (section === "idle") await idle(display, server);
    else if (section === "trips") await trips(display, server);
    else throw new Error(`unknown section ${section}`);
  }
} finally {
  server.stop();
  display.stop();
}
if (problems.length > 0) {
  console.log("PROBLEMS:");
  for (const problem of problems) console.log(`  ${problem}`);
  process.exitCode = 1;
} else {
  console.log("every run closed its window and left no process behind");
}
