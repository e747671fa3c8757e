// The session as the frame shows it: server pill, account chip and the
// signed-in mark. The account panel itself arrives with its own work.
import { UiState, isSignedIn } from "../app/state.js";
import { setServerPill } from "../app/ui.js";
import { updatePlayDock } from "./home.js";

const $ = (id) => document.getElementById(id);

export function renderSession() {
  const session = UiState.session;
  const signedIn = isSignedIn();
  $("app").classList.toggle("is-logged-in", signedIn);
  const img = $("chip-avatar-img");
  const letter = $("chip-avatar-letter");
  if (signedIn) {
    if (session.banned) setServerPill("err", "Gesperrt");
    else setServerPill("ok", UiState.wsConnected ? "Live verbunden" : "Verbunden");
    const name = session.display_name || session.username || "Spieler";
    $("chip-name").textContent = name;
    // Until the avatar pictures are wired in, the chip shows the initial.
    letter.textContent = name.slice(0, 1).toUpperCase();
    letter.hidden = false;
    img.hidden = true;
  } else {
    $("chip-name").textContent = "Anmelden";
    letter.textContent = "?";
    letter.hidden = false;
    img.hidden = true;
  }
  updatePlayDock();
}
