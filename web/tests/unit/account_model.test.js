// What the account panel makes of a session: roles, join modes, avatars and
// the cloud-world and co-op lines.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  avatarById, cloudSaveTexts, currentAvatarId, formatDayTime, formatSavedAt, lobbyTexts, normalizeJoinMode, roleKey,
  signInProblems,
} from "../../src/pages/account_model.js";

describe("roles and join modes", () => {
  test("roleKey lower-cases and reads anything unknown as player", () => {
    for (const [role, key] of [
      ["admin", "admin"], ["Moderator", "moderator"], ["TESTER", "tester"], [undefined, "player"],
      ["owner", "player"], [" admin", "player"], ["toString", "player"],
    ]) assert.equal(roleKey(role), key, String(role));
  });

  test("normalizeJoinMode maps the server's spellings, untrimmed, defaulting to ask", () => {
    for (const [mode, key] of [
      ["private", "private"], ["closed", "private"], ["CLOSED", "private"], ["open", "open"], ["Open", "open"],
      ["friends", "ask"], ["ask", "ask"], ["", "ask"], [undefined, "ask"], [" open", "ask"], ["everyone", "ask"],
      ["constructor", "ask"],
    ]) assert.equal(normalizeJoinMode(mode), key, String(mode));
  });
});

describe("avatars", () => {
  test("the session's catalogue avatar, else the player's own stored choice, else the first", () => {
    const mine = (id) => ({ id, owner: "u-me" });
    for (const [avatar, stored, id] of [
      ["ellie_leere", mine("ellie_lichtung"), "ellie_leere"],
      ["", mine("ellie_leere"), "ellie_leere"],
      ["https://example.com/me.png", mine("ellie_leere"), "ellie_leere"],
      ["", mine(""), "ellie_lichtung"],
      ["", mine(null), "ellie_lichtung"],
      ["", null, "ellie_lichtung"],
      // Another account's choice, or one from before choices had an owner.
      ["", { id: "ellie_leere", owner: "u-other" }, "ellie_lichtung"],
      ["", { id: "ellie_leere", owner: null }, "ellie_lichtung"],
      ["", { id: "ellie_leere", owner: "" }, "ellie_lichtung"],
    ]) assert.equal(currentAvatarId({ user_id: "u-me", avatar_url: avatar }, stored), id, `${avatar}/${JSON.stringify(stored)}`);
    assert.equal(currentAvatarId(null, null), "ellie_lichtung");
    assert.equal(currentAvatarId(null, { id: "ellie_leere", owner: "" }), "ellie_lichtung");
  });

  test("an id outside the catalogue shows the first portrait", () => {
    assert.equal(avatarById("ellie_leere").name, "Leere");
    assert.equal(avatarById("geist").name, "Lichtung");
  });
});

describe("times", () => {
  test("formatDayTime: the fraction of a day as a clock", () => {
    for (const [time, clock] of [
      [0.5, "12:00"], [0.62, "14:53"], [0.9999, "00:00"], [0.375, "09:00"], [1 / 1440, "00:01"],
      [0, ""], [Number.NaN, ""], ["0.5", ""], [undefined, ""], [-0.25, "18:00"],
    ]) assert.equal(formatDayTime(time), clock, String(time));
  });

  test("formatSavedAt: day, month and clock in local time, nothing for no time", () => {
    const at = new Date(2026, 0, 5, 7, 3);
    assert.equal(formatSavedAt(at.getTime() / 1000), "05.01., 07:03");
    for (const none of [0, -5, undefined, "x"]) assert.equal(formatSavedAt(none), "", String(none));
  });
});

describe("cloud world and co-op lines", () => {
  test("a save with a clock and a time stamp; without either; no save", () => {
    const savedAt = new Date(2026, 2, 9, 20, 15).getTime() / 1000;
    assert.deepEqual(cloudSaveTexts({ has_save: true, day: 14, time: 0.5, saved_at: savedAt }), {
      saveText: "Cloud-Welt, Tag 14, 12:00 Uhr",
      saveTitle: "Gespeichert am 09.03., 20:15",
      profileSave: "Tag 14",
      profileSaveWhen: "gespeichert 09.03., 20:15",
    });
    assert.deepEqual(cloudSaveTexts({ has_save: true, day: 3, time: 0, saved_at: 0 }), {
      saveText: "Cloud-Welt, Tag 3", saveTitle: "", profileSave: "Tag 3", profileSaveWhen: "synchron",
    });
    for (const none of [undefined, { has_save: false, day: 9 }]) {
      assert.deepEqual(cloudSaveTexts(none), {
        saveText: "Cloud-Welt entsteht beim ersten Speichern", saveTitle: null, profileSave: "Neu",
        profileSaveWhen: "noch nicht gespeichert",
      });
    }
  });

  test("the active lobby: fallbacks for missing and zero values, none without a match", () => {
    assert.deepEqual(lobbyTexts({ match_id: "m", room_code: "HAIN42", world_name: "Hain", join_mode: "open", max_players: 6, player_count: 2 }),
      { title: "Welt „Hain“ aktiv", meta: "2 von 6 Spielern, offen", code: "HAIN42" });
    assert.deepEqual(lobbyTexts({ match_id: "m", max_players: 0, player_count: 0 }),
      { title: "Welt „Koop“ aktiv", meta: "1 von 4 Spielern, auf anfrage", code: "------" });
    assert.equal(lobbyTexts({ match_id: "", world_name: "Hain" }), null);
    assert.equal(lobbyTexts(null), null);
  });
});

test("sign-in checks: an @ and the field's own check; 8 characters of password, spaces count", () => {
  for (const [email, password, typeOk, wrong] of [
    ["a@b.de", "12345678", true, { email: false, password: false }],
    ["spieler.example.com", "1234567", true, { email: true, password: true }],
    ["a@@b", "12345678", false, { email: true, password: false }],
    ["a@b.de", "        ", true, { email: false, password: false }],
    ["a@b.de", "ü🙂ü🙂ü🙂ü", true, { email: false, password: true }],
  ]) assert.deepEqual(signInProblems(email, password, typeOk), wrong, `${email}/${password}`);
});
