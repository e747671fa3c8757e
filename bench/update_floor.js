// What one window update costs WebKit itself, without the launcher's page:
// the bare comparison window shows a blank page, then the same page with
// one and with two 40 x 40 sprites stepping through eight frames like the
// logo's orbs (1.1 s and 1.4 s a cycle), under both acceleration policies.
// The difference from the blank page is the floor that any page motion of
// that many updates a second pays here, whatever the launcher does.
//
//   bench/update_floor.sh     (builds the bare window, then runs this)
//
// VB_BENCH_FLOOR_SECONDS per measurement (default 20).
import { mkdtempSync, mkdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startDisplay } from "../tests/e2e/support/screen.js";
import { sleep, startGroup } from "./window/processes.js";

const [bareWindow] = process.argv.slice(2);
const seconds = Number(process.env.VB_BENCH_FLOOR_SECONDS ?? 20);
const SETTLE_MS = 5000;

const sprite = (left, top, cycle) =>
  `<div style="position:absolute;left:${left}px;top:${top}px;width:40px;height:40px;` +
  `background:linear-gradient(90deg,#f36 0 25%,#3f9 25% 50%,#39f 50% 75%,#fc3 75%);background-size:320px 40px;` +
  `animation:frames ${cycle}s steps(8) infinite"></div>`;
const page = (body) => `<!doctype html><html><head><style>
html,body{margin:0;width:100%;height:100%;background:#0a0712}
@keyframes frames{from{background-position:0 0}to{background-position:-320px 0}}
</style></head><body>${body}</body></html>`;
const PAGES = [
  ["blank page", ""],
  ["one sprite, 7.3 updates/s", sprite(242, 76, 1.1)],
  ["two sprites, 13 updates/s", sprite(242, 76, 1.1) + sprite(242, 135, 1.4)],
];

const root = mkdtempSync(join(tmpdir(), "vb-bench-floor-"));
const display = await startDisplay({ windowManager: true });
try {
  console.log(`bare window, % of one core, all its processes (${seconds} s each):`);
  for (const policy of ["never", "always"]) {
    for (const [i, [name, body]] of PAGES.entries()) {
      const dir = join(root, `${policy}-${i}`);
      mkdirSync(dir);
      writeFileSync(join(dir, "index.html"), page(body));
      const env = { ...process.env, DISPLAY: display.display, VB_BARE_PAGE_DIR: dir, VB_BARE_ACCELERATION: policy };
      const window = startGroup(bareWindow, [], env);
      await sleep(SETTLE_MS);
      const before = window.cpu().total;
      await sleep(seconds * 1000);
      const used = window.cpu().total - before;
      const problems = await window.stop(async () => process.kill(window.pid, "SIGTERM"));
      const figure = ((used / seconds) * 100).toFixed(1).padStart(5);
      console.log(`  acceleration ${policy.padEnd(7)} ${name.padEnd(28)} ${figure} %${problems.length ? `  (${problems.join("; ")})` : ""}`);
    }
  }
} finally {
  display.stop();
  rmSync(root, { recursive: true, force: true });
}
