// A WebDriver session on a window, with WebKitWebDriver in a process group of
// its own so that the window it starts is counted and checked with it.
import { driverReady, freePort, newSession, request } from "../webdriver.js";
import { startGroup } from "./processes.js";

export async function startSession(binary, browserName, env) {
  const port = await freePort();
  const driver = startGroup("WebKitWebDriver", [`--port=${port}`], env);
  const base = `http://127.0.0.1:${port}`;
  if (!(await driverReady(base))) throw new Error("WebKitWebDriver did not start");
  const id = await newSession(base, binary, browserName);
  await request(base, "POST", `/session/${id}/timeouts`, { script: 600000, pageLoad: 60000 });
  return {
    driver,
    navigate: (url) => request(base, "POST", `/session/${id}/url`, { url }),
    // Runs an async script (its last argument is the callback) with `args`.
    run: (script, args = []) => request(base, "POST", `/session/${id}/execute/async`, { script, args }),
    // Runs a script and answers what it returns.
    evaluate: (script, args = []) => request(base, "POST", `/session/${id}/execute/sync`, { script, args }),
    // A PNG (base64) of the first element that `css` selects, as drawn.
    async screenshot(css) {
      const found = await request(base, "POST", `/session/${id}/element`, { using: "css selector", value: css });
      return request(base, "GET", `/session/${id}/element/${Object.values(found)[0]}/screenshot`);
    },
    // Ends the session (which closes the window) and the driver; resolves
    // with what is wrong, as the process group's stop.
    async stop() {
      await request(base, "DELETE", `/session/${id}`).catch(() => {});
      return driver.stop(async () => process.kill(driver.pid, "SIGTERM"));
    },
  };
}
