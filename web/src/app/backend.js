// The one way the page reaches native code. In the launcher window the shell
// injects its bridge object before any page script runs; in a plain browser
// the commands go to the in-page mock back-end and no event ever arrives.
import { mockBackend } from "./mock.js";

export const isNative = typeof window.__VB_BRIDGE__ === "object";

// The shell's page-side modules are loaded on first use and kept.
let invokeFn = null;
let listenFn = null;
let currentWindow = null;

export async function callCommand(name, args = {}) {
  if (!isNative) return mockBackend(name, args);
  if (!invokeFn) invokeFn = (await import("../native/core.js")).invoke;
  return invokeFn(name, args);
}

export async function listenEvent(name, handler) {
  if (!isNative) return;
  if (!listenFn) listenFn = (await import("../native/event.js")).listen;
  await listenFn(name, (event) => handler(event?.payload));
}

// Subscribes each [name, handler] pair. Resolves once every subscription has
// gone to the launcher, in the given order, without waiting for its answer:
// the launcher takes the page's calls in the order they were sent, so a call
// made after this resolves finds them standing. One the launcher refuses is
// left out; the others stand.
export async function listenEvents(pairs) {
  if (!isNative) return;
  if (!listenFn) listenFn = (await import("../native/event.js")).listen;
  // With the module loaded, each listenEvent sends before it first waits.
  for (const [name, handler] of pairs) listenEvent(name, handler).catch(() => {});
}

// "maximize" has no button: the window holds no grant for the public maximize
// toggle, so the call is refused and the window keeps its size.
export async function windowAction(action) {
  if (!isNative) return;
  if (!currentWindow) currentWindow = (await import("../native/window.js")).getCurrentWindow();
  if (action === "minimize") await currentWindow.minimize();
  else if (action === "maximize") await currentWindow.toggleMaximize();
  else if (action === "close") await currentWindow.close();
}

// Failures reach the page as text: the native side rejects with its error
// string, the mock back-end with an Error whose text carries the usual prefix.
export function errorText(err) {
  return String(err);
}
