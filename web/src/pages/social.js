// The friends sheet beside the profile card: friends grouped into requests,
// friends and sent requests with their actions, adding a friend by player
// number, joining a world by room code, and the co-op notifications. Every
// text from the server goes into the page as text, never as markup.
import { $, element, setText } from "../app/dom.js";
import { callCommand, errorText } from "../app/backend.js";
import { UiState, isSignedIn } from "../app/state.js";
import { launchOnce } from "../app/launch_gate.js";
import { isBusy, markBusyIn, onPress, whileBusy } from "../app/press.js";
import { clearAwayLines, setServerPill, setStatus, showFailure, showToast } from "../app/ui.js";
import { placeChildren } from "../app/children.js";
import { isServerAway } from "../app/failure_text.js";
import { avatarById, isCatalogId, roleKey, roleLabels } from "./account_model.js";
import { avatarPicture, renderSession, showConnection } from "./account_view.js";
import { holdRowsUnderPointer } from "./pointer_hold.js";
import {
  ENTRANCE_ROWS, FRIEND_STATE, NoticeInbox, ROWS_AT_ONCE, coopLine, displayName, friendActions, friendListPlan, friendSubline,
  friendsCountText, joinStartsNow, noticeListPlan, noticeView, showsRoleBadge, visibleNotices,
} from "./social_model.js";

const SPIN_AFTER_MS = 500;

function friendStatus(text, isError = false, detail = "") {
  setStatus($("friend-status"), text, isError, detail);
}

// A failed command of this sheet (or of the join-mode control beside it) in
// the shared status line. That the server did not answer shows instead at
// the foot of the sheet, under the list, until it answers again (what the
// status line said of the request goes then): there its sentence and small
// print only shorten the list's box and move nothing, however often an
// outage comes and goes.
export function failed(err) {
  const text = errorText(err);
  if (isServerAway(text)) {
    friendStatus("");
    showFailure($("friends-away"), text);
    serverLost();
  } else {
    showFailure($("friend-status"), text);
  }
}

// A request found the game server not answering at all.
function serverLost() {
  UiState.serverAway = true;
  if (isSignedIn() && UiState.session.banned !== true) showConnection();
}

// The game server answered again: what said it was away goes.
export function serverAnswered() {
  UiState.serverAway = false;
  clearAwayLines();
}

// The realtime connection is down: the friends' presence as listed is no
// longer followed, and the list stops presenting it as current until the
// lists are read again with the connection standing (refreshSocial).
export function presenceLost() {
  if (!isSignedIn() || !UiState.presenceCurrent) return;
  UiState.presenceCurrent = false;
  renderFriends();
}

// An entering element loses its entrance once it has played, so moving it
// in a later redraw does not play it again.
function enter(el, className) {
  el.classList.add(className);
  el.addEventListener("animationend", function settled(event) {
    if (event.target !== el) return;
    el.classList.remove(className);
    el.style.removeProperty("--d");
    el.removeEventListener("animationend", settled);
  });
}

// Draws a list from its plan, keeping the element of every entry whose key
// and signature are unchanged; `build` makes the element of a new or changed
// entry; `tail` nodes follow the entries. Answers the keys drawn. Each
// element carries its key, by which the keyboard's focus follows an entry
// drawn anew (app/focus.js).
function drawList(parent, plan, drawn, build, tail = []) {
  const nodes = plan.map((entry) => {
    const kept = drawn.get(entry.key);
    if (kept && kept.signature === entry.signature) {
      drawn.delete(entry.key); // a repeated key gets an element of its own
      return kept.node;
    }
    const node = build(entry);
    node.dataset.item = entry.key;
    markBusyIn(node);
    return node;
  });
  placeChildren(parent, [...nodes, ...tail]);
  return new Map(plan.map((entry, i) => [entry.key, { signature: entry.signature, node: nodes[i] }]));
}

function actionButton([label, style, action], onClick) {
  const button = element("button", `btn btn-sm btn-${style}`, label);
  button.type = "button";
  button.dataset.action = action;
  if (label === "×") button.setAttribute("aria-label", "Verwerfen");
  onPress(button, onClick);
  return button;
}

