// An Xvfb display of its own whose screen is a memory-mapped file (an XWD
// image that the server keeps current), so benchmarks and tests see exactly
// the pixels a player would, without asking the program under test. Its
// root window is white, so a window that stands there black shows as black.
// With `windowManager`, openbox places, focuses, minimizes and restores the
// windows as on a player's desktop (the benchmarks' states need it).
import { spawn } from "node:child_process";
import { closeSync, existsSync, mkdtempSync, openSync, readSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";

export const SCREEN = { width: 1600, height: 1000 };

// The colour of a window before its page has painted: the page's own
// background (10, 7, 18), and what is near it.
const PAGE_COLOURS = [[10, 7, 18]];
const NEAR = 6;
const near = ([r, g, b], [er, eg, eb]) => Math.abs(r - er) <= NEAR && Math.abs(g - eg) <= NEAR && Math.abs(b - eb) <= NEAR;

export async function startDisplay({ windowManager = false } = {}) {
  const dir = mkdtempSync(join(tmpdir(), "vb-screen-"));
  const server = spawn(
    "Xvfb",
    ["-displayfd", "3", "-fbdir", dir, "-screen", "0", `${SCREEN.width}x${SCREEN.height}x24`, "-wr", "-nolisten", "tcp"],
    { stdio: ["ignore", "ignore", "ignore", "pipe"] },
  );
  const number = await new Promise((resolve, reject) => {
    let text = "";
    server.stdio[3].on("data", (chunk) => {
      text += chunk;
      if (text.includes("\n")) resolve(text.trim());
    });
    server.once("exit", (code) => reject(new Error(`Xvfb ended with ${code}`)));
  });
  const screen = openScreen(join(dir, "Xvfb_screen0"));
  const display = `:${number}`;
  // openbox runs its start-up command once it manages the screen.
  let manager = null;
  if (windowManager) {
    const ready = join(dir, "wm-ready");
    manager = spawn("openbox", ["--sm-disable", "--startup", `touch ${ready}`], {
      stdio: "ignore",
      env: { ...process.env, DISPLAY: display, HOME: dir, XDG_CONFIG_HOME: join(dir, "config"), XDG_CACHE_HOME: join(dir, "cache") },
    });
    for (let i = 0; i < 200 && !existsSync(ready); i++) await new Promise((r) => setTimeout(r, 25));
    if (!existsSync(ready)) throw new Error("the window manager (openbox) did not start");
  }
  return {
    display,
    screen,
    stop() {
      screen.close();
      manager?.kill();
      server.kill();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

// Reads the XWD header once; afterwards each look reads only the sampled rows.
function openScreen(file) {
  const fd = openSync(file, "r");
  const head = Buffer.alloc(100);
  readSync(fd, head, 0, 100, 0);
  const big = head.readUInt32BE(0) < 4096;
  const field = (i) => (big ? head.readUInt32BE(i * 4) : head.readUInt32LE(i * 4));
  const headerSize = field(0);
  const width = field(4);
  const height = field(5);
  const lsbPixels = field(7) === 0;
  const bitsPerPixel = field(11);
  const bytesPerLine = field(12);
  const colours = field(19);
  if (bitsPerPixel !== 32) throw new Error(`screen file has ${bitsPerPixel} bits per pixel, expected 32`);
  const pixels = headerSize + colours * 12;

  // Every 8th row and every 8th pixel: 25,000 samples, 200 rows read.
  const STEP = 8;
  const row = Buffer.alloc(bytesPerLine);
  const rgb = (x) => {
    const at = x * 4;
    return lsbPixels ? [row[at + 2], row[at + 1], row[at]] : [row[at + 1], row[at + 2], row[at + 3]];
  };

  return {
    // Shares of the sampled screen pixels: `window` not the white root (a
    // window stands there), `black` black, `page` in the colours of a page
    // not painted yet, `content` showing page content (none of these).
    look() {
      let window = 0, black = 0, page = 0, content = 0, samples = 0;
      for (let y = STEP / 2; y < height; y += STEP) {
        readSync(fd, row, 0, bytesPerLine, pixels + y * bytesPerLine);
        for (let x = STEP / 2; x < width; x += STEP) {
          const colour = rgb(x);
          samples++;
          if (near(colour, [255, 255, 255])) continue;
          window++;
          if (near(colour, [0, 0, 0])) black++;
          else if (PAGE_COLOURS.some((c) => near(colour, c))) page++;
          else content++;
        }
      }
      return { window: window / samples, black: black / samples, page: page / samples, content: content / samples };
    },
    // The pixels of the rectangle (x, y, w, h) of the screen, each as its
    // 32-bit word, row after row: for comparing one look with another.
    region(x, y, w, h) {
      const out = Buffer.alloc(w * h * 4);
      for (let r = 0; r < h; r++) {
        readSync(fd, out, r * w * 4, w * 4, pixels + (y + r) * bytesPerLine + x * 4);
      }
      return out;
    },
    close() {
      closeSync(fd);
    },
  };
}
