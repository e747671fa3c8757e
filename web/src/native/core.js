// Calls a native command of the launcher through the bridge object that the
// window injects into the page. Resolves with the command's JSON answer;
// rejects with the command's error text (a plain string).
export function invoke(cmd, args = {}) {
  const bridge = window.__VB_BRIDGE__;
  if (typeof bridge !== "object" || bridge === null) {
    return Promise.reject("Befehle sind nur im Launcher-Fenster verfügbar.");
  }
  return bridge.invoke(cmd, args);
}