// --- refresh --------------------------------------------------------------

export const SESSION_ENDED = "Deine Sitzung ist beendet. Bitte melde dich erneut an.";

// The signed-out frame after `view` (a logged-out session view): empty
// lists, the sign-in sheet. `ended`: the launcher ended the session on its
// own (a refused renewal, a ban, a server that forgot the session), which the
// player learns on any page.
export function showSignedOut(view, { ended = false } = {}) {
  UiState.session = view;
  UiState.friends = [];
  UiState.notifications = [];
  UiState.wsConnected = false;
  UiState.serverAway = false;
  UiState.signInWaits = false;
  UiState.presenceCurrent = true;
  setStatus($("friends-away"), "");
  setServerPill("muted", "Nicht angemeldet");
  renderSession();
  renderNotifications();
  renderFriends();
  // A sign-out by hand has the last word over a check that found it first.
  setStatus($("auth-status"), "");
  if (ended) {
    tellSessionEnded();
    showToast(SESSION_ENDED);
  }
}

// Why the player is signed out, on the sign-in sheet and on home under the
// play button, where it stays until the player signs in or starts something.
export function tellSessionEnded() {
  setStatus($("auth-status"), SESSION_ENDED);
  setStatus($("launch-feedback"), SESSION_ENDED);
}

// The launcher signs out on its own and stops the realtime connection when
// it does, so a lost connection asks whether the session still stands. An
// answer arriving after a sign-out by hand is dropped. A server that does not
// answer leaves the session as it is and says so in the pill. A loss while
// a check is under way is asked about again after it: the sign-out may have
// come after the question.
let checking = false;
let askAgain = false;

export async function checkSession() {
  if (!isSignedIn()) return;
  if (checking) {
    askAgain = true;
    return;
  }
  checking = true;
  try {
    const view = await callCommand("refresh_profile");
    if (!isSignedIn()) return;
    if (view?.logged_in !== true) {
      showSignedOut(view, { ended: true });
      return;
    }
    UiState.session = view;
    serverAnswered();
    renderSession();
  } catch (err) {
    if (isServerAway(errorText(err))) serverLost();
  } finally {
    checking = false;
    if (askAgain) {
      askAgain = false;
      checkSession();
    }
  }
}

// Fetches the friends and the notifications together and stores both once
// both have answered; a failing notifications list counts as empty, a
// failing friends list rejects and stores nothing.
export async function loadSocialLists() {
  const [friends, notifications] = await Promise.all([
    callCommand("list_friends"),
    callCommand("fetch_notifications").catch(() => []),
  ]);
  UiState.friends = friends;
  UiState.notifications = notifications;
}

export async function refreshSocial() {
  if (!isSignedIn()) return;
  try {
    const profile = await callCommand("refresh_profile");
    if (profile?.logged_in !== true) {
      // A sign-out by hand meanwhile has said all there is.
      if (isSignedIn()) showSignedOut(profile, { ended: true });
      return;
    }
    await loadSocialLists();
    if (!isSignedIn()) return;
    if (UiState.wsConnected) UiState.presenceCurrent = true;
    UiState.session = profile;
    serverAnswered();
    renderSession();
    renderNotifications();
    renderFriends();
  } catch (err) {
    failed(err);
  }
}

// Nakama keeps the notifications that came while the realtime connection
// was down but does not push them once it stands again: the lists are read
// again, and the newest notification the page had not shown is announced as
// a pushed one would be.
export async function catchUpNotices() {
  const shown = new Set(visibleNotices(UiState.notifications).map((notice) => notice?.id));
  await refreshSocial();
  const missed = visibleNotices(UiState.notifications).find((notice) => notice?.id && !shown.has(notice.id));
  if (isSignedIn() && missed?.subject) showToast(missed.subject);
}

let spinTimer = 0;

