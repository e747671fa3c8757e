// What the night layer costs in the real window (WebKitGTK, painting on the
// CPU), printed as figures (not a test):
//
//   bench/night_bench.sh     (builds the page and the bare window, then runs this)
//
// 1. The effect alone: one drawn frame (darkness, three lights, motes, copy
//    to the canvas) on the 320 x 190 cell grid of a 1280 x 760 window, in an
//    empty page of the bare WebKitGTK window; mean and p99 over 600 frames.
// 2. The home page as a player sees it (the bare window showing the built
//    page), after its start-up motion: CPU of the window's processes with
//    the night drawing and with its canvas taken away (the layer's loop then
//    only computes), VB_BENCH_RUNS rounds (default 3), min and median.
//    VB_BENCH_SECONDS per measurement (default 10).
import { sleep } from "./window/processes.js";
import { sourcesFolder, withPageWindows } from "./window/page_window.js";
import { paths } from "./window/subjects.js";

const [build, source] = process.argv.slice(2);
const p = paths(build, source);
const SECONDS = Number(process.env.VB_BENCH_SECONDS ?? 10);
const ROUNDS = Number(process.env.VB_BENCH_RUNS ?? 3);
const START_UP_MS = 20000;

async function effectAlone(m) {
  const cw = 320, ch = 190;
  const canvas = document.createElement("canvas");
  canvas.width = cw;
  canvas.height = ch;
  document.body.append(canvas);
  const ctx = canvas.getContext("2d");
  const image = ctx.createImageData(cw, ch);
  const cols = m.makeColumns(cw);
  const motes = Array.from({ length: m.MOTE_COUNT }, () => m.spawnMote(cw, ch, true));
  const lights = [
    { x: 640, y: 380, radius: 150, strength: 0.55, color: [150, 110, 255] },
    { x: 300, y: 200, radius: 260, strength: 0.85, color: [160, 110, 255] },
    { x: 1060, y: 680, radius: 190, strength: 0.85, color: [79, 227, 193] },
  ].map(m.lightToCells);
  const times = [];
  let t = 0;
  for (let f = 0; f < 660; f++) {
    const start = performance.now();
    t += 1 / 30;
    m.renderDarkness(image.data, cw, ch, cols, t, 0.46, lights);
    m.stepMotes(image.data, cw, ch, motes, t, 1 / 30, false);
    ctx.putImageData(image, 0, 0);
    if (f >= 60) times.push(performance.now() - start); // after warming up
  }
  times.sort((a, b) => a - b);
  return { mean: times.reduce((a, b) => a + b, 0) / times.length, p99: times[Math.floor(times.length * 0.99)] };
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

await withPageWindows(p, async (open) => {
  const sources = sourcesFolder(source);
  try {
    const page = await open(sources.dir, "blank.html");
    const alone = await page.call(
      `async () => (${effectAlone})(await import(new URL("/src/effects/night_render.js", location.href).href))`,
    );
    await page.close();
    console.log(
      `night frame alone in WebKitGTK (320 x 190 cells, 3 lights, 46 motes; the page's clock counts whole ms): ` +
        `mean ${alone.mean.toFixed(3)} ms, p99 ${alone.p99.toFixed(3)} ms`,
    );
  } finally {
    sources.remove();
  }

  const figures = { on: [], off: [] };
  for (let round = 0; round < ROUNDS; round++) {
    const home = await open(p.pageDir, "index.html");
    await sleep(START_UP_MS);
    for (const variant of round % 2 === 0 ? ["on", "off"] : ["off", "on"]) {
      await home.evaluate(`document.getElementById("atmosphere").style.display = "${variant === "on" ? "" : "none"}"`);
      await sleep(2000);
      const before = home.cpu().total;
      await sleep(SECONDS * 1000);
      figures[variant].push(((home.cpu().total - before) / SECONDS) * 100);
    }
    await home.close();
  }
  const show = (xs) => `min ${Math.min(...xs).toFixed(1)} %, median ${median(xs).toFixed(1)} % [${xs.map((x) => x.toFixed(1)).join(" ")}]`;
  console.log(`home page in the bare WebKitGTK window after start-up, % of one core, all its processes (${SECONDS} s, ${ROUNDS} rounds):`);
  console.log(`  with the night:          ${show(figures.on)}`);
  console.log(`  with its canvas hidden:  ${show(figures.off)}`);
  console.log(`  the night's share at rest (medians): ${(median(figures.on) - median(figures.off)).toFixed(1)} points`);
});
