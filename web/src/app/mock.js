// In-page stand-in for the native commands when the page runs in a plain
// browser: answers in the native shapes from a small data set so that every
// page can be opened and clicked through without a launcher or game server.
// Query flags of the page address steer it: login, missing, update, running.
import {
  DEV_SERVER_KEY, DEV_SERVER_URL, LIVE_SERVER_KEY, LIVE_SERVER_URL, MANIFEST_URL, WEBSITE_URL,
} from "./links.js";

const DELAY_MS = 120;
const LAUNCH_DELAY_MS = 600;
const RUN_FOR_MS = 9000;
const PROJECT_DIR = "C:/Users/dev/Projekte/vellumbrook";

const emptyCloudSave = () => ({ has_save: false, day: 0, time: 0, saved_at: 0 });

export function createMockData() {
  return {
    session: {
      logged_in: false,
      user_id: "",
      username: "",
      display_name: "",
      uid: "",
      role: "player",
      avatar_url: "",
      world_join_mode: "",
      server_url: DEV_SERVER_URL,
      cloud_save: emptyCloudSave(),
      active_lobby: null,
      banned: false,
      ban_reason: "",
    },
    friends: [
      {
        user_id: "a", uid: "100231", username: "mooswanderer", display_name: "Mooswanderer",
        online: true, state: 0, world_join_mode: "open", role: "player",
        coop_active: true, coop_match_id: "mock-match-1", coop_world_name: "Lichtung",
        coop_join_mode: "open", coop_players: 1, coop_max_players: 4, avatar_url: "ellie_leere",
      },
      {
        user_id: "b", uid: "100877", username: "glutbeere", display_name: "Glutbeere",
        online: false, state: 0, world_join_mode: "ask", role: "player",
      },
      {
        user_id: "c", uid: "101004", username: "nebelfuchs", display_name: "Nebelfuchs",
        online: true, state: 2, world_join_mode: "ask", role: "tester",
      },
    ],
    notifications: [
      {
        id: "mock-n1", code: 101, subject: "Einladung", kind: "coop_invite",
        match_id: "mock-match-1", room_code: "AB12CD", world_name: "Lichtung",
        host_user_id: "a", host_uid: "100231", host_name: "Mooswanderer", join_mode: "open",
      },
    ],
    settings: {
      server_url: DEV_SERVER_URL,
      server_key: DEV_SERVER_KEY,
      game_exe_path: "",
      godot_exe_path: "",
      manifest_url: "",
    },
    runningUntil: 0,
  };
}

export const mockData = createMockData();

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const nowSeconds = () => Math.floor(Date.now() / 1000);

function flags() {
  const query = new URLSearchParams(window.location.search);
  return {
    login: query.has("login"),
    missing: query.has("missing"),
    update: query.has("update"),
    running: query.has("running"),
  };
}

function testProfile() {
  return {
    logged_in: true,
    user_id: "me",
    username: "lampenhüter",
    display_name: "Lampenhüter",
    uid: "100002",
    role: "admin",
    avatar_url: "",
    world_join_mode: "ask",
    server_url: DEV_SERVER_URL,
    cloud_save: { has_save: true, day: 14, time: 0.62, saved_at: nowSeconds() - 5400 },
    active_lobby: null,
    banned: false,
    ban_reason: "",
  };
}

function gameStatus(f) {
  return {
    mode: f.missing ? "missing" : "dev",
    ready: !f.missing,
    resolved_exe: "C:/Godot/Godot_v4.7-stable_win64.exe",
    resolved_project_dir: PROJECT_DIR,
    local_version: "dev",
    remote_version: f.update ? "0.2.0" : "",
    update_available: f.update,
    remote_changelog: "",
    remote_download_url: f.update ? `${WEBSITE_URL}/updates/Vellumbrook-0.2.0.zip` : "",
    remote_sha256: "",
    remote_size_bytes: 0,
    status_label: f.missing ? "Spiel nicht gefunden" : "Dev-Modus bereit (Godot 4.7)",
  };
}

const text = (value) => (value == null ? "" : String(value));

