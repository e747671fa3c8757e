// Where the web process's main thread spends its time at rest on "Konto und
// Freunde", signed in, the focus in "Spieler-ID oder Name" (friend-query):
// the launcher against the fake game server on an Xvfb display of its own,
// and the CPU of WebKitWebProcess's main thread (/proc/<pid>/task/<pid>/stat)
// over VB_BENCH_REST_SECONDS (default 8) per state, each state a style sheet
// or script put into the running page and taken out again. Rounds
// (VB_BENCH_REST_RUNS, default 2) each open a new window; the figures are the
// median over them in ms of CPU per second. VB_BENCH_REST_ONLY=<names,...>
// keeps the states whose names start so; VB_BENCH_LAUNCHER=<binary> measures
// another launcher build; VB_BENCH_REST_SHOTS=<dir> saves the two sheets as
// drawn (caret away) for a comparison between builds.
//
//   bench/social_rest.sh
import { readFileSync, writeFileSync } from "node:fs";
import { startDisplay } from "../tests/e2e/support/screen.js";
import { sleep } from "./window/processes.js";
import { newHome, paths, removeHome, signInDriven, startDrivenWindow, startFakeServer, waitInPage } from "./window/subjects.js";

const [build, source] = process.argv.slice(2);
const p = paths(build, source);
if (process.env.VB_BENCH_LAUNCHER) p.launcher = process.env.VB_BENCH_LAUNCHER;
const SECONDS = Number(process.env.VB_BENCH_REST_SECONDS ?? 8);
const ROUNDS = Number(process.env.VB_BENCH_REST_RUNS ?? 2);
const ONLY = process.env.VB_BENCH_REST_ONLY;

// [name, style sheet put into the page, script run after it]
const all = "*, *::before, *::after";
const STATES = [
  ["as it is", "", ""],
  ["body hidden", "body { visibility: hidden !important; }", ""],
  ["field not focused", "", "document.activeElement.blur();"],
  ["caret hidden", `${all} { caret-color: transparent !important; }`, ""],
  ["slides still", ".slide { animation-play-state: paused !important; transition: none !important; }", ""],
  ["home page motion off", ".page-home, .page-home * { animation: none !important; }", ""],
  ["bud/sprig off", ".friends-dot, .brand-sprig { animation: none !important; }", ""],
  ["night hidden", "#atmosphere { display: none !important; }", ""],
  ["animations off", `${all} { animation: none !important; }`, ""],
  ["transitions off", `${all} { transition: none !important; }`, ""],
  ["filters off", `${all} { filter: none !important; }`, ""],
  ["shadows off", `${all} { box-shadow: none !important; text-shadow: none !important; }`, ""],
  ["masks off", `${all} { mask: none !important; -webkit-mask: none !important; }`, ""],
  ["sheet masks off", `.sheet { mask: none !important; -webkit-mask: none !important; }`, ""],
  ["clip-paths off", `${all} { clip-path: none !important; }`, ""],
  ["masks and clips off", `${all} { mask: none !important; -webkit-mask: none !important; clip-path: none !important; }`, ""],
  ["isolation off", `${all} { isolation: auto !important; }`, ""],
  ["blend modes off", `${all} { mix-blend-mode: normal !important; }`, ""],
  ["backdrop off", `${all} { backdrop-filter: none !important; -webkit-backdrop-filter: none !important; }`, ""],
  ["no anim, no focus", `${all} { animation: none !important; }`, "document.activeElement.blur();"],
  ["no anim/focus/night", `${all} { animation: none !important; } #atmosphere { display: none !important; }`, "document.activeElement.blur();"],
  ["as it is (again)", "", ""],
].filter(([name]) => !ONLY || ONLY.split(",").some((o) => name.startsWith(o)));

const ticks = (pid) => {
  const text = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
  const rest = text.slice(text.lastIndexOf(")") + 2).split(" ");
  return Number(rest[11]) + Number(rest[12]);
};

const display = await startDisplay({ windowManager: true });
const server = await startFakeServer(p.fakeServer);
const figures = STATES.map(() => []);
try {
  for (let round = 0; round < ROUNDS; round++) {
    const home = newHome("social-rest");
    const win = await startDrivenWindow("launcher", p, { display: display.display, home, server, query: "login" });
    try {
      await signInDriven(win);
      await waitInPage(win, `return document.getElementById("app").classList.contains("is-logged-in")`, "the sign-in");
      await win.evaluate(`document.getElementById("account-chip").click();`);
      await waitInPage(win, `const f = document.getElementById("friend-query"); return f.checkVisibility() && !f.closest("[inert]");`,
        "the account page");
      await win.activate();
      await sleep(5000);
      const web = win.members().find((m) => m.name.startsWith("WebKitWebProc"));
      if (!web) throw new Error("no web process");
      if (round === 0 && process.env.VB_BENCH_REST_SHOTS) {
        // The sheets as drawn, the caret away, for a comparison between builds.
        await win.evaluate(`document.activeElement.blur();`);
        await sleep(1000);
        for (const sheet of [".page.is-active .profile-sheet", ".page.is-active .friends-sheet"]) {
          const file = `${process.env.VB_BENCH_REST_SHOTS}/${sheet.split(".").pop().trim()}.png`;
          writeFileSync(file, Buffer.from(await win.screenshot(sheet), "base64"));
        }
      }
      for (const [i, [, css, script]] of STATES.entries()) {
        await win.evaluate(`const f = document.getElementById("friend-query"); f.focus();
          let s = document.getElementById("probe-style");
          if (!s) { s = document.createElement("style"); s.id = "probe-style"; document.head.append(s); }
          s.textContent = arguments[0]; ${script}`, [css]);
        await sleep(2000);
        const before = ticks(web.pid);
        await sleep(SECONDS * 1000);
        figures[i].push(((ticks(web.pid) - before) * 10) / SECONDS);
      }
    } finally {
      await win.stop();
      removeHome(home);
    }
  }
} finally {
  server.stop();
  display.stop();
}
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
console.log(`web process main thread at rest on the account page, ms CPU a second (${SECONDS} s each, ${ROUNDS} rounds):`);
STATES.forEach(([name], i) => {
  console.log(`  ${name.padEnd(22)} median ${median(figures[i]).toFixed(0).padStart(4)}   [${figures[i].map((x) => x.toFixed(0)).join(" ")}]`);
});
