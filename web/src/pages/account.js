// The account panel on the page "Konto und Freunde": the sign-in sheet, and
// once signed in the profile card with its avatar picker, player number,
// join-mode control and active co-op world.
import { $, element } from "../app/dom.js";
import { callCommand, errorText } from "../app/backend.js";
import { REGISTER_URL } from "../app/links.js";
import { stepRadios } from "../app/radio_keys.js";
import { UiState } from "../app/state.js";
import { isBusy, moveFocus, onPress, whileBusy } from "../app/press.js";
import { setStatus, showToast } from "../app/ui.js";
import { explainFailure } from "../app/failure_text.js";
import { avatarCatalog, displayName, joinModeLabels, signInProblems } from "./account_model.js";
import { avatarPicture, renderSession, shownAvatar, showJoinMode, storeAvatarChoice } from "./account_view.js";
import { failed, renderFriends, renderNotifications, serverAnswered, showSignedOut } from "./social.js";
import { holdTop } from "./steady_sheet.js";

export { renderSession } from "./account_view.js";

const COPY_FEEDBACK_MS = 1800;
const SAVED_LINE_MS = 3000;

const writeClipboard = (text) => Promise.resolve().then(() => navigator.clipboard.writeText(text));

// --- signing in and out -------------------------------------------------

function markField(input, errorId, wrong) {
  input.closest(".field").classList.toggle("has-error", wrong);
  if (wrong) {
    input.setAttribute("aria-invalid", "true");
    input.setAttribute("aria-describedby", errorId);
  } else {
    input.removeAttribute("aria-invalid");
    input.removeAttribute("aria-describedby");
  }
}

async function signIn(event) {
  event.preventDefault();
  const button = $("auth-submit-btn");
  if (isBusy(button)) return;
  const emailInput = $("auth-email");
  const passwordInput = $("auth-password");
  const email = emailInput.value.trim();
  const password = passwordInput.value;
  const problems = signInProblems(email, password, !emailInput.validity.typeMismatch);
  markField(emailInput, "email-error", problems.email);
  markField(passwordInput, "password-error", problems.password);
  const status = $("auth-status");
  // The server's answer to an earlier attempt no longer applies.
  if (problems.email || problems.password) {
    setStatus(status, "");
    return;
  }

  button.classList.add("is-busy");
  await whileBusy(button, () => exchangeSignIn(email, password, status));
  button.classList.remove("is-busy");
}

// The sign-in's exchange with the server, while the button is busy.
async function exchangeSignIn(email, password, status) {
  setStatus(status, "Verbinde mit Nakama…");
  try {
    UiState.session = await callCommand("login_email", { email, password, username: "", create: false });
    $("auth-password").value = "";
    UiState.friends = await callCommand("list_friends");
    UiState.notifications = await callCommand("fetch_notifications").catch(() => []);
    serverAnswered();
    renderSession();
    renderNotifications();
    renderFriends();
    setStatus(status, "");
    setStatus($("friend-status"), "");
    setStatus($("launch-feedback"), "");
    showToast(`Willkommen, ${displayName(UiState.session, "Wanderer")}.`);
  } catch (err) {
    const { text, detail } = explainFailure(errorText(err), { signIn: true });
    setStatus(status, text, true, detail);
  }
}

function togglePassword() {
  const input = $("auth-password");
  const button = $("toggle-password-btn");
  const show = input.type === "password";
  input.type = show ? "text" : "password";
  button.textContent = show ? "Verbergen" : "Zeigen";
  button.setAttribute("aria-pressed", String(show));
}

async function signOut() {
  let view;
  try {
    view = await callCommand("logout");
  } catch (err) {
    showToast(errorText(err), true);
    return;
  }
  showSignedOut(view);
  showToast("Abgemeldet.");
}

// --- avatar ---------------------------------------------------------------

function renderAvatarOptions() {
  $("avatar-options").replaceChildren(...avatarCatalog.map((entry) => {
    const option = element("button", "avatar-option");
    option.type = "button";
    option.dataset.avatar = entry.id;
    option.setAttribute("role", "radio");
    const img = document.createElement("img");
    img.src = avatarPicture(entry);
    img.alt = "";
    img.width = 56;
    img.height = 56;
    const words = element("span", "avatar-option-text");
    words.append(element("strong", "", entry.name), element("small", "", entry.subtitle));
    option.append(img, words);
    option.addEventListener("click", () => chooseAvatar(entry.id));
    return option;
  }));
  markAvatarOptions();
}

// Marks the shown avatar's option in place: options built anew would take
// the keyboard's focus with the one that had it.
function markAvatarOptions() {
  const activeId = shownAvatar().id;
  for (const option of $("avatar-options").children) {
    const active = option.dataset.avatar === activeId;
    option.classList.toggle("is-active", active);
    option.setAttribute("aria-checked", String(active));
  }
}

