// Display preferences kept in the web view's local storage.
const PREFS_KEY = "launcher.prefs";
const DEFAULT_PREFS = { reduceMotion: false, autoSlides: true };

export function loadPrefs() {
  try {
    const stored = JSON.parse(window.localStorage.getItem(PREFS_KEY) ?? "{}");
    const isRecord = stored !== null && typeof stored === "object" && !Array.isArray(stored);
    return { ...DEFAULT_PREFS, ...(isRecord ? stored : {}) };
  } catch {
    return { ...DEFAULT_PREFS };
  }
}

export function savePrefs(prefs) {
  try {
    window.localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // Storage may be full or switched off: the preference still holds for this run.
  }
}
