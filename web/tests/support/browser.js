// Headless Chromium from the system (never a downloaded browser), driven by
// playwright-core, against the built page in browser mode.
import { mkdirSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { serveDist } from "./server.js";

const CHROMIUM = process.env.VB_CHROMIUM ?? "/usr/bin/chromium";
export const SCREENSHOTS = process.env.VB_SCREENSHOT_DIR
  ?? fileURLToPath(new URL("../../../build/screenshots/", import.meta.url));

export async function startBrowser() {
  const server = await serveDist();
  const browser = await chromium.launch({
    executablePath: CHROMIUM,
    args: [
      "--headless", "--no-sandbox", "--disable-gpu", "--disable-background-networking",
      "--disable-component-update", "--no-first-run",
    ],
  });
  mkdirSync(SCREENSHOTS, { recursive: true });

  // A fresh page of the launcher's window size; collects script errors and
  // policy violations so tests can insist there were none.
  async function open(query = "", { init } = {}) {
    const context = await browser.newContext({ viewport: { width: 1280, height: 760 } });
    const page = await context.newPage();
    const problems = [];
    page.on("pageerror", (err) => problems.push(String(err)));
    page.on("console", (msg) => {
      if (msg.type() === "error") problems.push(msg.text());
    });
    if (init) await page.addInitScript(init);
    await page.goto(`${server.url}/${query}`);
    return { page, problems, close: () => context.close() };
  }

  async function stop() {
    await browser.close();
    await server.close();
  }

  return { open, stop, url: server.url };
}

export const screenshotPath = (name) => `${SCREENSHOTS}${name}.png`;
