// The home page and the patch notes reader, printed as figures.
//
//   bench/home_bench.sh   (builds the page and the launcher, then runs this)
//
// 1. Headless Chromium: parse and render of the built-in changelog and of a
//    1 MB changelog (every version's notes rendered; then the largest
//    version put into a page and laid out), medians of several runs.
// 2. Headless Chromium, browser mode: frame intervals of the home page while
//    the parade walks, the logo moves and a landscape cross-fades.
// 3. The launcher window under Xvfb: CPU of the launcher and its WebKit
//    processes with the home page at rest, with its own motion and with that
//    motion stopped (the window paints on the CPU, without compositing).
import { readFileSync } from "node:fs";
import { createServer } from "node:http";
import { extname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { cpuSeconds } from "./process_cpu.js";
import { openLauncherSession, percentile, request, withDriver } from "./webdriver.js";

// playwright-core is a package of the page (web/node_modules).
const { chromium } = await import(new URL("../web/node_modules/playwright-core/index.mjs", import.meta.url));

const [pageDist, launcher] = process.argv.slice(2);
const webSrc = fileURLToPath(new URL("../web/src/", import.meta.url));
const runs = Number(process.env.VB_BENCH_RUNS ?? 7);
const idleSeconds = Number(process.env.VB_BENCH_IDLE_SECONDS ?? 30);

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (ms) => `${ms.toFixed(1)} ms`;

function serve(root) {
  const types = { ".js": "text/javascript", ".html": "text/html", ".css": "text/css", ".png": "image/png" };
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/\.\.+/g, "");
    if (path === "/blank") return void res.writeHead(200, { "content-type": "text/html" }).end("<!doctype html><body>");
    try {
      const body = readFileSync(join(root, path === "/" ? "index.html" : path));
      res.writeHead(200, { "content-type": types[extname(path)] ?? "application/octet-stream" }).end(body);
    } catch {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve({
    url: `http://127.0.0.1:${server.address().port}`,
    close: () => new Promise((r) => server.close(r)),
  })));
}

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

async function changelogFigures(browser) {
  const server = await serve(webSrc);
  const page = await browser.newPage();
  await page.goto(`${server.url}/blank`); // the modules are imported from this origin
  const fallback = readFileSync(join(webSrc, "pages/fallback_changelog.md"), "utf8");
  const big = bigChangelog(fallback, 1 << 20);
  const cases = [
    ["built-in changelog", fallback],
    ["1 MB changelog, many versions", big],
    ["1 MB changelog, one version", `## [V1 Beta] – 2025-01-01\n${big.replace(/^## \[.*$/gm, "")}`],
  ];
  const largest = {};
  console.log("changelog in headless Chromium (median of %d runs; the first run is the one a page load pays)", runs);
  for (const [name, text] of cases) {
    const figures = await page.evaluate(async ({ base, text, runs }) => {
      const { parseChangelog, readerText } = await import(`${base}/pages/changelog.js`);
      const { renderMarkdown } = await import(`${base}/pages/markdown.js`);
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
    }, { base: server.url, text, runs });
    largest[name] = figures.largest;
    console.log(`  ${name} (${(figures.bytes / 1024).toFixed(0)} KiB, ${figures.versions} versions): `
      + `parse and render the newest ${fmt(median(figures.load))} (first run ${fmt(figures.load[0])}), `
      + `render every version ${fmt(median(figures.all))} (first run ${fmt(figures.all[0])})`);
  }
  await page.close();
  await server.close();
  return largest;
}

// The largest rendered version put into the reader of the built page and laid out.
async function readerFigures(browser, largest) {
  const server = await serve(pageDist);
  const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
  await page.goto(`${server.url}/index.html?page=news`);
  await page.waitForFunction(() => document.querySelectorAll(".version-item").length > 0);
  console.log("the largest version into the reader of the built page, laid out (median of %d runs):", runs);
  for (const [name, html] of Object.entries(largest)) {
    const times = await page.evaluate(({ html, runs }) => {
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
  await server.close();
}

async function frameFigures(browser) {
  const server = await serve(pageDist);
  const page = await browser.newPage({ viewport: { width: 1280, height: 760 } });
  await page.goto(`${server.url}/index.html?login`);
  await page.waitForFunction(() => !document.getElementById("play-btn").disabled, null, { timeout: 15000 });
  await page.waitForTimeout(2500);
  const frames = await page.evaluate(() => new Promise((resolve) => {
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
  console.log("home page in headless Chromium, parade walking, logo moving, a landscape cross-fading (4 s):");
  console.log(`  ${frames.length} frames, interval median ${fmt(median(frames))}, p95 ${fmt(percentile(frames, 95))}, `
    + `longest ${fmt(Math.max(...frames))}`);
  await page.close();
  await server.close();
}

// --- the launcher window ---------------------------------------------------

async function idleFigures() {
  const env = { VELLUMBROOK_AUTOMATION: "1" };
  const results = await withDriver(env, async (base, driver) => {
    const results = {};
    for (const variant of ["home motion running", "home motion stopped"]) {
      const { id, run, close } = await openLauncherSession(base, launcher);
      try {
        // Stopped: no landscape changes, and what still moves is paused.
        const autoSlides = variant === "home motion running";
        await run(`localStorage.setItem("launcher.prefs", JSON.stringify({ reduceMotion: false, autoSlides: ${autoSlides} }));`);
        await request(base, "POST", `/session/${id}/url`, { url: "app://localhost/index.html" });
        await new Promise((r) => setTimeout(r, 20000)); // start-up, entrance and first drift are over
        if (!autoSlides) {
          await run(`for (const a of document.getAnimations()) if (a.effect?.target?.closest?.(".page-home, .slides")) a.pause();`);
        }
        const before = cpuSeconds(driver.pid);
        await new Promise((r) => setTimeout(r, idleSeconds * 1000));
        results[variant] = ((cpuSeconds(driver.pid) - before) / idleSeconds) * 100;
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

const browser = await chromium.launch({
  executablePath: process.env.VB_CHROMIUM ?? "/usr/bin/chromium",
  args: ["--headless", "--no-sandbox", "--disable-gpu"],
});
try {
  await readerFigures(browser, await changelogFigures(browser));
  await frameFigures(browser);
} finally {
  await browser.close();
}
if (launcher) {
  console.log(`launcher window at rest on the home page, Xvfb, ${idleSeconds} s after 20 s of start-up (all its processes):`);
  await idleFigures();
}
