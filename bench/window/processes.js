// The processes of one window under test: started in a process group of
// their own, counted together (the program and every WebKit process it
// starts), and checked to be gone after the run; or, for a window that
// WebKitWebDriver started, the window's program and its descendants without
// the driver.
import { spawn } from "node:child_process";
import { existsSync, readdirSync, readFileSync, readlinkSync, realpathSync } from "node:fs";

export const TICKS_PER_SECOND = 100;

// Fields of /proc/<pid>/stat after the command name (which may hold spaces).
export function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = text.lastIndexOf(")");
    const name = text.slice(text.indexOf("(") + 1, close);
    const rest = text.slice(close + 2).split(" ");
    // rest[0] is field 3 (state): ppid 4, pgrp 5, utime 14, stime 15, starttime 22.
    return {
      pid,
      name,
      state: rest[0],
      ppid: Number(rest[1]),
      pgrp: Number(rest[2]),
      ticks: Number(rest[11]) + Number(rest[12]),
      start: Number(rest[19]),
    };
  } catch {
    return null;
  }
}

export function allProcesses() {
  const out = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    const s = stat(Number(entry));
    if (s && s.state !== "Z") out.push(s);
  }
  return out;
}

// The program, started in a new process group, with the end of its error
// output kept for a failure message. Processes that run one of `exclude`
// (a game the window started) are not the window's: neither counted nor
// checked.
export function startGroup(binary, args, env, { exclude = [] } = {}) {
  const excluded = new Set(exclude.filter((o) => existsSync(o)).map((o) => realpathSync(o)));
  const child = spawn(binary, args, { detached: true, stdio: ["ignore", "ignore", "pipe"], env });
  let errors = "";
  child.stderr.on("data", (chunk) => {
    errors = (errors + chunk).slice(-4000);
  });
  const exited = new Promise((resolve) => child.once("exit", (code, signal) => resolve({ code, signal })));
  const seen = new Map(); // pid -> start time, every member ever sampled

  // Members now: the group and every descendant of the program (a process
  // that leaves the group still counts).
  function members() {
    const all = allProcesses();
    const ids = new Set([child.pid]);
    let grew = true;
    while (grew) {
      grew = false;
      for (const p of all) {
        if (!ids.has(p.pid) && (p.pgrp === child.pid || ids.has(p.ppid))) {
          ids.add(p.pid);
          grew = true;
        }
      }
    }
    const list = all.filter((p) => ids.has(p.pid) && (excluded.size === 0 || !excluded.has(exeOf(p.pid))));
    for (const p of list) seen.set(p.pid, p.start);
    return list;
  }

  return {
    pid: child.pid,
    exited,
    errors: () => errors,
    members,
    ...measure(members),
    // Ends the program with `close` (the window's close request), else after
    // 10 s with SIGTERM, waits for it and then for every process it started.
    // Resolves with what is wrong: a program that did not close by itself,
    // processes still alive `graceMs` after it ended (each then killed).
    async stop(close, graceMs = 5000) {
      members();
      const problems = [];
      await close().catch(() => {});
      const closed = await Promise.race([exited.then(() => true), sleep(10000).then(() => false)]);
      if (!closed) {
        problems.push("did not close on the window's close request");
        try {
          process.kill(child.pid, "SIGTERM");
        } catch {
          // already gone
        }
        await exited;
      }
      const deadline = Date.now() + graceMs;
      let left = [];
      for (;;) {
        left = [...seen.keys()].map(stat).filter((s) => s && s.state !== "Z" && seen.get(s.pid) === s.start);
        if (left.length === 0 || Date.now() > deadline) break;
        await new Promise((r) => setTimeout(r, 50));
      }
      for (const p of left) {
        try {
          process.kill(p.pid, "SIGKILL");
        } catch {
          // gone meanwhile
        }
      }
      for (const p of left) problems.push(`outlived the run: ${p.pid} ${p.name}`);
      return problems;
    },
  };
}

// CPU and memory of the processes that `members()` lists at each look.
export function measure(members) {
  return {
    // CPU seconds used so far by the current members, by process name.
    cpu() {
      const byName = {};
      let total = 0;
      for (const p of members()) {
        const seconds = p.ticks / TICKS_PER_SECOND;
        byName[p.name] = (byName[p.name] ?? 0) + seconds;
        total += seconds;
      }
      return { total, byName };
    },
    // Proportional set size summed over the members, in MiB.
    pss() {
      let kib = 0;
      for (const p of members()) {
        try {
          const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${p.pid}/smaps_rollup`, "utf8"));
          if (match) kib += Number(match[1]);
        } catch {
          // ended meanwhile
        }
      }
      return kib / 1024;
    },
  };
}

export const exeOf = (pid) => {
  try {
    return readlinkSync(`/proc/${pid}/exe`);
  } catch {
    return null;
  }
};

// The processes of the window whose program (`binary`) a process started
// (`parentPid`, e.g. WebKitWebDriver): that program and its descendants,
// less any that runs one of `others` (a game the window started is not the
// window's), with their CPU and memory.
export function windowTree(parentPid, binary, others = []) {
  const file = realpathSync(binary);
  const excluded = new Set(others.filter((o) => existsSync(o)).map((o) => realpathSync(o)));
  const rootOf = (all) => all.find((p) => p.ppid === parentPid && exeOf(p.pid) === file);
  const members = () => {
    const all = allProcesses();
    const root = rootOf(all);
    if (!root) return [];
    const ids = new Set([root.pid]);
    for (let grew = true; grew; ) {
      grew = false;
      for (const p of all) {
        if (!ids.has(p.pid) && ids.has(p.ppid)) {
          ids.add(p.pid);
          grew = true;
        }
      }
    }
    return all.filter((p) => ids.has(p.pid) && !excluded.has(exeOf(p.pid)));
  };
  return {
    members,
    pid: () => rootOf(allProcesses())?.pid,
    ...measure(members),
  };
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
