// The home page and the patch notes reader in the real window (WebKitGTK,
// painting on the CPU), printed as figures.
//
//   bench/home_bench.sh   (builds the page and the windows, then runs this)
//
// 1. The bare WebKitGTK window, an empty page importing the page's modules:
//    parse and render of the built-in changelog and of a 1 MB changelog
//    (every version's notes rendered), medians of several runs; then, in the
//    built page, the largest version put into the reader and laid out.
// 2. The bare window showing the built page (browser mode): frame intervals
//    of the home page while the parade walks, the logo moves and a
//    landscape cross-fades.
// 3. The launcher window: CPU of its processes (launcher and WebKit, not the
//    driver) with the home page at rest, with its own motion and with that
//    motion stopped.
// The page's clock counts whole milliseconds in WebKitGTK.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { sleep, windowTree } from "./window/processes.js";
import { sourcesFolder, withPageWindows } from "./window/page_window.js";
import { paths } from "./window/subjects.js";
import { openLauncherSession, percentile, request, withDriver } from "./webdriver.js";

const [build, source] = process.argv.slice(2);
const p = paths(build, source);
const webSrc = fileURLToPath(new URL("../web/src/", import.meta.url));
const runs = Number(process.env.VB_BENCH_RUNS ?? 7);
const idleSeconds = Number(process.env.VB_BENCH_IDLE_SECONDS ?? 30);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

