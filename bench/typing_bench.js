// How long a typed key takes to show in a field while every core is busy:
// the launcher beside the bare WebKitGTK window showing the same page, both
// signed in on "Konto und Freunde" with the focus in "Spieler-ID oder Name"
// (friend-query).
//
//   bench/typing_bench.sh
//
// Real X key events (XTEST, bench/window_state "type") go to the focused
// window at 16 keys a second, "Freundin" per try; the helper prints the wall
// clock of each press. The page stamps, with the same clock, the animation
// frame after each input event, which draws the field's new value: a key's
// time is that frame's stamp less its press. A key that never arrives
// counts as lost. The windows run under WebKitWebDriver (only to read the
// stamps and put the focus in the field); the keys do not go through it.
//
// While the tries run, stress-ng keeps every core busy (VB_BENCH_STRESS_PER_CORE
// CPU workers per core, default 2; 4 gives a load average near 30 on 8 cores;
// VB_BENCH_STRESS_ARGS replaces stress-ng's arguments, e.g. to add workers
// that compete for memory and caches, as a compiler does). Launcher and bare window take turns within each round, the first of
// them alternating. VB_BENCH_RUNS rounds (default 4) of VB_BENCH_TRIES tries
// per window (default 4). VB_BENCH_OTHER_LAUNCHER=<binary> runs a second
// launcher build as "other" in the same rounds (before and after a change
// under one load). VB_BENCH_STRESS=0 types without the load.
import { execFile, spawn } from "node:child_process";
import { cpus, loadavg } from "node:os";
import { promisify } from "node:util";
import { percentile } from "./webdriver.js";
import { startDisplay } from "../tests/e2e/support/screen.js";
import { sleep } from "./window/processes.js";
import { newHome, paths, removeHome, signInDriven, startDrivenWindow, startFakeServer, waitInPage } from "./window/subjects.js";

const run = promisify(execFile);
const [build, source] = process.argv.slice(2);
const p = paths(build, source);
const ROUNDS = Number(process.env.VB_BENCH_RUNS ?? 4);
const TRIES = Number(process.env.VB_BENCH_TRIES ?? 4);
const STRESS = process.env.VB_BENCH_STRESS !== "0";
const STRESS_PER_CORE = Number(process.env.VB_BENCH_STRESS_PER_CORE ?? 2);
const OTHER = process.env.VB_BENCH_OTHER_LAUNCHER;
const TEXT = "Freundin";
const INTERVAL_MS = 62; // 16 keys a second
const FIELD = "friend-query";

const median = (xs) => {
  const s = [...xs].sort((a, b) => a - b);
  return s.length === 0 ? NaN : s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};
const fmt = (x) => (Number.isFinite(x) ? x.toFixed(0) : "-");

// Opens one window on the account page, signed in, the field focused and
// stamped; answers the window and its stop.
async function openWindow(kind, display, server) {
  const binary = kind === "other" ? { ...p, launcher: OTHER } : p;
  const home = newHome(`typing-${kind}`);
  const win = await startDrivenWindow(kind === "bare" ? "bare" : "launcher", binary, {
    display,
    home,
    server,
    query: "login",
  });
  if (kind === "bare") {
    // The bare page plays the signed-in state by its address.
    await win.navigate("app://localhost/index.html?login");
  } else {
    await signInDriven(win);
  }
  await waitInPage(win, `return document.getElementById("app").classList.contains("is-logged-in")`,
    "the sign-in");
  await win.evaluate(`document.getElementById("account-chip").click();`);
  await waitInPage(win, `const f = document.getElementById("${FIELD}"); return f.checkVisibility() && !f.closest("[inert]");`,
    "the account page");
  // Let the page's entrances end before the first try.
  await sleep(3000);
  await win.evaluate(`const field = document.getElementById("${FIELD}");
    window.__typed = [];
    field.addEventListener("input", () => {
      const length = field.value.length;
      requestAnimationFrame(() => window.__typed.push({ length, at: Date.now() }));
    });`);
  return {
    win,
    stop: async () => {
      const problems = await win.stop();
      removeHome(home);
      return problems;
    },
  };
}