async function refreshFromButton() {
  const button = $("refresh-social-btn");
  clearTimeout(spinTimer);
  button.classList.add("is-spinning");
  await refreshSocial();
  spinTimer = setTimeout(() => button.classList.remove("is-spinning"), SPIN_AFTER_MS);
}

// --- friends --------------------------------------------------------------

function updateFriendsDot() {
  const requests = (Array.isArray(UiState.friends) ? UiState.friends : [])
    .filter((f) => f?.state === FRIEND_STATE.received).length;
  $("friends-dot").hidden = requests + visibleNotices(UiState.notifications).length === 0;
}

async function friendAction(command, userId, toast) {
  try {
    await callCommand(command, { userId });
    showToast(toast);
    await refreshSocial();
  } catch (err) {
    failed(err);
  }
}

// After a join request: start the game at once when the host let the player
// in, else tell the player to wait for the host's answer. `roomCode` and
// `worldName` stand in where the answer names none. Answers whether it asked
// for the game (the launch gate's question).
async function launchOrWait(answer, { roomCode, worldName, connecting, waiting }) {
  if (!joinStartsNow(answer)) {
    friendStatus(waiting);
    showToast("Beitrittsanfrage gesendet.");
    return false;
  }
  friendStatus("");
  try {
    await callCommand("launch_join_match", {
      matchId: answer.match_id,
      roomCode: answer.room_code || roomCode,
      worldName: answer.world_name || worldName,
    });
    showToast(connecting);
  } catch (err) {
    failed(err);
  }
  return true;
}

// Joining may start the game: it holds the window's launch gate from the
// press on.
function askToJoin(friend) {
  return launchOnce(async () => {
    friendStatus("Prüfe Beitritt…");
    try {
      const answer = await callCommand("coop_request_join", {
        hostUserId: friend.user_id ?? "", hostUid: friend.uid || "", roomCode: "",
      });
      return await launchOrWait(answer, {
        roomCode: null,
        worldName: friend.coop_world_name || null,
        connecting: `Verbinde mit ${displayName(friend)}…`,
        waiting: "Beitrittsanfrage gesendet — warte auf Antwort.",
      });
    } catch (err) {
      failed(err);
      return false;
    }
  });
}

async function inviteFriend(friend) {
  try {
    await callCommand("coop_invite_friend", { targetUserId: friend.user_id ?? "" });
    showToast(`Einladung an ${displayName(friend)} gesendet.`);
  } catch (err) {
    failed(err);
  }
}

function friendAvatar(friend, name) {
  const avatar = element("span", "avatar avatar-sm");
  if (isCatalogId(friend.avatar_url)) {
    const img = element("img");
    img.src = avatarPicture(avatarById(friend.avatar_url));
    img.alt = "";
    avatar.append(img);
  } else {
    avatar.textContent = ([...name][0] ?? "?").toUpperCase();
  }
  return avatar;
}

// `presence`: whether the row may show the friend's presence; a row that may
// not is dimmed and keeps the room of the lines it leaves empty.
function friendRow(friend, kind, presence) {
  const name = displayName(friend);
  const row = element("div", `friend friend-${kind} friend-row`);
  row.classList.toggle("is-online", presence && friend.online === true);
  row.classList.toggle("presence-unknown", !presence);

  const top = element("div", "friend-top");
  top.append(element("span", "friend-name", name));
  if (showsRoleBadge(friend)) {
    const role = roleKey(friend.role);
    top.append(element("span", `role-badge stepped role-${role}`, roleLabels[role]));
  }
  const sub = element("div", "friend-sub", friendSubline(friend, kind, presence));
  sub.title = `Spieler-ID ${friend.uid || "?"}`;
  const meta = element("div", "friend-meta");
  meta.append(top, sub);
  const coop = coopLine(friend);
  if (kind === "friend" && coop) meta.append(element("div", "friend-coop", presence ? coop : ""));

  const handlers = {
    accept: () => friendAction("accept_friend", friend.user_id ?? "", "Freundschaft angenommen."),
    refuse: () => friendAction("remove_friend", friend.user_id ?? "", "Anfrage abgelehnt."),
    withdraw: () => friendAction("remove_friend", friend.user_id ?? "", "Anfrage zurückgezogen."),
    remove: () => friendAction("remove_friend", friend.user_id ?? "", "Freund entfernt."),
    join: () => askToJoin(friend),
    invite: () => inviteFriend(friend),
  };
  const actions = element("div", "friend-actions");
  for (const action of friendActions(friend, kind, UiState.session)) {
    actions.append(actionButton(action, handlers[action[2]]));
  }

  row.append(friendAvatar(friend, name), meta, actions);
  return row;
}

