// What the friends sheet shows of the friends list and the co-op
// notifications, apart from the document.
import { displayName, normalizeJoinMode, roleKey } from "./account_model.js";

export const FRIEND_STATE = Object.freeze({ friend: 0, sent: 1, received: 2 });

// The three groups in the order they are listed; friends of any other state
// are neither shown nor counted. Online friends come first, each part in the
// order the server gave.
export function friendGroups(list) {
  const friends = Array.isArray(list) ? list : [];
  const ofState = (state) => friends.filter((f) => f?.state === state);
  const mutual = ofState(FRIEND_STATE.friend);
  return [
    { label: "Anfragen", kind: "incoming", members: ofState(FRIEND_STATE.received) },
    { label: "Freunde", kind: "friend", members: [...mutual.filter((f) => f.online), ...mutual.filter((f) => !f.online)] },
    { label: "Gesendet", kind: "outgoing", members: ofState(FRIEND_STATE.sent) },
  ];
}

// `presence`: whether the friends' presence as listed is current. While the
// realtime connection is down nobody's presence is followed, so the sheet
// claims none: no count, no "online" or "offline", no world a friend plays in.
export function friendsCountText(list, presence = true) {
  const mutual = friendGroups(list)[1].members;
  if (mutual.length === 0 || !presence) return "";
  return `${mutual.filter((f) => f.online).length} von ${mutual.length} online`;
}

export function friendSubline(friend, kind, presence = true) {
  if (kind === "incoming") return "möchte dein Freund sein";
  if (kind === "outgoing") return "Anfrage gesendet";
  if (!presence) return "";
  return friend.online ? "online" : "offline";
}

export function coopLine(friend) {
  if (!friend.coop_active) return "";
  return `Spielt in „${friend.coop_world_name || "Koop"}“ (${friend.coop_players || 1}/${friend.coop_max_players || 4})`;
}

// The buttons of a row, in order: [label, style, action]. Actions are named
// here and bound to their handlers by the sheet.
export function friendActions(friend, kind, session) {
  if (kind === "incoming") {
    return [
      ["Annehmen", "primary", "accept"],
      ["Ablehnen", "ghost", "refuse"],
    ];
  }
  if (kind === "outgoing") return [["Zurückziehen", "ghost", "withdraw"]];
  const actions = [];
  if (friend.coop_active) {
    const mode = normalizeJoinMode(friend.coop_join_mode);
    if (mode === "open") actions.push(["Beitreten", "primary", "join"]);
    else if (mode === "ask") actions.push(["Anfragen", "secondary", "join"]);
  }
  if (friend.online && session?.active_lobby?.match_id) actions.push(["Einladen", "secondary", "invite"]);
  actions.push(["Entfernen", "danger", "remove"]);
  return actions;
}

// Rows rise into place (after 45 ms more than the row before within their
// group) only within the first entries of the list, as many as the sheet
// shows at once and never more than ENTRANCE_ROWS; further down they simply
// appear, so the entrance never turns into a queue that grows with the list
// (and rows out of sight cost no animation).
export const ROW_DELAY_MS = 45;
export const ENTRANCE_ROWS = 24;

// A long list is drawn this many entries at a time: the next ones are added
// as the player scrolls towards the end of those drawn. Every row costs the
// web view layout whether or not it is on screen, so thousands drawn at once
// would hold the page for seconds; forty are about five of the sheet's
// heights, and a list's first frame stays well within a tenth of a second.
export const ROWS_AT_ONCE = 40;

// The friends list as drawn, in order: for each group with members its
// heading, then its rows. Every entry has a key naming what it is (a friend
// keeps the key while it stays in its group) and a signature of all it shows
// and does, so a redraw can keep every entry whose signature is unchanged.
// A row's `delayMs` is its entrance delay, or null when it appears in place:
// rows whose key was shown before never rise in again, nor rows beyond the
// first `entranceRows` entries. A signature is made when it is read, so a
// long list costs it only for the entries drawn. A friend's row carries
// `presence` (friendsCountText), and changes with it.
export function friendListPlan(list, session, shownKeys = new Set(), entranceRows = ENTRANCE_ROWS, presence = true) {
  const canInvite = Boolean(session?.active_lobby?.match_id);
  const entries = [];
  for (const group of friendGroups(list)) {
    if (group.members.length === 0) continue;
    entries.push({ key: `group:${group.kind}`, signature: `${group.label}|${group.members.length}`, group });
    group.members.forEach((friend, i) => {
      const key = `${group.kind}:${friend.user_id}`;
      const enters = !shownKeys.has(key) && entries.length < Math.min(entranceRows, ENTRANCE_ROWS);
      const shows = group.kind !== "friend" || presence;
      entries.push({
        key, kind: group.kind, friend, presence: shows, delayMs: enters ? i * ROW_DELAY_MS : null,
        get signature() { return `${canInvite}|${shows}|${JSON.stringify(friend)}`; },
      });
    });
  }
  return entries;
}

