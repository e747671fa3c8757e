// Settings page ("Optionen"): the three path settings of the launcher, where
// it found the game (drawn by renderGameStatus), and the display preferences.
import { $ } from "../app/dom.js";
import { callCommand, errorText } from "../app/backend.js";
import { UiState } from "../app/state.js";
import { onPress, whileBusy } from "../app/press.js";
import { setStatus, showToast } from "../app/ui.js";
import { MANIFEST_URL } from "../app/links.js";
import { getNight } from "../effects/night.js";
import { renderGameStatus } from "./home.js";
import { savePrefs } from "../app/prefs.js";

// The server address and key that get_settings answered: the form does not
// show them, but save_settings must send them back unchanged.
const keptServer = { server_url: "", server_key: "" };

export async function loadSettingsForm() {
  const settings = await callCommand("get_settings");
  keptServer.server_url = settings.server_url;
  keptServer.server_key = settings.server_key;
  $("cfg-game-exe").value = settings.game_exe_path;
  $("cfg-godot-exe").value = settings.godot_exe_path;
  $("cfg-manifest-url").value = settings.manifest_url;
  $("opt-motion").checked = UiState.prefs.reduceMotion === true;
  $("opt-slides").checked = UiState.prefs.autoSlides === true;
  setStatus($("settings-status"), "");
}

async function saveSettings(event) {
  event.preventDefault();
  const status = $("settings-status");
  await whileBusy($("settings-form").querySelector('[type="submit"]'), async () => {
    try {
      await callCommand("save_settings", {
        settings: {
          server_url: keptServer.server_url,
          server_key: keptServer.server_key,
          game_exe_path: $("cfg-game-exe").value,
          godot_exe_path: $("cfg-godot-exe").value,
          manifest_url: $("cfg-manifest-url").value,
        },
      });
      UiState.gameStatus = await callCommand("get_game_status");
      renderGameStatus();
      setStatus(status, "Gespeichert.");
      showToast("Einstellungen gespeichert.");
    } catch (err) {
      setStatus(status, errorText(err), true);
    }
  });
}

export function applyMotionPref() {
  const reduce = UiState.prefs.reduceMotion === true;
  document.documentElement.classList.toggle("reduce-motion", reduce);
  const night = getNight();
  if (night) night.paused = reduce;
  if (reduce) {
    const app = $("app");
    app.style.setProperty("--mx", "0");
    app.style.setProperty("--my", "0");
  }
}

export function wireSettingsPage() {
  $("cfg-manifest-url").placeholder = MANIFEST_URL;
  $("settings-form").addEventListener("submit", saveSettings);
  onPress($("cancel-settings-btn"), () => loadSettingsForm().catch(() => {}));
  $("opt-motion").addEventListener("change", (event) => {
    UiState.prefs.reduceMotion = event.target.checked;
    applyMotionPref();
    savePrefs(UiState.prefs);
  });
  $("opt-slides").addEventListener("change", (event) => {
    UiState.prefs.autoSlides = event.target.checked;
    savePrefs(UiState.prefs);
  });
}
