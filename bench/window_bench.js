// What a player of the window sees and pays, printed as figures; the
// launcher beside the bare WebKitGTK window showing the same page.
//
//   bench/window_bench.sh [startup] [idle] [trips]     (all three when none)
//
// startup  cold and warm start to the first frames on the screen (read from
//          the display's own framebuffer file): the window mapped, the
//          window in the page's colours (not black), the first page pixels
//          and page content over half the window (first seen, and from
//          when it stays); signed out and with a
//          saved login, the same state on both sides (the bare page's
//          stand-in in its default state, and signed in); launcher and bare
//          window interleaved, each run checked to leave no process behind,
//          the load average printed beside each run. VB_BENCH_RUNS rounds
//          (default 5). VB_BENCH_OTHER_LAUNCHER=<binary> runs a second
//          launcher build (an earlier one, say) as "other" in the same
//          rounds, so a change is measured before and after under one load.
// idle     CPU of all the window's processes (program and WebKit, not the
//          game) during the start-up animation, then at rest from 20 s after
//          start, every window started as a player starts it (no WebDriver)
//          with a saved login: visible and focused, covered by another
//          window that has the focus, minimized (by the window manager), with
//          the game started through the play button (clicked on the screen),
//          and, the window closed and started again while the game runs,
//          with the game found through its interface file; each game state
//          focused and with another window focused. Memory as PSS summed
//          over the processes, the pings the game received, the load average.
//          Launcher and bare window interleaved, VB_BENCH_IDLE_RUNS rounds
//          (default 3), min and median; VB_BENCH_IDLE_SECONDS per state
//          (default 15; 60 for figures to quote); VB_BENCH_STATES a comma
//          list of the states to measure (default all: visible, covered,
//          minimized, running, runningAway, found, foundAway).
// trips    command round trips page -> native -> page through the launcher's
//          bridge, during the start-up animation and after it, as means of
//          batches (the page's clock is coarse) and per call.
//
// The bare window takes the launcher's acceleration policy (never);
// VB_BARE_ACCELERATION=always gives it WebKit's own default instead.
import { spawn } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { percentile } from "./webdriver.js";
import { startDisplay } from "../tests/e2e/support/screen.js";
import { sleep } from "./window/processes.js";
import {
  copyLogin, endGames, gameCommands, installFakeGame, newHome, paths, removeHome, runningGames, saveLogin,
  startFakeServer, startStandIn, startWindow, subjectEnv,
} from "./window/subjects.js";
import { startSession } from "./window/webdriver.js";

const [build, source, ...wanted] = process.argv.slice(2);
const sections = wanted.length > 0 ? wanted : ["startup", "idle", "trips"];
const p = paths(build, source);
const KINDS = ["launcher", "bare"];
const LABEL = { launcher: "launcher   ", bare: "bare window", other: "other      " };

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

// From when `test` holds for good, once it held first at `first`: watches
// for `ms` and answers the last time it came to hold again (waiting for it
// when it does not hold at the end).
async function holdsFrom(screen, t0, first, test, ms) {
  let since = first;
  let holds = true;
  const end = performance.now() + ms;
  while (performance.now() < end) {
    const now = test(screen.look());
    if (now && !holds) since = performance.now() - t0;
    holds = now;
    await sleep(5);
  }
  return holds ? since : until(screen, t0, test);
}

// The window covers 61 % of the screen. Mapped: it stands there, in any
// colour (black too). Page colours: it stands there in the page's
// background colour or already with content, not black. First pixels: the
// page has drawn something (the title bar, the rail). Content: page content
// on at least half the window. Steady content: from when it stays there.
// The page's first frame can show the landscape bright for some 30-50 ms
// before the night layer darkens it, then the content is below the mark
// until the home page's entrance brings it; whether a poll sees that frame
// is luck, so "content" of one run is either that frame or the entrance,
// and "steady content" is always the entrance.
const windowShown = (look) => look.window > 0.45;
const pageColours = (look) => look.page + look.content > 0.45;
const firstPixels = (look) => look.content > 0.005;
const contentShown = (look) => look.content > 0.3;

async function closeAndCheck(win, label) {
  const found = await win.close();
  for (const problem of found) problems.push(`${label}: ${problem}`);
}

// --- start-up ---------------------------------------------------------------

// The same state on both sides: signed out (the launcher with new settings,
// the bare page's stand-in in its default state), and with a saved login
// (the launcher restores it from its settings file; the bare page's stand-in
// signs in, "?login"). The game is installed in both.
const STARTUP_STATES = [
  ["signedOut", "signed out", ""],
  ["savedLogin", "with a saved login", "login"],
];
const MARKS = [
  ["window", "mapped"],
  ["colours", "page colours"],
  ["first", "first pixels"],
  ["content", "content"],
  ["steady", "steady content"],
];

