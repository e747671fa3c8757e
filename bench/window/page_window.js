// The real window's engine for the page benchmarks: the bare WebKitGTK
// window (the launcher's acceleration policy, no bridge) under
// WebKitWebDriver on a display of its own, showing the files of a folder.
import { mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startDisplay } from "../../tests/e2e/support/screen.js";
import { newHome, removeHome, startDrivenWindow } from "./subjects.js";

// A folder with an empty page (blank.html) and the page's sources below
// src/, so that a benchmark can import the page's modules into it.
export function sourcesFolder(source) {
  const dir = mkdtempSync(join(tmpdir(), "vb-bench-src-"));
  writeFileSync(join(dir, "blank.html"), "<!doctype html><html><body></body></html>");
  symlinkSync(join(source, "web/src"), join(dir, "src"));
  return { dir, remove: () => rmSync(dir, { recursive: true, force: true }) };
}

// Runs work(open) with a display; open(dir, page) starts a bare window on
// the files of `dir` showing `page` and answers it with call(fn, arg), which
// runs the async function fn(arg) in the page and answers its result, and
// close(). Windows still open when work ends are closed.
export async function withPageWindows(p, work) {
  const display = await startDisplay({ windowManager: true });
  const open = new Set();
  const problems = [];
  try {
    return await work(async (dir, page) => {
      const home = newHome("page");
      const win = await startDrivenWindow("bare", { ...p, pageDir: dir }, { display: display.display, home });
      const close = async () => {
        if (!open.delete(close)) return;
        problems.push(...(await win.stop()));
        removeHome(home);
      };
      open.add(close);
      await win.navigate(`app://localhost/${page}`);
      const call = async (fn, arg) => {
        const answer = await win.run(
          `const [arg, done] = arguments; (${fn})(arg).then((value) => done({ value }), (e) => done({ error: String(e) }));`,
          [arg],
        );
        if (answer.error) throw new Error(answer.error);
        return answer.value;
      };
      return { ...win, call, close };
    });
  } finally {
    for (const close of [...open]) await close();
    display.stop();
    for (const problem of problems) console.log(`PROBLEM: ${problem}`);
  }
}