const handlers = {
  async restore_session(_args, f) {
    return f.login ? mockBackend("login_email", {}) : mockData.session;
  },
  login_email(args) {
    if (args.create === true) throw new Error("Konten werden im Browser-Modus nicht angelegt.");
    mockData.session = testProfile();
    return mockData.session;
  },
  logout() {
    mockData.session = { logged_in: false, cloud_save: emptyCloudSave(), active_lobby: null };
    return mockData.session;
  },
  refresh_profile: () => mockData.session,
  set_avatar(args) {
    mockData.session = { ...mockData.session, avatar_url: args.avatar };
    return mockData.session;
  },
  set_world_join_mode(args) {
    mockData.session = { ...mockData.session, world_join_mode: args.mode };
    return mockData.session;
  },
  list_friends: () => mockData.friends,
  fetch_notifications: () => mockData.notifications,
  dismiss_notification(args) {
    mockData.notifications = mockData.notifications.filter((n) => n.id !== args.notificationId);
    return null;
  },
  coop_respond_join_request(args) {
    mockData.notifications = mockData.notifications.filter((n) => n.id !== args.notificationId);
    return null;
  },
  coop_invite_friend: () => "mock-match-self",
  coop_request_join(args) {
    return {
      ok: true,
      status: "approved",
      match_id: args.hostUserId === "a" ? "mock-match-1" : "mock-match-code",
      room_code: text(args.roomCode) || "AB12CD",
      world_name: "Lichtung",
    };
  },
  coop_resolve_code(args) {
    return {
      ok: true,
      match_id: "mock-match-1",
      room_code: (text(args.roomCode) || "AB12CD").toUpperCase(),
      world_name: "Lichtung",
      join_mode: "open",
      max_players: 4,
      player_count: 1,
      host_user_id: "a",
      host_uid: "100231",
      host_name: "Mooswanderer",
    };
  },
  add_friend: () => null,
  accept_friend: () => null,
  remove_friend: () => null,
  admin_set_ban: () => null,
  admin_list_security_events() {
    return [{
      id: "mock-ev-1", kind: "LOGIN_OK", severity: "info", detail: "Mock-Test",
      user_id: "me", uid: "100002", created_at: nowSeconds(),
    }];
  },
  get_game_status: (_args, f) => gameStatus(f),
  async install_game_update() {
    await sleep(LAUNCH_DELAY_MS);
    return mockBackend("get_game_status", {});
  },
  get_settings: () => ({ ...mockData.settings }),
  save_settings(args) {
    const sent = args.settings ?? {};
    mockData.settings = {
      server_url: sent.server_url,
      server_key: sent.server_key,
      game_exe_path: sent.game_exe_path,
      godot_exe_path: sent.godot_exe_path,
      manifest_url: sent.manifest_url,
    };
    return mockData.settings;
  },
  get_server_presets() {
    return {
      dev_url: DEV_SERVER_URL,
      dev_key: DEV_SERVER_KEY,
      live_url: LIVE_SERVER_URL,
      live_key: LIVE_SERVER_KEY,
      live_manifest_url: MANIFEST_URL,
    };
  },
  game_running: (_args, f) => f.running || Date.now() < (mockData.runningUntil || 0),
  async launch_game() {
    mockData.runningUntil = Date.now() + RUN_FOR_MS;
    return launchAnswer();
  },
  launch_host_coop: launchAnswer,
  launch_join_match: launchAnswer,
  launch_join_code: launchAnswer,
  get_changelog: () => "",
  read_doc_image: (args) => `/@fs/${PROJECT_DIR}/${text(args.rel)}`,
  open_external(args) {
    window.open(args.url, "_blank", "noopener");
    return null;
  },
};

async function launchAnswer() {
  await sleep(LAUNCH_DELAY_MS);
  return "Dev-Start via Godot";
}

export async function mockBackend(name, args = {}) {
  await sleep(DELAY_MS);
  const f = flags();
  const handler = Object.hasOwn(handlers, name) ? handlers[name] : null;
  if (!handler) throw new Error(`Unbekannter Befehl: ${name}`);
  return handler(args ?? {}, f);
}