async function startup(display, server) {
  const rounds = Number(process.env.VB_BENCH_RUNS ?? 5);
  const other = process.env.VB_BENCH_OTHER_LAUNCHER;
  const kinds = other ? ["launcher", "other", "bare"] : KINDS;
  // The other build is started as a launcher, from its own binary.
  const subject = (kind) => (kind === "other" ? ["launcher", { ...p, launcher: other }] : [kind, p]);
  const times = {};
  for (const kind of kinds) {
    times[kind] = {};
    for (const [state] of STARTUP_STATES) {
      times[kind][state] = {};
      for (const temperature of ["cold", "warm"]) {
        times[kind][state][temperature] = { window: [], colours: [], first: [], content: [], steady: [], load: [] };
      }
    }
  }
  // One sign-in, copied into each new home (the settings file only).
  const loginHome = newHome("login");
  installFakeGame(p, loginHome, 3600000);
  await saveLogin(p, { display: display.display, home: loginHome, server });

  async function once(kind, home, state, query, temperature) {
    const look = display.screen.look();
    if (look.window > 0.01) problems.push(`start-up ${kind}: screen not empty before the run`);
    const load = loadAverage();
    const t0 = performance.now();
    const [type, paths] = subject(kind);
    const win = startWindow(type, paths, { display: display.display, home, server, query });
    const t = times[kind][state][temperature];
    t.window.push(await until(display.screen, t0, windowShown));
    t.colours.push(await until(display.screen, t0, pageColours));
    t.first.push(await until(display.screen, t0, firstPixels));
    t.content.push(await until(display.screen, t0, contentShown));
    t.load.push(load);
    if (!Number.isFinite(t.content.at(-1))) {
      problems.push(`start-up ${kind} ${state} ${temperature}: no page content within 30 s: ${win.errors()}`);
    }
    const content = t.content.at(-1);
    t.steady.push(Number.isFinite(content) ? await holdsFrom(display.screen, t0, content, contentShown, 1000) : NaN);
    await closeAndCheck(win, `start-up ${kind} ${state} ${temperature}`);
    await until(display.screen, performance.now(), (l) => l.window < 0.01, 5000);
    await sleep(500);
  }

  try {
    for (let round = 0; round < rounds; round++) {
      // Each kind goes first in turn.
      const order = kinds.map((_, i) => kinds[(i + round) % kinds.length]);
      for (const [state, , query] of round % 2 === 0 ? STARTUP_STATES : [...STARTUP_STATES].reverse()) {
        const homes = {};
        for (const kind of order) {
          homes[kind] = newHome(kind);
          installFakeGame(p, homes[kind], 3600000);
          if (kind !== "bare" && query !== "") copyLogin(loginHome, homes[kind]);
        }
        for (const temperature of ["cold", "warm"]) {
          for (const kind of order) await once(kind, homes[kind], state, query, temperature);
        }
        for (const home of Object.values(homes)) removeHome(home);
      }
    }
  } finally {
    removeHome(loginHome);
  }

  const spread = (xs) => `${fmt(median(xs)).padStart(5)} [${fmt(Math.min(...xs))}-${fmt(Math.max(...xs))}]`;
  console.log(`start to the first frames on the screen, ms from the program's start, median [min-max] of ${rounds} interleaved`);
  console.log("rounds: window mapped, window in the page's colours, first page pixels, page content over half the window");
  console.log("(first seen, and from when it stays); each run's content, steady content and the load average at each run's");
  console.log("start {…}:");
  for (const [state, label] of STARTUP_STATES) {
    for (const temperature of ["cold", "warm"]) {
      const what = temperature === "cold" ? "cold (new home, empty caches)" : "warm (same home, later start)";
      console.log(`  ${label}, ${what}:`);
      for (const kind of kinds) {
        const t = times[kind][state][temperature];
        console.log(
          `    ${LABEL[kind]}  ${MARKS.map(([key, name]) => `${name} ${spread(t[key])}`).join("  ")}` +
            `   [${t.content.map((x) => fmt(x)).join(" ")}]  steady [${t.steady.map((x) => fmt(x)).join(" ")}]` +
            `  {${t.load.map((l) => fmt(l, 1)).join(" ")}}`,
        );
      }
      for (const kind of kinds.filter((k) => k !== "bare")) {
        const ratios = MARKS.map(([key, name]) => {
          const ratio = median(times[kind][state][temperature][key]) / median(times.bare[state][temperature][key]);
          return `${name} ${fmt(ratio, 2)}`;
        });
        console.log(`    ${kind} / bare window (medians): ${ratios.join("  ")}`);
      }
    }
  }
}

