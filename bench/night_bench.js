// What the night layer costs in headless Chromium at 1280 x 760, printed as
// figures (not a test):
//
//   node bench/night_bench.js        (after the page is built: web/dist, or VB_WEB_DIST)
//
// 1. The effect alone: one drawn frame (darkness, three lights, motes, copy to
//    the canvas) on the 320 x 190 cell grid, mean and p99 over 600 frames.
// 2. The home page as a player sees it, with the effect and without it (its
//    canvas taken away before the page starts): main-thread script and task
//    time per second over 10 s, from the browser's own counters.
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { startBrowser } from "../web/tests/support/browser.js";

const renderSource = readFileSync(fileURLToPath(new URL("../web/src/effects/night_render.js", import.meta.url)), "utf8");
const SECONDS = Number(process.env.VB_BENCH_SECONDS ?? 10);

async function effectAlone(browser) {
  const { page, close } = await browser.open("", { init: () => {} });
  await page.goto("about:blank");
  await page.setViewportSize({ width: 1280, height: 760 });
  const moduleUrl = `data:text/javascript;base64,${Buffer.from(renderSource).toString("base64")}`;
  const result = await page.evaluate(async (url) => {
    const m = await import(url);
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
      if (f >= 60) times.push(performance.now() - start);  // after warming up
    }
    times.sort((a, b) => a - b);
    return { mean: times.reduce((a, b) => a + b, 0) / times.length, p99: times[Math.floor(times.length * 0.99)] };
  }, moduleUrl);
  await close();
  return result;
}

// Main-thread time per second of the home page, with or without the effect.
async function homePage(browser, withNight) {
  const init = withNight
    ? () => {}
    : () => {
        new MutationObserver((_, observer) => {
          const canvas = document.getElementById("atmosphere");
          if (canvas) {
            canvas.remove();
            observer.disconnect();
          }
        }).observe(document, { childList: true, subtree: true });
      };
  const { page, close } = await browser.open("", { init });
  await page.waitForFunction(() => !document.getElementById("app").classList.contains("is-booting"));
  await page.waitForTimeout(17_000);  // past the start-up drift
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Performance.enable");
  const read = async () => Object.fromEntries((await cdp.send("Performance.getMetrics")).metrics.map((m) => [m.name, m.value]));
  const before = await read();
  await page.waitForTimeout(SECONDS * 1000);
  const after = await read();
  await close();
  const perSecond = (name) => ((after[name] - before[name]) * 1000) / SECONDS;
  return { script: perSecond("ScriptDuration"), task: perSecond("TaskDuration") };
}

const browser = await startBrowser();
try {
  const alone = await effectAlone(browser);
  console.log(`night frame alone (320 x 190 cells, 3 lights, 46 motes): mean ${alone.mean.toFixed(3)} ms, p99 ${alone.p99.toFixed(3)} ms`);
  const on = await homePage(browser, true);
  const off = await homePage(browser, false);
  console.log(`home page main thread, ms per second over ${SECONDS} s:`);
  console.log(`  with the night:    script ${on.script.toFixed(1)}, tasks ${on.task.toFixed(1)}`);
  console.log(`  without the night: script ${off.script.toFixed(1)}, tasks ${off.task.toFixed(1)}`);
  // At rest (the page left alone, as here) the night draws one frame per
  // 0.4 s step; up to 30 a second only while the pointer light or the
  // darkness eases.
  console.log(`  the night's share at rest: script ${(on.script - off.script).toFixed(1)} ms/s, tasks ${(on.task - off.task).toFixed(1)} ms/s`);
} finally {
  await browser.stop();
}