export const showsRoleBadge = (friend) => roleKey(friend.role) !== "player";

export function isNoticeVisible(notice, nowMs = Date.now()) {
  const expires = Number(notice?.expires_at) || 0;
  return expires === 0 || expires * 1000 > nowMs;
}

export const visibleNotices = (list, nowMs = Date.now()) =>
  (Array.isArray(list) ? list : []).filter((n) => isNoticeVisible(n, nowMs));

// The box of notifications scrolls; this many items are reached there, and
// further ones would only cost memory and layout. Only the first few, as
// many as the box shows at once, unroll when they arrive: further down they
// simply appear, so a burst costs no queue of entrances out of sight.
export const NOTICE_ITEMS = 200;
export const NOTICE_ENTRANCES = 6;

// The notifications as drawn: the first visible ones, each with its key, a
// signature of its content and whether it unrolls (it was not shown before).
export function noticeListPlan(list, shownIds = new Set(), nowMs = Date.now()) {
  return visibleNotices(list, nowMs).slice(0, NOTICE_ITEMS).map((notice, i) => ({
    key: notice.id, signature: JSON.stringify(notice), notice, enters: !shownIds.has(notice.id) && i < NOTICE_ENTRANCES,
  }));
}

// Pushed notifications go first into the list, each id once, looked up in an
// index kept beside the list (rebuilt whenever the list is replaced), so a
// burst costs the same for every message. The list keeps the newest
// KEPT_NOTICES; the oldest leave, so a flood holds memory within bounds.
export const KEPT_NOTICES = 1000;

export class NoticeInbox {
  #list = null;
  #counts = new Map();

  // Adds `notice` first in `list` (changing that array) unless it has no id
  // or one with its id is already there; answers whether it was added.
  add(list, notice) {
    if (!notice?.id) return false;
    if (list !== this.#list) this.#index(list);
    if (this.#counts.has(notice.id)) return false;
    list.unshift(notice);
    this.#count(notice.id, 1);
    for (const old of list.splice(KEPT_NOTICES)) this.#count(old?.id, -1);
    return true;
  }

  #index(list) {
    this.#list = list;
    this.#counts = new Map();
    for (const notice of list) this.#count(notice?.id, 1);
  }

  #count(id, step) {
    const n = (this.#counts.get(id) ?? 0) + step;
    if (n > 0) this.#counts.set(id, n);
    else this.#counts.delete(id);
  }
}

// The names in a notification's line are cut after NAME_CHARS characters
// (with "…"): the line shows far fewer, yet the web view lays out all of its
// text, and a name of a few hundred thousand characters would hold the page
// for a good part of a second at every redraw.
export const NAME_CHARS = 80;

export function shortName(value) {
  const text = String(value);
  if (text.length <= NAME_CHARS) return text;
  // A pair of UTF-16 halves stays whole: a first half at the cut goes too.
  const half = text.charCodeAt(NAME_CHARS - 2);
  const end = half >= 0xd800 && half <= 0xdbff ? NAME_CHARS - 2 : NAME_CHARS - 1;
  return `${text.slice(0, end)}…`;
}

// Title, text and buttons ([label, style, action]) of one notification.
export function noticeView(notice) {
  const world = shortName(notice.world_name || "Koop");
  switch (notice.code) {
    case 101:
    case 103:
      return {
        title: notice.code === 101 ? "Koop-Einladung" : "Beitritt genehmigt",
        text: `${shortName(notice.host_name || "Ein Freund")} lädt dich nach „${world}“ ein`,
        actions: [["Beitreten", "primary", "join"], ["×", "ghost", "dismiss"]],
      };
    case 102:
      return {
        title: "Beitrittsanfrage",
        text: `${shortName(notice.requester_name || "Spieler")} (UID ${shortName(notice.requester_uid || "?")}) → „${world}“`,
        actions: [["Annehmen", "primary", "accept"], ["Ablehnen", "ghost", "refuse"]],
      };
    default:
      return {
        title: "Anfrage abgelehnt",
        text: `${shortName(notice.host_name || "Host")} hat die Anfrage für „${world}“ abgelehnt.`,
        actions: [["×", "ghost", "dismiss"]],
      };
  }
}

// A join may start at once only when the host approved it for a known match.
export const joinStartsNow = (answer) => answer?.status === "approved" && Boolean(answer.match_id);

export { displayName };
