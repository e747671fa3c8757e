// Where the launcher window's CPU at rest goes, printed as figures: the real
// window under Xvfb (through WebKitWebDriver), all its processes summed (the
// launcher and its WebKit processes, not the driver), on each page with the
// night layer drawing and with it taken away, and on the home page with its
// own motion paused. Each round is a new window that goes through every
// state; the figures are min and median over the rounds, so read the
// differences within one run (the machine may be shared).
//
//   bench/idle_parts.sh     (builds the launcher, then runs this)
//
// VB_BENCH_IDLE_SECONDS per measurement (default 10), VB_BENCH_IDLE_RUNS
// rounds (default 3).
import { sleep, windowTree } from "./window/processes.js";
import { openLauncherSession, withDriver } from "./webdriver.js";

const [launcher] = process.argv.slice(2);
const seconds = Number(process.env.VB_BENCH_IDLE_SECONDS ?? 10);
const rounds = Number(process.env.VB_BENCH_IDLE_RUNS ?? 3);
const SETTLE_MS = 3000;

// Page scripts that set up each measured state.
const show = (page) => `document.querySelector('.rail-btn[data-nav="${page}"]').click();`;
const night = (on) => `document.getElementById("atmosphere").style.display = "${on ? "" : "none"}";`;
const homeMotion = (on) => `for (const a of document.getAnimations())
  if (a.effect?.target?.closest?.(".page-home, .slides")) a.${on ? "play" : "pause"}();
  const s = document.getElementById("opt-slides");
  if (s.checked !== ${on}) { s.checked = ${on}; s.dispatchEvent(new Event("change")); }`;

const STATES = [
  ["home", "everything", show("home") + night(true)],
  ["home", "without the night", night(false)],
  ["home", "night only (home motion paused)", night(true) + homeMotion(false)],
  ["home", "frame only (night and home motion off)", night(false)],
  ["news", "everything", homeMotion(true) + night(true) + show("news")],
  ["news", "without the night", night(false)],
  ["social", "everything", night(true) + show("social")],
  ["social", "without the night", night(false)],
  ["settings", "everything", night(true) + show("settings")],
  ["settings", "without the night", night(false)],
];

const results = await withDriver({ VELLUMBROOK_AUTOMATION: "1" }, async (base, driver) => {
  const figures = STATES.map(() => []);
  for (let round = 0; round < rounds; round++) {
    const { run, close } = await openLauncherSession(base, launcher);
    const tree = windowTree(driver.pid, launcher);
    try {
      await sleep(20000); // start-up, entrance and first drift are over
      for (const [i, [, , script]] of STATES.entries()) {
        await run(script);
        await sleep(SETTLE_MS);
        const before = tree.cpu().total;
        await sleep(seconds * 1000);
        figures[i].push(((tree.cpu().total - before) / seconds) * 100);
      }
    } finally {
      await close();
    }
  }
  return figures;
});

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`launcher window at rest, % of one core, all its processes but the driver (${seconds} s each, ${rounds} rounds):`);
STATES.forEach(([page, what], i) => {
  const xs = results[i];
  console.log(
    `  ${page.padEnd(9)} ${what.padEnd(42)} min ${Math.min(...xs).toFixed(1).padStart(5)} %  median ${median(xs).toFixed(1).padStart(5)} %` +
      `   [${xs.map((x) => x.toFixed(1)).join(" ")}]`,
  );
});
