// What the account panel shows of a session, apart from the document: the
// avatar catalogue, roles, join modes and the texts built from a session.
// Nothing here touches the page, so it runs under node's test runner too.

// The first entry is the default everywhere. `picture` names the image in the
// page's art; the two ids are the only avatars the launcher accepts.
export const avatarCatalog = Object.freeze([
  { id: "ellie_lichtung", picture: "avatarLichtung", name: "Lichtung", subtitle: "Abendgold über der Wiese" },
  { id: "ellie_leere", picture: "avatarLeere", name: "Leere", subtitle: "Mondlicht und Schatten" },
]);

export const AVATAR_KEY = "launcher.avatar";
export const AVATAR_OWNER_KEY = "launcher.avatar.owner";

export const roleLabels = Object.freeze({ admin: "Admin", moderator: "Mod", tester: "Tester", player: "Spieler" });

export const joinModeLabels = Object.freeze({ private: "Privat", ask: "Auf Anfrage", open: "Offen" });
export const joinModeHints = Object.freeze({
  private: "Niemand kann deiner Welt beitreten.",
  ask: "Freunde fragen an, du entscheidest.",
  open: "Freunde treten direkt bei.",
});

const JOIN_MODE_ALIASES = { friends: "ask", ask: "ask", closed: "private", private: "private", open: "open" };

export function roleKey(role) {
  const key = String(role ?? "player").toLowerCase();
  return Object.hasOwn(roleLabels, key) ? key : "player";
}

// Not trimmed: " open" is not a mode the server knows, so it reads as "ask".
export function normalizeJoinMode(mode) {
  const key = String(mode || "ask").toLowerCase();
  return Object.hasOwn(JOIN_MODE_ALIASES, key) ? JOIN_MODE_ALIASES[key] : "ask";
}

export const isCatalogId = (id) => avatarCatalog.some((entry) => entry.id === id);

// The session's avatar when the catalogue knows it, else the one this player
// last chose on this machine, else the default. `stored` is what local
// storage holds: { id, owner }, the owner being the user id of the player
// who chose it.
export function currentAvatarId(session, stored) {
  if (isCatalogId(session?.avatar_url)) return session.avatar_url;
  const { id, owner } = stored ?? {};
  if (typeof id === "string" && id !== "" && owner && owner === session?.user_id) return id;
  return avatarCatalog[0].id;
}

export function avatarById(id) {
  return avatarCatalog.find((entry) => entry.id === id) ?? avatarCatalog[0];
}

export const displayName = (who, fallback = "Spieler") => who?.display_name || who?.username || fallback;

const two = (n) => String(n).padStart(2, "0");

// "DD.MM., HH:MM" in local time, or "" for no time.
export function formatSavedAt(seconds) {
  const value = Number(seconds);
  if (!Number.isFinite(value) || value <= 0) return "";
  const at = new Date(value * 1000);
  return `${two(at.getDate())}.${two(at.getMonth() + 1)}., ${two(at.getHours())}:${two(at.getMinutes())}`;
}

// The in-game time of day, a fraction of a day, as "HH:MM".
export function formatDayTime(time) {
  if (typeof time !== "number" || !Number.isFinite(time) || time === 0) return "";
  const minutes = ((Math.round(time * 24 * 60) % 1440) + 1440) % 1440;
  return `${two(Math.floor(minutes / 60))}:${two(minutes % 60)}`;
}

// The cloud world as the home dock and the profile card show it. `saveTitle`
// is null when the tooltip is to stay as it is.
export function cloudSaveTexts(cloudSave) {
  const save = cloudSave ?? {};
  if (save.has_save !== true) {
    return {
      saveText: "Cloud-Welt entsteht beim ersten Speichern",
      saveTitle: null,
      profileSave: "Neu",
      profileSaveWhen: "noch nicht gespeichert",
    };
  }
  const when = formatSavedAt(save.saved_at);
  const clock = formatDayTime(save.time);
  return {
    saveText: `Cloud-Welt, Tag ${save.day}${clock ? `, ${clock} Uhr` : ""}`,
    saveTitle: when ? `Gespeichert am ${when}` : "",
    profileSave: `Tag ${save.day}`,
    profileSaveWhen: when ? `gespeichert ${when}` : "synchron",
  };
}

// The player's active co-op world, or null when there is none.
export function lobbyTexts(lobby) {
  if (!lobby || !lobby.match_id) return null;
  const mode = joinModeLabels[normalizeJoinMode(lobby.join_mode)].toLowerCase();
  return {
    title: `Welt „${lobby.world_name || "Koop"}“ aktiv`,
    meta: `${lobby.player_count || 1} von ${lobby.max_players || 4} Spielern, ${mode}`,
    code: lobby.room_code || "------",
  };
}

// The sign-in form's checks: which fields are wrong. `emailTypeOk` is the
// web view's own verdict on the address field.
export function signInProblems(email, password, emailTypeOk = true) {
  return {
    email: !(email.includes("@") && emailTypeOk),
    password: [...password].length < 8,
  };
}