// --- idle -------------------------------------------------------------------

const ANIMATION_MS = 16000;
const REST_FROM_MS = 20000;
const SETTLE_MS = 3000;

// The states at rest, in the order a run reaches them. Every window is
// started as a player starts it (no WebDriver), with a saved login: the
// launcher restores it from its settings file (signed in beforehand through
// a driven launcher), the bare window's page plays it through its stand-in
// ("?login"). First window: as it starts, then covered by another window
// that takes the focus, minimized and restored; then the player clicks the
// play button (the launcher starts the fake game and knows its process; the
// bare window is started anew with its stand-in's game running), focused
// and with another window focused on top. Second window: the window started
// again while the game runs (the launcher finds the game only through its
// interface file), focused and with another window focused.
const STATES = [
  ["visible", "at rest, visible, focused"],
  ["covered", "covered, another window focused"],
  ["minimized", "minimized"],
  ["running", "game started with the play button, focused"],
  ["runningAway", "game started with the play button, another window focused"],
  ["found", "game found through ipc.json (window reopened), focused"],
  ["foundAway", "game found through ipc.json (window reopened), another window focused"],
];
const FIRST_WINDOW = ["visible", "covered", "minimized", "running", "runningAway"];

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

const loadAverage = () => Number(readFileSync("/proc/loadavg", "utf8").split(" ")[0]);

// The fake game, started as a player starts it without the launcher; it
// writes its interface file below `home` and runs for an hour.
function startGameDirectly(home) {
  const child = spawn(p.fakeGame, [], {
    detached: true,
    stdio: "ignore",
    env: { ...process.env, XDG_DATA_HOME: join(home, "data"), HOME: home },
  });
  child.unref();
}

