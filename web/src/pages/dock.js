// The play dock: the game's status line (read again while nothing can be
// offered), the play button with its gate, the launch and the install or
// update with its progress strip. The flags `launching` (the window's one
// launch gate, app/launch_gate.js) and `updating` keep the two long
// operations from overlapping and from running twice.
import { $, element } from "../app/dom.js";
import { callCommand, errorText } from "../app/backend.js";
import { showPage } from "../app/nav.js";
import { UiState } from "../app/state.js";
import { alignEndless } from "../app/step_clock.js";
import { launchOnce, watchLaunchGate } from "../app/launch_gate.js";
import { setBusy } from "../app/press.js";
import { setStatus, showFailure, showToast } from "../app/ui.js";
import { getNight, updateNightTarget } from "../effects/night.js";
import { getParade } from "../effects/parade.js";
import { setPixelText } from "../pixel/render.js";

const SHOW_ANSWER_AFTER_MS = 1400;
const PROGRESS_HIDE_MS = 2200;
const RUNNING_SUB = "Beende das Spiel, um neu zu starten";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// What the dock needs of the frame and of the session view, handed in by the
// frame (they import this module, so it cannot import them).
let frame = { pollRunning() {}, renderSession() {} };
let progressHideTimer = 0;

// A ready game and a signed-in player who is not banned.
function playable() {
  const { gameStatus, session } = UiState;
  return gameStatus?.ready === true && session?.logged_in === true && !session.banned;
}

export function canPlay() {
  const { launching, updating, running } = UiState;
  return !launching && !updating && !running && playable();
}

// A game that is not there and a status without any offered version: the
// update manifest could not be read (the launcher always has its address), so
// the settings are not what the player needs.
const manifestUnread = (status) => status?.ready !== true && !status?.remote_version;

function playSubText() {
  const { session, gameStatus } = UiState;
  if (session?.logged_in !== true) {
    return UiState.signInWaits ? "Anmeldung folgt, sobald der Server antwortet" : "Anmeldung auf Konto-Tab nötig";
  }
  if (session.banned) return "Konto gesperrt";
  if (gameStatus?.ready !== true) {
    if (gameStatus?.update_available) return "Erst Spiel herunterladen";
    return gameStatus && manifestUnread(gameStatus) ? "Warte auf den Update-Server" : "Spielpfad prüfen";
  }
  return `Als ${session.display_name || session.username || "Spieler"} spielen`;
}

// The play button's gate. Disabled while nothing could be played (no
// session, no game); only busy while a launch, an update or the running
// game holds it, so the keyboard's focus stays on it through the start and
// the game's run, and Enter plays again as soon as the button can.
function gatePlay() {
  const { launching, updating, running } = UiState;
  const ready = playable();
  const busy = launching || running || (updating && ready);
  const button = $("play-btn");
  button.disabled = !busy && !ready;
  setBusy(button, busy);
}

export function updatePlayDock() {
  gatePlay();
  $("play-sub").textContent = UiState.running ? RUNNING_SUB : playSubText();
}

function statusLine(status) {
  const suffix = status.update_available ? `Update ${status.remote_version} verfügbar`
    : status.mode === "dev" ? "Dev-Build" : `v${status.local_version}`;
  if (status.ready) return { dot: "is-ok", label: `${status.status_label}, ${suffix}`, tip: status.resolved_exe ?? "" };
  if (status.update_available && status.remote_download_url) {
    return { dot: "is-warn", label: `Noch nicht installiert, v${status.remote_version} steht bereit`, tip: "" };
  }
  if (manifestUnread(status)) return { dot: "is-warn", label: "Update-Server nicht verfügbar, neuer Versuch läuft…", tip: "" };
  return { dot: "is-err", label: "Spiel nicht gefunden. Pfad in den Optionen setzen.", tip: "" };
}

function updateButtonLabel(status) {
  if (status.mode === "missing") return UiState.updating ? "Download läuft…" : `Spiel v${status.remote_version} herunterladen`;
  return UiState.updating ? "Update läuft…" : `Update v${status.remote_version} installieren`;
}

// The settings page's block of what was found, when that page is built.
function renderResolvedBlock(status) {
  const block = $("resolved-path");
  if (!block) return;
  const mode = { release: "Build", dev: "Dev (Godot)" }[status.mode] ?? "fehlt";
  const rows = [["Gefunden", status.resolved_exe || "nichts"], ["Projekt", status.resolved_project_dir], ["Modus", mode]];
  block.replaceChildren(...rows.filter(([, value]) => value).map(([label, value]) => {
    const row = element("div", "resolved-row");
    row.append(element("span", "resolved-label", label), element("code", "resolved-value", value));
    return row;
  }));
}

