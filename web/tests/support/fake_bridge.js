// A stand-in for the launcher's bridge object, installed before the page's
// script runs, so the page starts in native mode inside Chromium. Commands
// answer from a table the test gives (and may change at run time through
// window.__answers); every call is recorded in window.__calls; the test
// sends events with window.__emit(name, payload).
//
// A table entry is the answer itself, or {err: text} for a failure, which
// rejects with the plain text as the launcher does; an entry set at run time
// may also be a function of the call's arguments that answers either.
// window.__pending counts the calls not yet answered; each answers after
// window.__delay ms (10 unless the test sets it).
export function fakeBridge(answers) {
  return `(${install})(${JSON.stringify(answers)});`;
}

function install(answers) {
  const listeners = new Map();
  let nextId = 1;
  window.__answers = answers;
  window.__calls = [];
  window.__pending = 0;
  window.__emit = (event, payload) => {
    for (const [id, entry] of listeners) {
      if (entry.name === event) entry.handler({ event, id, payload });
    }
  };
  window.__VB_BRIDGE__ = {
    invoke(cmd, args) {
      if (cmd.startsWith("plugin:")) return Promise.resolve(null);
      window.__calls.push({ cmd, args: JSON.parse(JSON.stringify(args ?? {})) });
      if (!Object.hasOwn(window.__answers, cmd)) return Promise.reject(`Command ${cmd} not found`);
      let answer = window.__answers[cmd];
      if (typeof answer === "function") answer = answer(args ?? {});
      if (answer && typeof answer === "object" && Object.hasOwn(answer, "err")) return Promise.reject(answer.err);
      window.__pending += 1;
      return new Promise((resolve) => setTimeout(() => {
        window.__pending -= 1;
        resolve(JSON.parse(JSON.stringify(answer ?? null)));
      }, window.__delay ?? 10));
    },
    addListener(name, handler) {
      const id = nextId++;
      listeners.set(id, { name, handler });
      return id;
    },
    removeListener(id) {
      listeners.delete(id);
    },
  };
}

// The commands every start-up makes, answered as for a signed-out launcher.
export const bootAnswers = {
  get_game_status: { mode: "release", ready: true, status_label: "Bereit", local_version: "0.1.0" },
  game_running: false,
  get_settings: { server_url: "", server_key: "", game_exe_path: "", godot_exe_path: "", manifest_url: "" },
  get_changelog: "",
  restore_session: { logged_in: false, role: "player", cloud_save: { has_save: false }, active_lobby: null },
};

// A signed-in session view; `changes` replace its members.
export function sessionView(changes = {}) {
  return {
    logged_in: true,
    user_id: "u-me",
    username: "wanderer",
    display_name: "Wanderer",
    uid: "100500",
    role: "player",
    avatar_url: "",
    world_join_mode: "ask",
    server_url: "http://127.0.0.1:7350",
    cloud_save: { has_save: false, day: 0, time: 0, saved_at: 0 },
    active_lobby: null,
    banned: false,
    ban_reason: "",
    ...changes,
  };
}
