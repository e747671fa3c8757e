// Figures of the realtime connection in the real window, printed.
//
//   bench/realtime_bench.sh   (builds, then runs this under Xvfb)
//
// Idle CPU: the CPU time (user and system, from /proc) of the window's
// processes (the launcher and its WebKit processes, not the driver) over
// 60 s of a window left alone after its start-up motion, first signed out
// (no realtime connection), then signed in with its connection to the fake
// server open; in percent of one core.
// Push to page: 100 invitations pushed by the fake server 50 ms apart; for
// each, the time from the push to a listener in the page, p50, p90 and mean.
// Both ends read the system's wall clock; the page's counts whole
// milliseconds (rounded down), so each time may be up to 1 ms longer than
// printed, and a time below 1 ms may print as slightly negative.
import { startFakeServer } from "./fake_server_process.js";
import { sleep, windowTree } from "./window/processes.js";
import { percentile, request, withDriver } from "./webdriver.js";

const [launcher, benchServer] = process.argv.slice(2);
const idleSeconds = Number(process.env.VB_BENCH_IDLE_SECONDS ?? 60);
const pushes = 100;
const serverKey = "bench-server-key";
// The page's start-up motion is over this long after it loads.
const START_UP_MS = 20000;

async function idlePercent(tree) {
  const before = tree.cpu().total;
  const started = process.hrtime.bigint();
  await sleep(idleSeconds * 1000);
  const wall = Number(process.hrtime.bigint() - started) / 1e9;
  return (100 * (tree.cpu().total - before)) / wall;
}

const server = await startFakeServer(benchServer, ["--key", serverKey]);
try {
  const env = {
    VELLUMBROOK_AUTOMATION: "1",
    VELLUMBROOK_SERVER_URL: `http://127.0.0.1:${server.port}`,
    VELLUMBROOK_SERVER_KEY: serverKey,
  };
  await withDriver(env, async (base, driver) => {
    const session = await request(base, "POST", "/session", {
      capabilities: {
        alwaysMatch: { browserName: "Vellumbrook Launcher", "webkitgtk:browserOptions": { binary: launcher, args: [] } },
      },
    });
    const id = session.sessionId;
    const run = (script, args = []) => request(base, "POST", `/session/${id}/execute/sync`, { script, args });
    const runAsync = (script, args = []) => request(base, "POST", `/session/${id}/execute/async`, { script, args });
    try {
      await request(base, "POST", `/session/${id}/url`, { url: "app://localhost/index.html" });
      const tree = windowTree(driver.pid, launcher);
      await sleep(START_UP_MS);
      const signedOut = await idlePercent(tree);

      const login = await runAsync(
        `const done = arguments[0];
         window.__VB_BRIDGE__.invoke("login_email",
           { email: "spieler@example.com", password: "geheimes-passwort", username: "", create: false })
           .then((s) => done(s.logged_in), (e) => done(String(e)));`,
      );
      if (login !== true) throw new Error(`sign-in failed: ${login}`);
      for (let i = 0; i < 100 && (await server.answer("open")) !== "open 1"; i++) await sleep(50);
      await sleep(3000);
      const connected = await idlePercent(tree);
      if ((await server.answer("open")) !== "open 1") throw new Error("the realtime connection did not stay open");

      await run(
        `window.__pushDelays = [];
         window.__VB_BRIDGE__.addListener("coop://notification", (e) =>
           window.__pushDelays.push(performance.timeOrigin + performance.now() - Number(e.payload.subject)));`,
      );
      for (let i = 0; i < pushes; i++) {
        server.send(`stamp ${i}`);
        await sleep(50);
      }
      let delays = [];
      for (let i = 0; i < 100 && delays.length < pushes; i++) {
        delays = await run("return window.__pushDelays");
        if (delays.length < pushes) await sleep(50);
      }

      console.log(`idle CPU of the window's processes over ${idleSeconds} s after start-up (percent of one core):`);
      console.log(`  signed out, no realtime connection   ${signedOut.toFixed(2)} %`);
      console.log(`  signed in, realtime connection open  ${connected.toFixed(2)} %`);
      const mean = delays.reduce((a, b) => a + b, 0) / delays.length;
      console.log(
        `push to page, ${delays.length} of ${pushes} notifications received: p50 ${percentile(delays, 50).toFixed(1)} ms` +
          `   p90 ${percentile(delays, 90).toFixed(1)} ms   mean ${mean.toFixed(2)} ms` +
          " (each up to 1 ms longer: the page's clock counts whole milliseconds)",
      );
    } finally {
      await request(base, "DELETE", `/session/${id}`).catch(() => {});
    }
  });
} finally {
  server.stop();
}
