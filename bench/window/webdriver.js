// Just enough of the WebDriver protocol to start a window through
// WebKitWebDriver and run scripts in its page.
import { createServer } from "node:net";
import { startGroup, sleep } from "./processes.js";

function freePort() {
  return new Promise((resolve) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

async function request(base, method, path, body) {
  const answer = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const json = await answer.json();
  if (!answer.ok) throw new Error(JSON.stringify(json.value));
  return json.value;
}

// Starts WebKitWebDriver (its own process group, so the window it starts is
// counted and checked with it) and a session on `binary`.
export async function startSession(binary, browserName, env) {
  const port = await freePort();
  const driver = startGroup("WebKitWebDriver", [`--port=${port}`], env);
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; ; i++) {
    try {
      if ((await fetch(`${base}/status`)).ok) break;
    } catch {
      if (i > 100) throw new Error("WebKitWebDriver did not start");
    }
    await sleep(50);
  }
  const session = await request(base, "POST", "/session", {
    capabilities: { alwaysMatch: { browserName, "webkitgtk:browserOptions": { binary, args: [] } } },
  });
  const id = session.sessionId;
  await request(base, "POST", `/session/${id}/timeouts`, { script: 600000, pageLoad: 60000 });
  return {
    driver,
    navigate: (url) => request(base, "POST", `/session/${id}/url`, { url }),
    // Runs an async script (its last argument is the callback) with `args`.
    run: (script, args = []) => request(base, "POST", `/session/${id}/execute/async`, { script, args }),
    // Ends the session (which closes the window) and the driver; resolves
    // with the processes that outlived it, as `startGroup`'s stop.
    async stop() {
      await request(base, "DELETE", `/session/${id}`).catch(() => {});
      return driver.stop(async () => process.kill(driver.pid, "SIGTERM"));
    },
  };
}
