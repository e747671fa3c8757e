// The one redraw of everything that follows the signed-in state: the
// sign-in sheet or the profile card, the account chip, the home dock's cloud
// line, the server pill, the admin cards and the notification box.
import { $, setText as setElementText } from "../app/dom.js";
import { isNative } from "../app/backend.js";
import { UiState, isSignedIn } from "../app/state.js";
import { setServerPill, setStatus } from "../app/ui.js";
import { art } from "../art/index.js";
import { updatePlayDock } from "./home.js";
import {
  AVATAR_KEY, AVATAR_OWNER_KEY, avatarById, cloudSaveTexts, currentAvatarId, displayName, joinModeHints, lobbyTexts,
  normalizeJoinMode, roleKey, roleLabels,
} from "./account_model.js";

const setText = (id, text) => setElementText($(id), text);
const setSource = (img, src) => {
  if (img.getAttribute("src") !== src) img.src = src;
};

export const avatarPicture = (entry) => art[entry.picture];

// The avatar last chosen on this machine and the player who chose it: the
// choice stands in only for that player's own profile, never for the next
// account signed in here.
export function storedAvatarChoice() {
  try {
    return { id: window.localStorage.getItem(AVATAR_KEY), owner: window.localStorage.getItem(AVATAR_OWNER_KEY) };
  } catch {
    return null;
  }
}

export function storeAvatarChoice(id, owner) {
  try {
    window.localStorage.setItem(AVATAR_KEY, id);
    window.localStorage.setItem(AVATAR_OWNER_KEY, owner ?? "");
  } catch {
    // Storage may be switched off: the choice still holds for this run.
  }
}

export const shownAvatar = () => avatarById(currentAvatarId(UiState.session, storedAvatarChoice()));

export function showJoinMode(mode) {
  const control = $("join-mode");
  const buttons = [...control.querySelectorAll("button[data-mode]")];
  const k = Math.max(0, buttons.findIndex((b) => b.dataset.mode === mode));
  buttons.forEach((button, i) => {
    button.classList.toggle("is-active", i === k);
    button.setAttribute("aria-checked", String(i === k));
  });
  const chosen = buttons[k].dataset.mode;
  control.style.setProperty("--k", String(k));
  control.dataset.mode = chosen;
  setText("join-mode-hint", joinModeHints[chosen] ?? "");
}

function showAdminCards(show) {
  $("admin-role-card").hidden = !show;
  $("admin-moderation-card").hidden = !show;
}

function renderCloudSave(cloudSave) {
  const texts = cloudSaveTexts(cloudSave);
  const saveText = $("save-text");
  if (saveText) {
    setElementText(saveText, texts.saveText);
    if (texts.saveTitle !== null) saveText.title = texts.saveTitle;
  }
  setText("profile-save", texts.profileSave);
  setText("profile-save-when", texts.profileSaveWhen);
}

function renderLobby(lobby) {
  const texts = lobbyTexts(lobby);
  $("active-lobby-bar").hidden = !texts;
  if (!texts) return;
  setText("active-lobby-title", texts.title);
  setText("active-lobby-meta", texts.meta);
  setText("active-lobby-code", texts.code);
}

// The pill of a signed-in player: the live connection when it stands. Without
// it the launcher keeps trying on its own, so the pill says that, or that the
// server does not answer at all. In a plain browser there is no live
// connection to wait for.
export function showConnection() {
  if (UiState.wsConnected) setServerPill("ok", "Live verbunden");
  else if (UiState.serverAway) setServerPill("err", "Server nicht erreichbar");
  else if (isNative) setServerPill("warn", "Verbinde mit Server…");
  else setServerPill("ok", "Verbunden");
}

// What the page showed of the account that signed out goes with it, so the
// next one finds nothing of it: the open picker, status lines, typed fields
// and the loaded security log. The e-mail address stays for the next sign-in.
function forgetAccount() {
  const card = $("social-view");
  $("avatar-picker").hidden = true;
  $("profile-avatar").setAttribute("aria-expanded", "false");
  for (const form of card.querySelectorAll("form")) form.reset();
  // Only the marks of a message go: a line's own classes (the room it keeps
  // while empty) stay.
  for (const line of card.querySelectorAll(".form-status")) {
    line.classList.remove("is-error", "is-err", "is-ok");
    line.textContent = "";
  }
  const securityLog = $("admin-events-list");
  securityLog.replaceChildren();
  securityLog.hidden = true;
  $("auth-password").value = "";
  setStatus($("auth-status"), "");
  setStatus($("launch-feedback"), "");
}

let shownSignedIn = false;

export function renderSession() {
  const session = UiState.session;
  const signedIn = isSignedIn();
  if (shownSignedIn && !signedIn) forgetAccount();
  shownSignedIn = signedIn;
  $("auth-view").hidden = signedIn;
  $("social-view").hidden = !signedIn;
  $("app").classList.toggle("is-logged-in", signedIn);

  const chipImg = $("chip-avatar-img");
  const chipLetter = $("chip-avatar-letter");
  if (!signedIn) {
    chipImg.hidden = true;
    chipLetter.hidden = false;
    // A stored session that waits for the server is signed in by the
    // launcher once the server answers: home says so instead of asking.
    setText("chip-name", UiState.signInWaits ? "Warte auf Server" : "Anmelden");
    setText("save-text", UiState.signInWaits ? "Du wirst angemeldet, sobald der Server antwortet"
      : "Anmeldung für Cloud-Spielstand nötig");
    showAdminCards(false);
    $("active-lobby-bar").hidden = true;
    $("coop-notifs").hidden = true;
    updatePlayDock();
    return;
  }

  const name = displayName(session);
  const role = roleKey(session.role);
  const picture = avatarPicture(shownAvatar());

  setSource(chipImg, picture);
  chipImg.hidden = false;
  chipLetter.hidden = true;
  setText("chip-name", name);
  setSource($("profile-avatar-img"), picture);
  setText("profile-name", name);
  setText("profile-handle", `@${session.username || "spieler"}`);
  setText("profile-uid", session.uid || "------");

  const badge = $("profile-role-badge");
  const badgeClass = `role-badge stepped role-${role}`;
  setElementText(badge, roleLabels[role]);
  if (badge.className !== badgeClass) badge.className = badgeClass;
  showAdminCards(role === "admin");

  const banBar = $("ban-bar");
  banBar.hidden = session.banned !== true;
  if (session.banned === true) {
    setText("ban-bar-title", "Konto gesperrt");
    setText("ban-bar-meta", session.ban_reason || "Zugang dauerhaft deaktiviert");
  }

  showJoinMode(normalizeJoinMode(session.world_join_mode));
  updatePlayDock();

  if (session.banned === true) setServerPill("err", "Gesperrt");
  else showConnection();

  renderLobby(session.active_lobby);
  renderCloudSave(session.cloud_save);
}