let drawnRows = new Map();
let rowsDrawn = ROWS_AT_ONCE;
let moreRows = null;

// How many rows the sheet shows at once (rows are 58 px apart, social.css),
// kept up to date by the sheet's resizes so that drawing never has to ask
// for a layout; a hidden sheet keeps the last count.
const ROW_PITCH_PX = 58;
let rowsInView = ENTRANCE_ROWS;

function watchRowsInView() {
  new ResizeObserver(([entry]) => {
    const height = entry.contentRect.height;
    if (height > 0) rowsInView = Math.ceil(height / ROW_PITCH_PX) + 1;
  }).observe($("friends-list").parentElement);
}

// An empty mark after the last row drawn of a longer list; when it scrolls
// near, the next rows are drawn.
function moreRowsMark() {
  if (moreRows) return moreRows;
  moreRows = element("div", "friends-more");
  const scroller = $("friends-list").parentElement;
  const watch = new IntersectionObserver((seen) => {
    if (!seen.some((entry) => entry.isIntersecting)) return;
    rowsDrawn += ROWS_AT_ONCE;
    renderFriends();
    // Watched afresh: the mark moved, and a mark still in reach (the list
    // scrolled to its end before a frame passed) reports no change by itself.
    watch.unobserve(moreRows);
    watch.observe(moreRows);
  }, { root: scroller, rootMargin: "0px 0px 600px 0px" });
  watch.observe(moreRows);
  return moreRows;
}

export function renderFriends() {
  const presence = UiState.presenceCurrent;
  setText($("friends-count"), friendsCountText(UiState.friends, presence));
  updateFriendsDot();
  const plan = friendListPlan(UiState.friends, UiState.session, new Set(drawnRows.keys()), rowsInView, presence);
  const tail = plan.length > rowsDrawn ? [moreRowsMark()] : [];
  drawnRows = drawList($("friends-list"), plan.slice(0, rowsDrawn), drawnRows, (entry) => {
    if (entry.group) {
      const heading = element("div", "friend-group", entry.group.label);
      heading.dataset.count = String(entry.group.members.length);
      return heading;
    }
    const row = friendRow(entry.friend, entry.kind, entry.presence);
    if (entry.delayMs !== null) {
      enter(row, "is-entering");
      row.style.setProperty("--d", `${entry.delayMs}ms`);
    }
    return row;
  }, tail);
  $("friends-empty").hidden = plan.length > 0;
}

// --- add a friend, join by room code ---------------------------------------

async function addFriend(event) {
  event.preventDefault();
  const button = $("add-friend-btn");
  if (isBusy(button)) return;
  const input = $("friend-query");
  const query = input.value.trim();
  if (!query) {
    friendStatus("Bitte eine UID eingeben.", true);
    return;
  }
  await whileBusy(button, async () => {
    friendStatus("Suche Spieler…");
    try {
      await callCommand("add_friend", { query });
      input.value = "";
      friendStatus("");
      showToast("Freundesanfrage gesendet.");
      await refreshSocial();
    } catch (err) {
      failed(err);
    }
  });
}

