// Subscribes to an event that the launcher pushes to the page. Each call of
// the handler gets `{event, payload}`. Resolves, once the native side knows
// of the subscription, to a function that ends it.
import { invoke } from "./core.js";

export async function listen(name, handler) {
  const bridge = window.__VB_BRIDGE__;
  if (typeof bridge !== "object" || bridge === null) {
    throw "Ereignisse sind nur im Launcher-Fenster verfügbar.";
  }
  const id = bridge.addListener(name, handler);
  try {
    await invoke("plugin:event|listen", { event: name, handler: id });
  } catch (error) {
    bridge.removeListener(id);
    throw error;
  }
  return async () => {
    bridge.removeListener(id);
    await invoke("plugin:event|unlisten", { event: name, eventId: id });
  };
}
