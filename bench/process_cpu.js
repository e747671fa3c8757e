// CPU time of a process and all its descendants, read from /proc: the
// window benchmarks sum the launcher (or the WebDriver that started it) with
// its WebKit processes.
import { readdirSync, readFileSync } from "node:fs";
import { stat, TICKS_PER_SECOND } from "./window/processes.js";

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

// User and system CPU seconds of `root` and its descendants.
export function cpuSeconds(root) {
  return processTree(root).reduce((total, pid) => total + (stat(pid)?.ticks ?? 0), 0) / TICKS_PER_SECOND;
}