async function joinByRoomCode(event) {
  event.preventDefault();
  const button = $("join-code-btn");
  const input = $("join-code-input");
  const code = input.value.trim().toUpperCase();
  if (!code) return;
  await whileBusy(button, () => launchOnce(async () => {
    friendStatus("Prüfe Raumcode…");
    try {
      const world = await callCommand("coop_resolve_code", { roomCode: code });
      const answer = await callCommand("coop_request_join", {
        hostUserId: world?.host_user_id || "",
        hostUid: world?.host_uid || "",
        roomCode: world?.room_code || code,
      });
      input.value = "";
      return await launchOrWait(answer, {
        roomCode: code,
        worldName: world?.world_name || null,
        connecting: `Verbinde mit „${world?.world_name || "Koop"}“…`,
        waiting: `Beitrittsanfrage an ${world?.host_name || "Host"} gesendet.`,
      });
    } catch (err) {
      failed(err);
      return false;
    }
  }));
}

// --- notifications ----------------------------------------------------------

function forget(id) {
  UiState.notifications = UiState.notifications.filter((n) => n.id !== id);
  renderNotifications();
}

async function dismissNotice(id) {
  forget(id);
  if (id) await callCommand("dismiss_notification", { notificationId: id }).catch(() => {});
}

function joinFromNotice(notice) {
  return launchOnce(async () => {
    if (notice.id) await callCommand("dismiss_notification", { notificationId: notice.id }).catch(() => {});
    forget(notice.id);
    try {
      await callCommand("launch_join_match", {
        matchId: notice.match_id ?? "",
        roomCode: notice.room_code || null,
        worldName: notice.world_name || null,
      });
      showToast(`Verbinde mit „${notice.world_name || "Koop"}“…`);
    } catch (err) {
      failed(err);
    }
    return true;
  });
}

async function answerJoinRequest(notice, accept) {
  try {
    await callCommand("coop_respond_join_request", {
      requesterUserId: notice.requester_user_id ?? "", accept, notificationId: notice.id || "",
    });
    forget(notice.id);
    showToast(accept ? `${notice.requester_name || "Spieler"} eingelassen.` : "Anfrage abgelehnt.");
  } catch (err) {
    failed(err);
  }
}

let drawnNotices = new Map();

function noticeItem({ notice, enters }) {
  const view = noticeView(notice);
  const item = element("div", "notif notif-item");
  if (enters) enter(item, "is-entering");
  const text = element("div", "notif-text");
  text.append(element("strong", "notif-title", view.title), element("span", "notif-line", view.text));
  const handlers = {
    join: () => joinFromNotice(notice),
    dismiss: () => dismissNotice(notice.id),
    accept: () => answerJoinRequest(notice, true),
    refuse: () => answerJoinRequest(notice, false),
  };
  const actions = element("div", "notif-actions");
  for (const action of view.actions) actions.append(actionButton(action, handlers[action[2]]));
  item.append(text, actions);
  return item;
}

export function renderNotifications() {
  const box = $("coop-notifs");
  const plan = noticeListPlan(UiState.notifications, new Set(drawnNotices.keys()));
  drawnNotices = drawList(box, plan, drawnNotices, noticeItem);
  box.hidden = plan.length === 0;
  updateFriendsDot();
}

// Pushed notifications may come faster than the page can draw: each one goes
// into the state at once, while the list and the toast are drawn at most
// once a frame, the toast with the newest subject.
const inbox = new NoticeInbox();
let frameRequested = false;
let pendingToast = "";

function drawPushed() {
  frameRequested = false;
  renderNotifications();
  if (pendingToast) showToast(pendingToast);
  pendingToast = "";
}

export function receiveNotification(notice) {
  if (!Array.isArray(UiState.notifications)) UiState.notifications = [];
  if (!inbox.add(UiState.notifications, notice)) return;
  if (notice.subject) pendingToast = notice.subject;
  if (!frameRequested) {
    frameRequested = true;
    requestAnimationFrame(drawPushed);
  }
}

export function wireSocial() {
  onPress($("refresh-social-btn"), refreshFromButton);
  $("add-friend-form").addEventListener("submit", addFriend);
  $("join-code-form").addEventListener("submit", joinByRoomCode);
  watchRowsInView();
  const list = $("friends-list");
  holdRowsUnderPointer(list.closest(".friends-sheet"), list.parentElement, list);
}
