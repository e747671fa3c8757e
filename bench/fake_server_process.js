// A benchmark's fake game server as a child process: it prints "listening on
// PORT" first, then takes commands on its standard input, one a line, and
// may answer each with one line.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

export function startFakeServer(program, args) {
  return new Promise((resolve, reject) => {
    const child = spawn(program, args, { stdio: ["pipe", "pipe", "inherit"] });
    child.once("error", reject);
    const lines = createInterface({ input: child.stdout })[Symbol.asyncIterator]();
    lines.next().then(({ value }) => {
      const match = /^listening on (\d+)$/.exec(value ?? "");
      if (!match) return reject(new Error(`unexpected first line: ${value}`));
      resolve({
        port: Number(match[1]),
        send: (command) => child.stdin.write(`${command}\n`),
        answer: async (command) => {
          child.stdin.write(`${command}\n`);
          return (await lines.next()).value;
        },
        stop: () => child.kill(),
      });
    });
  });
}
