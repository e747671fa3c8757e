// Settings page ("Optionen") and the display preferences.
import { UiState } from "../app/state.js";
import { getNight } from "../effects/night.js";

// Fills the settings form from the native settings; the form arrives with the
// settings page's own work.
export async function loadSettingsForm() {}

export function applyMotionPref() {
  const reduce = UiState.prefs.reduceMotion === true;
  document.documentElement.classList.toggle("reduce-motion", reduce);
  const night = getNight();
  if (night) night.paused = reduce;
  if (reduce) {
    const app = document.getElementById("app");
    app.style.setProperty("--mx", "0");
    app.style.setProperty("--my", "0");
  }
}