// A changelog of at least `bytes`: the built-in one's versions over and
// over, each with a version number of its own.
function bigChangelog(base, bytes) {
  const sections = base.split(/\n(?=## \[)/).slice(1);
  let out = "# Changelog\n";
  for (let i = 0; Buffer.byteLength(out) < bytes; i++) {
    out += `\n${sections[i % sections.length].replace(/^## \[[^\]]*\]/, `## [V${1000 - i}.0 Beta]`)}`;
  }
  return out;
}

async function changelogFigures(open) {
  const sources = sourcesFolder(source);
  const page = await open(sources.dir, "blank.html");
  const fallback = readFileSync(join(webSrc, "pages/fallback_changelog.md"), "utf8");
  const big = bigChangelog(fallback, 1 << 20);
  const cases = [
    ["built-in changelog", fallback],
    ["1 MB changelog, many versions", big],
    ["1 MB changelog, one version", `## [V1 Beta] – 2025-01-01\n${big.replace(/^## \[.*$/gm, "")}`],
  ];
  const largest = {};
  console.log("changelog in WebKitGTK (median of %d runs; the first run is the one a page load pays)", runs);
  for (const [name, text] of cases) {
    const figures = await page.call(async ({ text, runs }) => {
      const base = new URL("/src/pages/", location.href).href;
      const { parseChangelog, readerText } = await import(`${base}changelog.js`);
      const { renderMarkdown } = await import(`${base}markdown.js`);
      const result = { load: [], all: [], bytes: text.length, versions: 0, largest: "" };
      for (let r = 0; r < runs; r++) {
        let t = performance.now();
        const versions = parseChangelog(text);
        renderMarkdown(readerText(versions[0]));
        result.load.push(performance.now() - t);
        result.versions = versions.length;
        t = performance.now();
        for (const v of versions) {
          const html = renderMarkdown(readerText(v));
          if (html.length > result.largest.length) result.largest = html;
        }
        result.all.push(performance.now() - t);
      }
      return result;
    }, { text, runs });
    largest[name] = figures.largest;
    console.log(`  ${name} (${(figures.bytes / 1024).toFixed(0)} KiB, ${figures.versions} versions): `
      + `parse and render the newest ${fmt(median(figures.load))} (first run ${fmt(figures.load[0])}), `
      + `render every version ${fmt(median(figures.all))} (first run ${fmt(figures.all[0])})`);
  }
  await page.close();
  sources.remove();
  return largest;
}

// The largest rendered version put into the reader of the built page and laid out.
async function readerFigures(open, largest) {
  const page = await open(p.pageDir, "index.html?page=news");
  await page.call(() => new Promise((resolve) => {
    const wait = () => (document.querySelectorAll(".version-item").length > 0 ? resolve() : setTimeout(wait, 50));
    wait();
  }));
  console.log("the largest version into the reader of the built page, laid out (median of %d runs):", runs);
  for (const [name, html] of Object.entries(largest)) {
    const times = await page.call(async ({ html, runs }) => {
      const body = document.getElementById("notes-body");
      const times = [];
      for (let r = 0; r < runs; r++) {
        body.innerHTML = "";
        void body.offsetHeight;
        const t = performance.now();
        body.innerHTML = html;
        body.classList.remove("is-in");
        void body.offsetWidth;
        body.classList.add("is-in");
        void document.getElementById("notes").scrollHeight;
        times.push(performance.now() - t);
      }
      return times;
    }, { html, runs });
    console.log(`  ${name}: ${(html.length / 1024).toFixed(0)} KiB of HTML, ${fmt(median(times))}`);
  }
  await page.close();
}

async function frameFigures(open) {
  const page = await open(p.pageDir, "index.html?login");
  await page.call(() => new Promise((resolve) => {
    const wait = () => (!document.getElementById("play-btn").disabled ? resolve() : setTimeout(wait, 50));
    wait();
  }));
  await sleep(2500);
  const frames = await page.call(() => new Promise((resolve) => {
    const deltas = [];
    let last = performance.now();
    const end = last + 4000;
    document.getElementById("play-btn").click();
    setTimeout(() => window.dispatchEvent(new KeyboardEvent("keydown", { key: "ArrowRight" })), 500);
    const tick = (now) => {
      deltas.push(now - last);
      last = now;
      if (now < end) requestAnimationFrame(tick);
      else resolve(deltas);
    };
    requestAnimationFrame(tick);
  }));
  console.log("home page in WebKitGTK, parade walking, logo moving, a landscape cross-fading (4 s):");
  console.log(`  ${frames.length} frames, interval median ${fmt(median(frames))}, p95 ${fmt(percentile(frames, 95))}, `
    + `longest ${fmt(Math.max(...frames))}`);
  await page.close();
}

// --- the launcher window ---------------------------------------------------

async function idleFigures() {
  const env = { VELLUMBROOK_AUTOMATION: "1" };
  const results = await withDriver(env, async (base, driver) => {
    const results = {};
    for (const variant of ["home motion running", "home motion stopped"]) {
      const { id, run, close } = await openLauncherSession(base, p.launcher);
      const tree = windowTree(driver.pid, p.launcher);
      try {
        // Stopped: no landscape changes, and what still moves is paused.
        const autoSlides = variant === "home motion running";
        await run(`localStorage.setItem("launcher.prefs", JSON.stringify({ reduceMotion: false, autoSlides: ${autoSlides} }));`);
        await request(base, "POST", `/session/${id}/url`, { url: "app://localhost/index.html" });
        await new Promise((r) => setTimeout(r, 20000)); // start-up, entrance and first drift are over
        if (!autoSlides) {
          await run(`for (const a of document.getAnimations()) if (a.effect?.target?.closest?.(".page-home, .slides")) a.pause();`);
        }
        const before = tree.cpu().total;
        await sleep(idleSeconds * 1000);
        results[variant] = ((tree.cpu().total - before) / idleSeconds) * 100;
      } finally {
        await close();
      }
    }
    return results;
  });
  console.log(`  whole window ${results["home motion running"].toFixed(1)} % of a core, `
    + `with the home page's motion stopped ${results["home motion stopped"].toFixed(1)} %, `
    + `so the motion costs ${(results["home motion running"] - results["home motion stopped"]).toFixed(1)} %`);
}

await withPageWindows(p, async (open) => {
  await readerFigures(open, await changelogFigures(open));
  await frameFigures(open);
});
console.log(`launcher window at rest on the home page, Xvfb, ${idleSeconds} s after 20 s of start-up (all its processes but the driver):`);
await idleFigures();