// Opened by the keyboard (a click without a pointer press), the picker takes
// the focus on the portrait shown: the next Tab would otherwise reach
// "Abmelden", which stands between the avatar and the picker.
function toggleAvatarPicker(event) {
  const picker = $("avatar-picker");
  const open = picker.hidden;
  if (open) renderAvatarOptions();
  picker.hidden = !open;
  $("profile-avatar").setAttribute("aria-expanded", String(open));
  const shown = $("avatar-options").querySelector('[aria-checked="true"]');
  if (open && event?.detail === 0 && shown) moveFocus(shown);
}

// Escape on the account page closes an open picker before anything else;
// answers whether it did. A focus inside the picker goes back to the avatar
// that opens it, so the next Tab goes on from there.
export function closeAvatarPicker() {
  const picker = $("avatar-picker");
  if (UiState.page !== "social" || picker.hidden || $("social-view").hidden) return false;
  if (picker.contains(document.activeElement)) moveFocus($("profile-avatar"));
  picker.hidden = true;
  $("profile-avatar").setAttribute("aria-expanded", "false");
  return true;
}

// Each choice saves at once, so saves overlap (every arrow key over the
// tiles chooses). Only the newest save's answer counts, whenever it comes:
// it stores its session and tells the line; an older one's answer changes
// nothing. A finished save's line goes after a while; a failure's stays,
// since the choice then lives on this machine only. Choosing again what the
// newest save saves, or saved, sends nothing; after a failure it tries anew.
let newestSave = { id: null, failed: false };
let savedLineTimer = 0;

function showSaveLine(text, kind = "") {
  const status = $("avatar-status");
  status.className = kind ? `form-status ${kind}` : "form-status";
  status.textContent = text;
}

async function chooseAvatar(id) {
  if (newestSave.id === id && !newestSave.failed && shownAvatar().id === id) return;
  const save = { id, failed: false };
  newestSave = save;
  clearTimeout(savedLineTimer);
  storeAvatarChoice(id, UiState.session?.user_id);
  if (UiState.session) UiState.session.avatar_url = id;
  renderSession();
  markAvatarOptions();
  showSaveLine("Speichere …");
  try {
    const view = await callCommand("set_avatar", { avatar: id });
    if (save !== newestSave) return;
    UiState.session = view;
    showSaveLine("Profilbild gespeichert.", "is-ok");
    savedLineTimer = setTimeout(() => showSaveLine(""), SAVED_LINE_MS);
  } catch (err) {
    if (save !== newestSave) return;
    save.failed = true;
    showSaveLine(`Nur lokal gespeichert: ${errorText(err)}`, "is-err");
  }
}

// --- join mode ------------------------------------------------------------

async function changeJoinMode(event) {
  const button = event.target instanceof Element ? event.target.closest("button[data-mode]") : null;
  if (!button || button.classList.contains("is-active")) return;
  const mode = button.dataset.mode;
  showJoinMode(mode);
  try {
    UiState.session = await callCommand("set_world_join_mode", { mode });
    renderSession();
    showToast(`Welt-Beitritt: ${joinModeLabels[mode]}`);
  } catch (err) {
    failed(err);
    renderSession();
  }
}

// --- copying --------------------------------------------------------------

let uidFeedbackTimer = 0;

async function copyUid() {
  const uid = $("profile-uid").textContent.trim();
  if (!uid || uid === "------") return;
  const tile = $("copy-uid-btn");
  const hint = $("uid-copy-feedback");
  clearTimeout(uidFeedbackTimer);
  uidFeedbackTimer = setTimeout(() => {
    hint.textContent = "Klicken zum Kopieren";
    tile.classList.remove("is-copied");
  }, COPY_FEEDBACK_MS);
  try {
    await writeClipboard(uid);
    hint.textContent = "Kopiert!";
    tile.classList.add("is-copied");
  } catch {
    hint.textContent = "Kopieren fehlgeschlagen";
  }
}

async function copyRoomCode() {
  const code = $("active-lobby-code").textContent.trim();
  if (!code || code === "------") return;
  await writeClipboard(code).catch(() => {});
  showToast(`Raumcode ${code} kopiert.`);
}

export function wireAccount() {
  $("auth-form").addEventListener("submit", signIn);
  holdTop($("auth-view"), [$("email-error"), $("password-error"), $("auth-status")]);
  $("auth-email").addEventListener("input", () => markField($("auth-email"), "email-error", false));
  $("auth-password").addEventListener("input", () => markField($("auth-password"), "password-error", false));
  $("toggle-password-btn").addEventListener("click", togglePassword);
  onPress($("open-website-register-btn"), () => callCommand("open_external", { url: REGISTER_URL }).catch(() => {}));
  onPress($("logout-btn"), signOut);
  $("profile-avatar").addEventListener("click", toggleAvatarPicker);
  $("avatar-options").addEventListener("keydown", (event) => {
    stepRadios(event, [...$("avatar-options").querySelectorAll(".avatar-option")]);
  });
  $("join-mode").addEventListener("click", changeJoinMode);
  $("join-mode").addEventListener("keydown", (event) => {
    stepRadios(event, [...$("join-mode").querySelectorAll("button[data-mode]")]);
  });
  $("copy-uid-btn").addEventListener("click", copyUid);
  $("copy-code-btn").addEventListener("click", copyRoomCode);
}
