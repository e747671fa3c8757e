// The browser-mode back-end answers in the native shapes, steered by the
// page address's query flags.
import { beforeEach, describe, test } from "node:test";
import assert from "node:assert/strict";

globalThis.window = { location: { search: "" }, opened: [], open(url) { this.opened.push(url); } };
const { mockBackend, mockData, createMockData } = await import("../../src/app/mock.js");

const withQuery = (q) => { window.location.search = q; };

beforeEach(() => {
  withQuery("");
  Object.assign(mockData, createMockData());
});

describe("mock back-end", () => {
  test("every call answers after the 120 ms wait", async () => {
    const started = Date.now();
    await mockBackend("get_settings");
    assert.ok(Date.now() - started >= 115);
  });

  test("unknown commands fail with their name", async () => {
    await assert.rejects(mockBackend("admin_set_role", { target: "1", role: "admin" }),
      { message: "Unbekannter Befehl: admin_set_role" });
    await assert.rejects(mockBackend("toString"), { message: "Unbekannter Befehl: toString" });
  });

  test("without flags: signed out, game ready in dev mode, not running", async () => {
    assert.equal((await mockBackend("restore_session")).logged_in, false);
    const status = await mockBackend("get_game_status");
    assert.deepEqual([status.mode, status.ready, status.update_available, status.status_label],
      ["dev", true, false, "Dev-Modus bereit (Godot 4.7)"]);
    assert.equal(await mockBackend("game_running"), false);
  });

  test("?login signs the test admin in; friends and the invitation follow", async () => {
    withQuery("?login");
    const session = await mockBackend("restore_session");
    assert.deepEqual([session.logged_in, session.user_id, session.uid, session.role], [true, "me", "100002", "admin"]);
    assert.deepEqual(session.cloud_save.day, 14);
    const friends = await mockBackend("list_friends");
    assert.deepEqual(friends.map((f) => f.state), [0, 0, 2]);
    assert.equal(friends, await mockBackend("list_friends"));
    assert.deepEqual((await mockBackend("fetch_notifications")).map((n) => n.id), ["mock-n1"]);
  });

  test("missing and update together: not ready, 0.2.0 offered for download", async () => {
    withQuery("?missing&update");
    const status = await mockBackend("get_game_status");
    assert.deepEqual([status.mode, status.ready, status.remote_version, status.update_available],
      ["missing", false, "0.2.0", true]);
    assert.match(status.remote_download_url, /\/updates\/Vellumbrook-0\.2\.0\.zip$/);
    assert.equal(status.status_label, "Spiel nicht gefunden");
  });

  test("login_email refuses account creation", async () => {
    await assert.rejects(mockBackend("login_email", { create: true }));
    assert.equal(mockData.session.logged_in, false);
  });

  test("save_settings stores what was sent untrimmed; get_settings answers a copy", async () => {
    const sent = { server_url: " a ", server_key: "k", game_exe_path: " C:/x.exe ", godot_exe_path: "", manifest_url: "m" };
    assert.deepEqual(await mockBackend("save_settings", { settings: sent }), sent);
    const read = await mockBackend("get_settings");
    assert.deepEqual(read, sent);
    read.game_exe_path = "changed";
    assert.equal(mockData.settings.game_exe_path, " C:/x.exe ");
  });

  test("dismissing the invitation empties the list", async () => {
    assert.equal(await mockBackend("dismiss_notification", { notificationId: "mock-n1" }), null);
    assert.deepEqual(await mockBackend("fetch_notifications"), []);
  });

  test("launch_game makes the game run for about 9 s", async () => {
    const before = Date.now();
    assert.equal(await mockBackend("launch_game"), "Dev-Start via Godot");
    assert.ok(mockData.runningUntil >= before + 9000);
    assert.equal(await mockBackend("game_running"), true);
  });

  test("room codes come back upper-cased, or AB12CD when none was sent", async () => {
    assert.equal((await mockBackend("coop_resolve_code", { roomCode: "xy34zz" })).room_code, "XY34ZZ");
    assert.equal((await mockBackend("coop_resolve_code", { roomCode: "" })).room_code, "AB12CD");
    const join = await mockBackend("coop_request_join", { hostUserId: "b", roomCode: "" });
    assert.deepEqual([join.status, join.match_id, join.room_code], ["approved", "mock-match-code", "AB12CD"]);
  });
});