// While the game is not there and nothing is offered for it, the status is
// read again with growing pauses (and at once when the server answers again,
// `recheckGameStatus`), so the download shows by itself once the update
// manifest answers. An answer that comes after another status was stored
// (a saved setting, an install) or while an install runs is dropped.
const RECHECK_S = [2, 4, 8, 15];
let recheckTimer = 0;
let rechecks = 0;
let reading = false;

const offersNothing = (status) => status?.ready !== true && !(status?.update_available && status?.remote_download_url);

async function readAgain() {
  if (reading) return;
  reading = true;
  const before = UiState.gameStatus;
  let status = null;
  try {
    status = await callCommand("get_game_status");
  } catch {
    // Read again after the next pause.
  }
  reading = false;
  if (status && !UiState.updating && UiState.gameStatus === before) {
    UiState.gameStatus = status;
    renderGameStatus();
  } else {
    planRecheck(UiState.gameStatus);
  }
}

function planRecheck(status) {
  if (!offersNothing(status)) {
    clearTimeout(recheckTimer);
    recheckTimer = 0;
    rechecks = 0;
    return;
  }
  if (recheckTimer) return;
  const pause = RECHECK_S[Math.min(rechecks, RECHECK_S.length - 1)];
  rechecks += 1;
  recheckTimer = setTimeout(() => {
    recheckTimer = 0;
    readAgain();
  }, pause * 1000);
}

// The server answers again: a status still waiting for an offer is read now.
export function recheckGameStatus() {
  if (!recheckTimer) return;
  clearTimeout(recheckTimer);
  recheckTimer = 0;
  rechecks = 0;
  readAgain();
}

export function renderGameStatus() {
  const status = UiState.gameStatus;
  if (!status) return;
  planRecheck(status);
  const { dot, label, tip } = statusLine(status);
  $("game-dot").className = `status-dot ${dot}`;
  $("game-label").textContent = label;
  $("game-label").title = tip;
  $("play-btn").classList.toggle("is-update", status.ready === true && status.update_available === true);
  updatePlayDock();
  const button = $("update-btn");
  button.hidden = !(status.update_available && status.remote_download_url);
  setBusy(button, UiState.updating);
  button.textContent = updateButtonLabel(status);
  renderResolvedBlock(status);
}

export function renderRunning() {
  if (UiState.launching) return;
  const { running } = UiState;
  $("app").classList.toggle("is-running", running);
  setPixelText($("play-word"), running ? "Spiel läuft" : "Spielen");
  if (running) {
    updatePlayDock();
    setStatus($("launch-feedback"), "");
  } else {
    frame.renderSession();
    renderGameStatus();
  }
  updateNightTarget();
  alignEndless(); // the running mark's blinking
}

function setFlare(target) {
  const night = getNight();
  if (night) night.flareTarget = target;
}

// The launch's look: the button lit, the parade, the flare.
function showLaunching(on) {
  $("play-btn").classList.toggle("is-launching", on);
  $("app").classList.toggle("is-launching", on);
  if (on) getParade()?.start();
  else getParade()?.stop();
  setFlare(on ? 1 : 0);
}

async function launch() {
  if (!canPlay()) return;
  await launchOnce(async () => {
    const feedback = $("launch-feedback");
    showLaunching(true);
    setPixelText($("play-word"), "Startet");
    setStatus(feedback, "");
    try {
      const message = await callCommand("launch_game");
      await sleep(SHOW_ANSWER_AFTER_MS);
      setStatus(feedback, typeof message === "string" ? message : "");
      frame.pollRunning();
    } catch (err) {
      showFailure(feedback, errorText(err));
    }
    return true;
  });
}

// Whichever launch held the gate, the dock shows its end.
function launchEnded() {
  showLaunching(false);
  renderRunning();
  frame.pollRunning();
}

function showProgress(percent) {
  clearTimeout(progressHideTimer);
  $("update-progress-wrap").hidden = false;
  $("update-progress-bar").style.width = `${percent}%`;
}

const hideProgress = () => { $("update-progress-wrap").hidden = true; };

async function installUpdate() {
  if (UiState.updating || UiState.launching) return;
  UiState.updating = true;
  const feedback = $("launch-feedback");
  showProgress(4);
  renderGameStatus();
  try {
    const status = await callCommand("install_game_update");
    UiState.gameStatus = status;
    showProgress(100);
    setStatus(feedback, `Vellumbrook v${status?.local_version ?? ""} installiert!`);
    showToast(`Vellumbrook v${status?.local_version ?? ""} bereit!`);
    progressHideTimer = setTimeout(hideProgress, PROGRESS_HIDE_MS);
  } catch (err) {
    showFailure(feedback, errorText(err));
    hideProgress();
  }
  UiState.updating = false;
  renderGameStatus();
}

export function wireDock(hooks) {
  frame = hooks;
  watchLaunchGate({ taken: gatePlay, released: launchEnded });
  $("play-btn").addEventListener("click", launch);
  $("update-btn").addEventListener("click", installUpdate);
  $("play-options").addEventListener("click", () => showPage("settings"));
}
