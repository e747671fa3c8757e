// Start-up and command round trip of the real window, printed as figures.
//
//   bench/startup_bench.sh   (builds, then runs this under Xvfb)
//
// Cold start: from the WebDriver request that starts the program to the
// page's first paint (the paint's time as the page reports it), for the
// launcher and for a bare WebKitGTK window showing the same page; printed as
// medians and their ratio. Round trip: 1,000 sequential calls page ->
// native -> page of an inline command and of a built-in, p50 and p99.
import { percentile, request, withDriver } from "./webdriver.js";

const [launcher, bare, pageDir] = process.argv.slice(2);
const runs = Number(process.env.VB_BENCH_RUNS ?? 7);

// Milliseconds from the start request to the page's first paint.
async function coldStart(binary, browserName, env) {
  return withDriver(env, async (base) => {
    const started = Date.now();
    const session = await request(base, "POST", "/session", {
      capabilities: { alwaysMatch: { browserName, "webkitgtk:browserOptions": { binary, args: [] } } },
    });
    const id = session.sessionId;
    try {
      const paint = await request(base, "POST", `/session/${id}/execute/async`, {
        script: `const done = arguments[0];
          const look = () => {
            const entry = performance.getEntriesByType("paint")[0];
            if (entry) done(performance.timeOrigin + entry.startTime); else setTimeout(look, 10);
          };
          look();`,
        args: [],
      });
      return paint - started;
    } finally {
      await request(base, "DELETE", `/session/${id}`).catch(() => {});
    }
  });
}

async function roundTrips() {
  return withDriver({ VELLUMBROOK_AUTOMATION: "1" }, async (base) => {
    const session = await request(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: { browserName: "Vellumbrook Launcher", "webkitgtk:browserOptions": { binary: launcher, args: [] } },
      },
    });
    const id = session.sessionId;
    try {
      const measure = async (cmd) =>
        request(base, "POST", `/session/${id}/execute/async`, {
          script: `const [cmd, done] = arguments;
            (async () => {
              const times = [];
              for (let i = 0; i < 1000; i++) {
                const t = performance.now();
                await window.__VB_BRIDGE__.invoke(cmd, {});
                times.push(performance.now() - t);
              }
              done(times);
            })().catch((e) => done(String(e)));`,
          args: [cmd],
        });
      return { get_settings: await measure("get_settings"), "plugin:app|version": await measure("plugin:app|version") };
    } finally {
      await request(base, "DELETE", `/session/${id}`).catch(() => {});
    }
  });
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const launcherTimes = [];
const bareTimes = [];
for (let i = 0; i < runs; i++) {
  launcherTimes.push(await coldStart(launcher, "Vellumbrook Launcher", { VELLUMBROOK_AUTOMATION: "1" }));
  bareTimes.push(await coldStart(bare, "Bare Window", { VB_BARE_PAGE_DIR: pageDir }));
}
const l = median(launcherTimes);
const b = median(bareTimes);
console.log(`cold start to first paint (median of ${runs}, incl. WebDriver start-up of the program):`);
console.log(`  launcher     ${l.toFixed(0)} ms   [${launcherTimes.map((t) => t.toFixed(0)).join(" ")}]`);
console.log(`  bare window  ${b.toFixed(0)} ms   [${bareTimes.map((t) => t.toFixed(0)).join(" ")}]`);
console.log(`  ratio launcher / bare window: ${(l / b).toFixed(2)}`);

const trips = await roundTrips();
console.log("command round trip page -> native -> page, 1,000 sequential calls:");
for (const [cmd, times] of Object.entries(trips)) {
  if (!Array.isArray(times)) {
    console.log(`  ${cmd}: failed: ${times}`);
    continue;
  }
  const mean = times.reduce((a, b) => a + b, 0) / times.length;
  console.log(
    `  ${cmd.padEnd(20)} p50 ${percentile(times, 50).toFixed(1)} ms   p99 ${percentile(times, 99).toFixed(1)} ms` +
      `   mean ${mean.toFixed(3)} ms (the page's clock counts whole milliseconds)`,
  );
}
