// The page's frame: navigation, the running poll, the native events and the
// start-up sequence that every page hangs on.
import { $ } from "./app/dom.js";
import { callCommand, errorText, isNative, listenEvents, windowAction } from "./app/backend.js";
import { focusFirst, watchFocus } from "./app/focus.js";
import { openLink, showPage } from "./app/nav.js";
import { guardPresses, onPress } from "./app/press.js";
import { updateRest, wireRest } from "./app/rest.js";
import { UiState, isSignedIn } from "./app/state.js";
import { setServerPill, setStatus } from "./app/ui.js";
import { SERVER_AWAY_TEXT } from "./app/failure_text.js";
import { renderPixelTexts } from "./pixel/render.js";
import {
  recheckGameStatus, renderGameStatus, renderHomeNews, renderRunning, setupHomeArt, showSlide, updatePlayDock, wireHome,
} from "./pages/home.js";
import { isLightboxOpen, lightboxKey, loadPatchNotes, wireNews } from "./pages/news.js";
import { closeAvatarPicker, renderSession, wireAccount } from "./pages/account.js";
import { showConnection } from "./pages/account_view.js";
import {
  catchUpNotices, checkSession, loadSocialLists, presenceLost, receiveNotification, refreshSocial, renderFriends,
  renderNotifications, serverAnswered, tellSessionEnded, wireSocial,
} from "./pages/social.js";
import { wireAdmin } from "./pages/admin.js";
import { applyMotionPref, loadSettingsForm, wireSettingsPage } from "./pages/settings.js";
import { Night, setNight, updateNightTarget } from "./effects/night.js";
import { Parade, setParade } from "./effects/parade.js";
import { art } from "./art/index.js";

const RUNNING_POLL_MS = 2000;
const SOCIAL_REFRESH_MS = 20000;
const PRESENCE_DEBOUNCE_MS = 500;

let presenceTimer = 0;

export async function pollRunning() {
  let running;
  try {
    running = Boolean(await callCommand("game_running"));
  } catch {
    running = false;
  }
  if (running !== UiState.running) {
    UiState.running = running;
    renderRunning();
  }
  updateRest(); // also once a launch that found the game running has ended
}

// --- native events -------------------------------------------------------

// A connection that went down may mean that the launcher ended the session
// (it stops the connection then): the page asks. One that stands again after
// it stood before may have missed notifications: the page reads them.
let wsWentDown = false;

function onWsStatus(payload) {
  const connected = payload?.connected === true;
  const wasConnected = UiState.wsConnected;
  UiState.wsConnected = connected;
  if (connected) {
    serverAnswered();
    recheckGameStatus();
  }
  if (!isSignedIn()) return;
  showConnection();
  if (!connected) {
    if (wasConnected) wsWentDown = true;
    presenceLost();
    checkSession();
  } else if (wsWentDown) {
    wsWentDown = false;
    catchUpNotices();
  } else if (!UiState.presenceCurrent) {
    refreshSocial();
  }
}

function onPresence() {
  clearTimeout(presenceTimer);
  presenceTimer = setTimeout(refreshSocial, PRESENCE_DEBOUNCE_MS);
}

function onUpdateProgress(payload) {
  if (!payload) return;
  const wrap = $("update-progress-wrap");
  const bar = $("update-progress-bar");
  if (wrap) wrap.hidden = false;
  if (bar) bar.style.width = `${Math.max(4, Number(payload.percent) || 0)}%`;
  if (payload.message) setStatus($("launch-feedback"), payload.message, payload.stage === "error");
}

// --- wiring --------------------------------------------------------------

// Escape closes what lies open on the page first (the enlarged picture, the
// avatar picker), one per press; only then does it lead home.
function onKeyDown(event) {
  if (isLightboxOpen()) {
    lightboxKey(event);
    return;
  }
  if (event.target instanceof Element && event.target.closest("input, select, textarea")) return;
  if (event.key === "Escape") {
    if (!closeAvatarPicker() && UiState.page !== "home") showPage("home");
    return;
  }
  if (UiState.page !== "home") return;
  if (event.key === "ArrowRight") showSlide(UiState.slide + 1);
  else if (event.key === "ArrowLeft") showSlide(UiState.slide - 1);
}

