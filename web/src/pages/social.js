// The friends sheet beside the profile card: friends grouped into requests,
// friends and sent requests with their actions, adding a friend by player
// number, joining a world by room code, and the co-op notifications. Every
// text from the server goes into the page as text, never as markup.
import { $, element } from "../app/dom.js";
import { callCommand, errorText } from "../app/backend.js";
import { UiState, isSignedIn } from "../app/state.js";
import { setServerPill, setStatus, showToast } from "../app/ui.js";
import { avatarById, isCatalogId, roleKey, roleLabels } from "./account_model.js";
import { avatarPicture, renderSession } from "./account_view.js";
import {
  FRIEND_STATE, coopLine, displayName, friendActions, friendGroups, friendSubline, friendsCountText,
  joinStartsNow, noticeView, showsRoleBadge, visibleNotices,
} from "./social_model.js";

const ROW_DELAY_MS = 45;
const SPIN_AFTER_MS = 500;

const friendStatus = (text, isError = false) => setStatus($("friend-status"), text, isError);
const failed = (err) => friendStatus(errorText(err), true);

function actionButton([label, style], onClick) {
  const button = element("button", `btn btn-sm btn-${style}`, label);
  button.type = "button";
  if (label === "×") button.setAttribute("aria-label", "Verwerfen");
  button.addEventListener("click", onClick);
  return button;
}

// --- refresh --------------------------------------------------------------

function showSignedOut(session) {
  UiState.session = session;
  UiState.friends = [];
  UiState.notifications = [];
  UiState.wsConnected = false;
  setServerPill("muted", "Nicht angemeldet");
  friendStatus("");
  renderSession();
  renderNotifications();
  renderFriends();
}

export async function refreshSocial() {
  if (!isSignedIn()) return;
  try {
    const profile = await callCommand("refresh_profile");
    if (profile?.logged_in !== true) {
      showSignedOut(profile);
      return;
    }
    const [friends, notifications] = await Promise.all([
      callCommand("list_friends"),
      callCommand("fetch_notifications").catch(() => []),
    ]);
    UiState.session = profile;
    UiState.friends = friends;
    UiState.notifications = notifications;
    renderSession();
    renderNotifications();
    renderFriends();
  } catch (err) {
    failed(err);
  }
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

async function askToJoin(friend) {
  friendStatus("Prüfe Beitritt…");
  try {
    const answer = await callCommand("coop_request_join", {
      hostUserId: friend.user_id ?? "", hostUid: friend.uid || "", roomCode: "",
    });
    if (joinStartsNow(answer)) {
      friendStatus("");
      await callCommand("launch_join_match", {
        matchId: answer.match_id,
        roomCode: answer.room_code || null,
        worldName: answer.world_name || friend.coop_world_name || null,
      });
      showToast(`Verbinde mit ${displayName(friend)}…`);
    } else {
      friendStatus("Beitrittsanfrage gesendet — warte auf Antwort.");
      showToast("Beitrittsanfrage gesendet.");
    }
  } catch (err) {
    failed(err);
  }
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

function friendRow(friend, kind) {
  const name = displayName(friend);
  const row = element("div", `friend friend-${kind} friend-row`);
  row.classList.toggle("is-online", friend.online === true);

  const top = element("div", "friend-top");
  top.append(element("span", "friend-name", name));
  if (showsRoleBadge(friend)) {
    const role = roleKey(friend.role);
    top.append(element("span", `role-badge stepped role-${role}`, roleLabels[role]));
  }
  const sub = element("div", "friend-sub", friendSubline(friend, kind));
  sub.title = `Spieler-ID ${friend.uid || "?"}`;
  const meta = element("div", "friend-meta");
  meta.append(top, sub);
  const coop = coopLine(friend);
  if (kind === "friend" && coop) meta.append(element("div", "friend-coop", coop));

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

// Rows rise into place when they first appear, not on every redraw.
let shownRows = new Set();

export function renderFriends() {
  const groups = friendGroups(UiState.friends);
  $("friends-count").textContent = friendsCountText(UiState.friends);
  updateFriendsDot();

  const list = $("friends-list");
  const items = [];
  const nowShown = new Set();
  for (const group of groups) {
    if (group.members.length === 0) continue;
    const heading = element("div", "friend-group", group.label);
    heading.dataset.count = String(group.members.length);
    items.push(heading);
    group.members.forEach((friend, i) => {
      const row = friendRow(friend, group.kind);
      const key = `${group.kind}:${friend.user_id}`;
      nowShown.add(key);
      if (!shownRows.has(key)) {
        row.classList.add("is-entering");
        row.style.setProperty("--d", `${i * ROW_DELAY_MS}ms`);
      }
      items.push(row);
    });
  }
  shownRows = nowShown;
  list.replaceChildren(...items);
  $("friends-empty").hidden = items.length > 0;
}

// --- add a friend, join by room code ---------------------------------------

async function addFriend(event) {
  event.preventDefault();
  const input = $("friend-query");
  const query = input.value.trim();
  if (!query) {
    friendStatus("Bitte eine UID eingeben.", true);
    return;
  }
  const button = $("add-friend-btn");
  button.disabled = true;
  friendStatus("Suche Spieler…");
  try {
    await callCommand("add_friend", { query });
    input.value = "";
    friendStatus("");
    showToast("Freundesanfrage gesendet.");
    await refreshSocial();
  } catch (err) {
    failed(err);
  } finally {
    button.disabled = false;
  }
}

async function joinByRoomCode(event) {
  event.preventDefault();
  const input = $("join-code-input");
  const code = input.value.trim().toUpperCase();
  if (!code) return;
  const button = $("join-code-btn");
  button.disabled = true;
  friendStatus("Prüfe Raumcode…");
  try {
    const world = await callCommand("coop_resolve_code", { roomCode: code });
    const answer = await callCommand("coop_request_join", {
      hostUserId: world?.host_user_id || "",
      hostUid: world?.host_uid || "",
      roomCode: world?.room_code || code,
    });
    input.value = "";
    if (joinStartsNow(answer)) {
      friendStatus("");
      await callCommand("launch_join_match", {
        matchId: answer.match_id,
        roomCode: answer.room_code || code,
        worldName: answer.world_name || world?.world_name || null,
      });
      showToast(`Verbinde mit „${world?.world_name || "Koop"}“…`);
    } else {
      friendStatus(`Beitrittsanfrage an ${world?.host_name || "Host"} gesendet.`);
      showToast("Beitrittsanfrage gesendet.");
    }
  } catch (err) {
    failed(err);
  } finally {
    button.disabled = false;
  }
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

async function joinFromNotice(notice) {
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

// Items unroll when they first appear, not on every redraw.
let shownNotices = new Set();

export function renderNotifications() {
  const box = $("coop-notifs");
  const notices = visibleNotices(UiState.notifications);
  const nowShown = new Set();
  box.replaceChildren(...notices.map((notice) => {
    const view = noticeView(notice);
    const item = element("div", "notif notif-item");
    if (!shownNotices.has(notice.id)) item.classList.add("is-entering");
    nowShown.add(notice.id);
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
  }));
  shownNotices = nowShown;
  box.hidden = notices.length === 0;
  updateFriendsDot();
}

export function wireSocial() {
  $("refresh-social-btn").addEventListener("click", refreshFromButton);
  $("add-friend-form").addEventListener("submit", addFriend);
  $("join-code-form").addEventListener("submit", joinByRoomCode);
}