async function idle(display, server) {
  const rounds = Number(process.env.VB_BENCH_IDLE_RUNS ?? 3);
  const seconds = Number(process.env.VB_BENCH_IDLE_SECONDS ?? 15);
  const wanted = new Set((process.env.VB_BENCH_STATES ?? STATES.map(([s]) => s).join(",")).split(","));
  const states = STATES.filter(([s]) => wanted.has(s));
  const results = { launcher: [], bare: [] };

  async function once(kind) {
    const home = newHome(kind);
    const options = { display: display.display, home, server };
    let play = null;
    if (kind === "launcher") {
      installFakeGame(p, home, 3600000);
      play = await saveLogin(p, options);
    }
    const r = { states: {}, focus: {}, load: {}, pings: {}, pss: {} };
    let win = null;
    let standIn = null;
    // Starts the window with `query` for the bare page; answers when its
    // content stands on the screen, the start-up animation is measured (the
    // first window) and it has come to rest.
    const start = async (query, animation) => {
      const t0 = performance.now();
      win = startWindow(kind, p, { ...options, query: kind === "bare" ? query : "" });
      if (!Number.isFinite(await until(display.screen, t0, firstPixels))) {
        problems.push(`idle ${kind}: no page pixels within 30 s: ${win.errors()}`);
      }
      if (animation) {
        const atContent = win.cpu();
        await sleep(ANIMATION_MS);
        r.animation = cpuShare(atContent, win.cpu(), ANIMATION_MS / 1000);
      }
      await sleep(Math.max(0, t0 + REST_FROM_MS - performance.now()));
    };
    const close = async () => {
      await closeAndCheck(win, `idle ${kind}`);
      win = null;
      await until(display.screen, performance.now(), (l) => l.window < 0.01, 5000);
    };
    const measure = async (state) => {
      if (!wanted.has(state)) return;
      r.focus[state] = await win.focused();
      const load = loadAverage();
      const pings = gameCommands(home).ping ?? 0;
      const before = win.cpu();
      await sleep(seconds * 1000);
      r.states[state] = cpuShare(before, win.cpu(), seconds);
      r.load[state] = (load + loadAverage()) / 2;
      r.pings[state] = (gameCommands(home).ping ?? 0) - pings;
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

    try {
      if (FIRST_WINDOW.some((s) => wanted.has(s))) {
        await start("login", true);
        await win.activate();
        await sleep(SETTLE_MS);
        await measure("visible");
        if (wanted.has("covered")) {
          await cover();
          await measure("covered");
          await uncover();
        }
        if (wanted.has("minimized")) {
          await win.minimize();
          await until(display.screen, performance.now(), (l) => l.window < 0.01, 5000);
          await sleep(SETTLE_MS);
          await measure("minimized");
          const tShow = performance.now();
          await win.activate();
          r.back = await until(display.screen, tShow, contentShown, 10000);
          if (!Number.isFinite(r.back)) problems.push(`idle ${kind}: no page content after restoring the window`);
        }
        if (wanted.has("running") || wanted.has("runningAway")) {
          if (kind === "launcher") {
            await win.activate();
            await sleep(SETTLE_MS);
            await win.click(play.x, play.y);
            const tClick = performance.now();
            while (runningGames(p, home).length === 0 && performance.now() - tClick < 15000) await sleep(100);
            if (runningGames(p, home).length === 0) problems.push("idle launcher: the play button did not start the game");
          } else {
            await close();
            await start("login&running", false);
          }
          await win.activate();
          await sleep(SETTLE_MS);
          await measure("running");
          await cover();
          await measure("runningAway");
          await standIn.stop();
          standIn = null;
        }
        await close();
      }
      if (wanted.has("found") || wanted.has("foundAway")) {
        // The game runs on after the window closed; without one (the play
        // button's states were not wanted) it is started without the window.
        if (kind === "launcher" && runningGames(p, home).length === 0) {
          startGameDirectly(home);
          const t = performance.now();
          while (runningGames(p, home).length === 0 && performance.now() - t < 10000) await sleep(50);
          if (runningGames(p, home).length === 0) problems.push("idle launcher: the fake game did not start");
        }
        await start("login&running", !FIRST_WINDOW.some((s) => wanted.has(s)));
        await win.activate();
        await sleep(SETTLE_MS);
        await measure("found");
        await cover();
        await measure("foundAway");
      }
    } finally {
      await standIn?.stop();
      if (win) await closeAndCheck(win, `idle ${kind}`);
      await until(display.screen, performance.now(), (l) => l.window < 0.01, 5000);
      endGames(p, home);
      removeHome(home);
    }
    results[kind].push(r);
  }

  for (let round = 0; round < rounds; round++) {
    for (const kind of round % 2 === 0 ? KINDS : [...KINDS].reverse()) await once(kind);
  }

  const stats = (xs) => `min ${fmt(Math.min(...xs), 2).padStart(6)}  median ${fmt(median(xs), 2).padStart(6)}`;
  console.log(`CPU of all the window's processes (program and WebKit; not the game), % of one core; windows started as a`);
  console.log(`player starts them, with a saved login; ${rounds} interleaved rounds, ${seconds} s per state (VB_BENCH_IDLE_SECONDS),`);
  console.log(`min and median [each round], the load average during each round's state {…}:`);
  const line = (kind, shares, loads) => {
    const xs = shares.map((s) => s.total * 100);
    console.log(
      `    ${LABEL[kind]}  ${stats(xs)} %   [${xs.map((x) => fmt(x, 2)).join(" ")}]   {${loads.map((l) => fmt(l, 1)).join(" ")}}` +
        `   ${describeShare(shares[0])}`,
    );
  };
  if (results.launcher[0]?.animation) {
    console.log(`  start-up animation (first ${ANIMATION_MS / 1000} s of content):`);
    for (const kind of KINDS) line(kind, results[kind].map((r) => r.animation), []);
  }
  for (const [state, label] of states) {
    console.log(`  ${label}:`);
    for (const kind of KINDS) line(kind, results[kind].map((r) => r.states[state]), results[kind].map((r) => r.load[state]));
    const ratio = median(results.launcher.map((r) => r.states[state].total)) / median(results.bare.map((r) => r.states[state].total));
    const focus = KINDS.map((k) => `${k} ${results[k].map((r) => (r.focus[state] ? "focused" : "not focused")).join("/")}`);
    const pings = results.launcher.map((r) => r.pings[state]).join("/");
    console.log(`    ratio launcher / bare window (medians): ${fmt(ratio, 2)}    window: ${focus.join(", ")}    pings the game got: ${pings}`);
  }
  for (const kind of KINDS) {
    const backs = results[kind].map((r) => r.back).filter((x) => x !== undefined);
    if (backs.length > 0) {
      console.log(`  ${LABEL[kind]}  content back after restoring: median ${fmt(median(backs))} ms [${backs.map((x) => fmt(x)).join(" ")}]`);
    }
  }
  console.log("memory, PSS summed over the window's processes (median), MiB:");
  for (const kind of KINDS) {
    const at = (state) => fmt(median(results[kind].map((r) => r.pss[state]).filter((x) => x !== undefined)));
    console.log(`  ${LABEL[kind]}  ${states.map(([s]) => `${s} ${at(s)}`).join("   ")}`);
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