export function wireFrame() {
  for (const el of document.querySelectorAll("[data-nav]")) {
    el.addEventListener("click", () => showPage(el.dataset.nav));
  }
  // Opened by the keyboard (a click without a pointer press), the account
  // page takes the focus: the sign-in card's e-mail field, else the profile.
  $("account-chip").addEventListener("click", (event) => {
    showPage("social");
    if (event.detail === 0) focusFirst(document.querySelector('section.page[data-page="social"]'));
  });
  for (const el of document.querySelectorAll("[data-win]")) {
    el.addEventListener("click", () => windowAction(el.dataset.win).catch(() => {}));
  }
  for (const el of document.querySelectorAll("[data-link]")) onPress(el, () => openLink(el.dataset.link));
  window.addEventListener("keydown", onKeyDown);
  guardPresses();
  watchFocus($("app"));
  wireRest();
  wireSettingsPage();
  wireHome({ pollRunning, renderSession });
  wireNews();
  wireAccount();
  wireSocial();
  wireAdmin();
  setInterval(() => {
    if (!document.hidden) pollRunning();
  }, RUNNING_POLL_MS);
}

// A start while the server is away keeps the stored session; the restore is
// tried again with the realtime connection's pauses until the server answers.
const RESTORE_RETRY_S = [2, 4, 8, 15];
let restoreRetries = 0;

function retryRestore() {
  const pause = RESTORE_RETRY_S[Math.min(restoreRetries, RESTORE_RETRY_S.length - 1)];
  restoreRetries += 1;
  setTimeout(() => {
    if (!isSignedIn()) restoreSession();
  }, pause * 1000);
}

// The launcher answers a restore with an error only when the server did not
// answer; the stored session stays, so the sign-in form is not needed now.
async function restoreSession() {
  let session;
  try {
    session = await callCommand("restore_session");
  } catch (err) {
    UiState.signInWaits = true;
    renderSession();
    setServerPill("err", "Server nicht erreichbar");
    setStatus($("auth-status"), `${SERVER_AWAY_TEXT} Du wirst angemeldet, sobald er wieder antwortet.`, false,
      errorText(err));
    retryRestore();
    return;
  }
  UiState.signInWaits = false;
  const waited = restoreRetries > 0;
  if (waited) {
    // A sign-in by hand while the server was away has the last word.
    if (isSignedIn()) return;
    restoreRetries = 0;
    setStatus($("auth-status"), "");
  }
  UiState.session = session;
  if (isSignedIn()) serverAnswered();
  try {
    renderSession();
    if (isSignedIn()) {
      await loadSocialLists();
      renderNotifications();
      renderFriends();
    } else {
      setServerPill("muted", "Nicht angemeldet");
      // The server is back but no longer knows the stored session.
      if (waited) tellSessionEnded();
    }
  } catch (err) {
    setServerPill("err", "Server nicht erreichbar");
    setStatus($("auth-status"), errorText(err), true);
  }
}

export async function bootPage() {
  setupHomeArt();
  renderPixelTexts();
  updatePlayDock();
  setNight(new Night($("atmosphere"), { flareLight: $("play-btn"), homePage: "home" }));
  updateNightTarget();
  applyMotionPref();
  setParade(new Parade($("parade"), art.loadingCast));
  if (!isNative) document.documentElement.classList.add("is-browser");
  requestAnimationFrame(() => requestAnimationFrame(() => $("app").classList.remove("is-booting")));
  const page = new URLSearchParams(window.location.search).get("page");
  if (page) showPage(page);
  loadPatchNotes().then(renderHomeNews);
  loadSettingsForm().catch(() => {});
  pollRunning();

  try {
    UiState.gameStatus = await callCommand("get_game_status");
    renderGameStatus();
  } catch (err) {
    const label = $("game-label");
    if (label) label.textContent = errorText(err);
  }

  // Subscribed before the restore, which starts the realtime connection:
  // its first status would be lost otherwise. The restore follows the
  // subscriptions at once, not their answers: each answer is a round trip
  // that waits for the page's first frames. A subscription that fails
  // leaves the others and the restore in place. The restore still waits for
  // the game status: asked beside it, the session was drawn during the home
  // page's entrance and held the entrance back.
  await listenEvents([
    ["coop://ws-status", onWsStatus],
    ["coop://notification", receiveNotification],
    ["coop://presence", onPresence],
    ["updater://progress", onUpdateProgress],
  ]);
  await restoreSession();

  setInterval(() => {
    if (isSignedIn() && UiState.page === "social") refreshSocial();
  }, SOCIAL_REFRESH_MS);
}