// One try: the field emptied and focused, the window focused, the text typed.
// Answers each key's time from press to the frame that shows it (NaN: lost).
async function typeOnce(win, display) {
  await win.evaluate(`const field = document.getElementById("${FIELD}");
    field.value = ""; window.__typed = []; field.focus();`);
  await win.activate();
  for (let i = 0; i < 100 && !(await win.focused()); i++) await sleep(50);
  await sleep(300);
  const { stdout } = await run(p.windowState, ["type", TEXT, String(INTERVAL_MS)], {
    env: { ...process.env, DISPLAY: display },
  });
  const pressed = stdout.trim().split("\n").map(Number);
  // Every key shown, or 20 s without it.
  const t = Date.now();
  let typed = [];
  for (;;) {
    typed = await win.evaluate(`return window.__typed;`);
    if (typed.some((s) => s.length >= TEXT.length) || Date.now() - t > 20000) break;
    await sleep(100);
  }
  const value = await win.evaluate(`return document.getElementById("${FIELD}").value;`);
  return {
    value,
    times: pressed.map((at, i) => {
      const shown = typed.find((s) => s.length >= i + 1);
      return shown ? Math.max(0, shown.at - at) : NaN;
    }),
  };
}

function startStress() {
  if (!STRESS) return null;
  const workers = cpus().length * STRESS_PER_CORE;
  const args = process.env.VB_BENCH_STRESS_ARGS?.split(/\s+/).filter(Boolean) ?? ["--cpu", String(workers)];
  const child = spawn("stress-ng", [...args, "--quiet"], { stdio: "ignore", detached: true });
  child.once("error", (err) => {
    console.error(`stress-ng: ${err.message} (scripts/setup installs it)`);
    process.exit(1);
  });
  return {
    args: args.join(" "),
    stop: () => {
      try {
        process.kill(-child.pid, "SIGTERM");
      } catch {}
    },
  };
}

const kinds = OTHER ? ["launcher", "other", "bare"] : ["launcher", "bare"];
const LABEL = { launcher: "launcher   ", other: "other      ", bare: "bare window" };
const results = Object.fromEntries(kinds.map((k) => [k, { times: [], lost: 0, tries: 0, worstTry: [] }]));
const problems = [];

const display = await startDisplay({ windowManager: true });
const server = await startFakeServer(p.fakeServer);
let stress = null;
try {
  stress = startStress();
  if (stress) {
    // The load average follows the load only slowly; the scheduler at once.
    await sleep(5000);
    console.log(`stress-ng ${stress.args} running`);
  }
  for (let round = 0; round < ROUNDS; round++) {
    const order = round % 2 === 0 ? kinds : [...kinds].reverse();
    for (const kind of order) {
      const opened = await openWindow(kind, display.display, server);
      const line = [];
      try {
        for (let i = 0; i < TRIES; i++) {
          const { value, times } = await typeOnce(opened.win, display.display);
          const r = results[kind];
          r.tries += 1;
          r.lost += times.filter((x) => !Number.isFinite(x)).length;
          r.times.push(...times.filter(Number.isFinite));
          r.worstTry.push(Math.max(...times.map((x) => (Number.isFinite(x) ? x : Infinity))));
          if (value !== TEXT) problems.push(`${kind}: typed "${TEXT}", the field shows "${value}"`);
          line.push(fmt(Math.max(...times)));
        }
      } finally {
        problems.push(...(await opened.stop()));
      }
      console.log(`round ${round + 1} ${LABEL[kind]}: last key shown after ${line.join(", ")} ms (load ${loadavg()[0].toFixed(1)})`);
    }
  }
} finally {
  stress?.stop();
  server.stop();
  display.stop();
}

console.log(`\nkey press to the frame that shows it, ${TEXT.length} keys at ${Math.round(1000 / INTERVAL_MS)} a second, ` +
  `${stress ? `every core busy (stress-ng ${stress.args})` : "no load"} (ms)`);
console.log("                  keys  median   p95    max   tries with a key over 1 s   keys lost");
for (const kind of kinds) {
  const r = results[kind];
  const slow = r.worstTry.filter((x) => x > 1000).length;
  console.log(`${LABEL[kind]}      ${String(r.times.length).padStart(4)}  ${fmt(median(r.times)).padStart(6)} ` +
    `${fmt(percentile(r.times, 95)).padStart(5)} ${fmt(Math.max(...r.times)).padStart(6)}   ` +
    `${String(slow).padStart(2)} of ${r.tries}                     ${r.lost}`);
}
for (const problem of problems) console.log(`PROBLEM: ${problem}`);
