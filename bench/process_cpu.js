// CPU time of a process and all its descendants, read from /proc: the
// window benchmarks sum the launcher (or the WebDriver that started it) with
// its WebKit processes.
import { readdirSync, readFileSync } from "node:fs";

export const CLOCK_TICKS = 100;

function processTree(root) {
  const seen = [root];
  for (let i = 0; i < seen.length; i++) {
    let tasks = [];
    try {
      tasks = readdirSync(`/proc/${seen[i]}/task`);
    } catch {
      continue; // the process ended
    }
    for (const task of tasks) {
      try {
        const children = readFileSync(`/proc/${seen[i]}/task/${task}/children`, "utf8").trim();
        if (children) seen.push(...children.split(/\s+/).map(Number));
      } catch {
        // the task ended
      }
    }
  }
  return seen;
}

// User and system clock ticks of `root` and its descendants.
export function cpuTicks(root) {
  let total = 0;
  for (const pid of processTree(root)) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, "utf8").split(") ")[1].split(" ");
      total += Number(fields[11]) + Number(fields[12]);
    } catch {
      // the process ended
    }
  }
  return total;
}
