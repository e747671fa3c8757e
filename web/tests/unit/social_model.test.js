// What the friends sheet makes of the friends list and the notifications.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import {
  ENTRANCE_ROWS, KEPT_NOTICES, NOTICE_ENTRANCES, NOTICE_ITEMS, NoticeInbox, coopLine, friendActions, friendGroups, friendListPlan,
  friendSubline, friendsCountText, joinStartsNow, NAME_CHARS, noticeListPlan, noticeView, shortName, visibleNotices,
} from "../../src/pages/social_model.js";

const friend = (user_id, changes = {}) => ({ user_id, online: false, state: 0, ...changes });

describe("friend groups", () => {
  const list = [
    friend("a"), friend("b", { online: true }), friend("req", { state: 2 }), friend("c"),
    friend("gone", { state: 5, online: true }), friend("sent", { state: 1 }), friend("d", { online: true }),
  ];

  test("requests, friends with the online ones first, sent requests; other states nowhere", () => {
    const groups = friendGroups(list).map((g) => [g.label, g.kind, g.members.map((f) => f.user_id)]);
    assert.deepEqual(groups, [
      ["Anfragen", "incoming", ["req"]],
      ["Freunde", "friend", ["b", "d", "a", "c"]],
      ["Gesendet", "outgoing", ["sent"]],
    ]);
    assert.deepEqual(friendGroups(null).map((g) => g.members.length), [0, 0, 0]);
  });

  test("the count covers friends only", () => {
    assert.equal(friendsCountText(list), "2 von 4 online");
    assert.equal(friendsCountText([friend("r", { state: 2 }), friend("s", { state: 1 })]), "");
  });
});

describe("friend row actions", () => {
  const inLobby = { active_lobby: { match_id: "m-own" } };
  const labels = (f, kind, session) => friendActions(f, kind, session).map(([label, style]) => `${label}:${style}`);

  test("by kind, co-op join mode, presence and the player's own world", () => {
    for (const [name, f, session, want] of [
      ["open world", friend("o", { coop_active: true, coop_join_mode: "open" }), null, ["Beitreten:primary", "Entfernen:danger"]],
      ["friends-only world", friend("f", { coop_active: true, coop_join_mode: "friends" }), null, ["Anfragen:secondary", "Entfernen:danger"]],
      ["closed world", friend("c", { coop_active: true, coop_join_mode: "closed" }), null, ["Entfernen:danger"]],
      ["no world", friend("n", { coop_join_mode: "open" }), null, ["Entfernen:danger"]],
      ["online, own world", friend("i", { online: true }), inLobby, ["Einladen:secondary", "Entfernen:danger"]],
      ["offline, own world", friend("x"), inLobby, ["Entfernen:danger"]],
      ["online, own lobby without match", friend("y", { online: true }), { active_lobby: { match_id: "" } }, ["Entfernen:danger"]],
    ]) assert.deepEqual(labels(f, "friend", session), want, name);
    assert.deepEqual(labels(friend("r", { state: 2, online: true }), "incoming", inLobby), ["Annehmen:primary", "Ablehnen:ghost"]);
    assert.deepEqual(labels(friend("s", { state: 1, online: true }), "outgoing", inLobby), ["Zurückziehen:ghost"]);
  });

  test("the co-op line falls back for a missing world and zero counts", () => {
    assert.equal(coopLine(friend("a", { coop_active: true, coop_world_name: "Hain", coop_players: 2, coop_max_players: 6 })),
      "Spielt in „Hain“ (2/6)");
    assert.equal(coopLine(friend("a", { coop_active: true, coop_players: 0 })), "Spielt in „Koop“ (1/4)");
    assert.equal(coopLine(friend("a", { coop_world_name: "Hain" })), "");
  });
});

describe("notifications", () => {
  test("visible without expiry or while it lies ahead", () => {
    const now = 1_700_000_000_000;
    const list = [{ id: "none" }, { id: "zero", expires_at: 0 }, { id: "ahead", expires_at: now / 1000 + 1 },
      { id: "past", expires_at: now / 1000 - 1 }, { id: "now", expires_at: now / 1000 }];
    assert.deepEqual(visibleNotices(list, now).map((n) => n.id), ["none", "zero", "ahead"]);
    assert.deepEqual(visibleNotices(undefined, now), []);
  });

  test("title, text and answers by code, with fallbacks for missing names", () => {
    for (const [notice, title, text, actions] of [
      [{ code: 101, host_name: "Fuchs", world_name: "Hain" }, "Koop-Einladung", "Fuchs lädt dich nach „Hain“ ein", ["join", "dismiss"]],
      [{ code: 101 }, "Koop-Einladung", "Ein Freund lädt dich nach „Koop“ ein", ["join", "dismiss"]],
      [{ code: 103, host_name: "Fuchs" }, "Beitritt genehmigt", "Fuchs lädt dich nach „Koop“ ein", ["join", "dismiss"]],
      [{ code: 102, requester_name: "Rabe", requester_uid: "100777", world_name: "Hain" }, "Beitrittsanfrage",
        "Rabe (UID 100777) → „Hain“", ["accept", "refuse"]],
      [{ code: 102 }, "Beitrittsanfrage", "Spieler (UID ?) → „Koop“", ["accept", "refuse"]],
      [{ code: 104, world_name: "Hain" }, "Anfrage abgelehnt", "Host hat die Anfrage für „Hain“ abgelehnt.", ["dismiss"]],
    ]) {
      const view = noticeView(notice);
      assert.deepEqual([view.title, view.text, view.actions.map((a) => a[2])], [title, text, actions], JSON.stringify(notice));
    }
  });

  test("names in the line are cut, whole characters only, however long they come", () => {
    const a = (n) => "a".repeat(n);
    for (const [name, shown] of [
      [a(NAME_CHARS), a(NAME_CHARS)],
      [a(NAME_CHARS + 1), `${a(NAME_CHARS - 1)}…`],
      [`${a(NAME_CHARS - 2)}😀${a(10)}`, `${a(NAME_CHARS - 2)}…`],
      [`${a(NAME_CHARS - 3)}😀${a(10)}`, `${a(NAME_CHARS - 3)}😀…`],
      [42, "42"],
    ]) assert.equal(shortName(name), shown, String(name).slice(0, 8));
    const huge = "W".repeat(300_000);
    for (const notice of [{ code: 101, host_name: huge, world_name: huge }, { code: 102, requester_name: huge,
      requester_uid: huge, world_name: huge }, { code: 104, host_name: huge, world_name: huge }]) {
      assert.ok(noticeView(notice).text.length < 4 * NAME_CHARS, String(notice.code));
    }
  });

  test("a join starts at once only when approved with a match", () => {
    for (const [answer, now] of [
      [{ status: "approved", match_id: "m" }, true], [{ status: "approved", match_id: "" }, false],
      [{ status: "pending", match_id: "m" }, false], [null, false],
    ]) assert.equal(joinStartsNow(answer), now, JSON.stringify(answer));
  });
});

describe("the friends list as drawn", () => {
  const many = (n, changes = {}) => Array.from({ length: n }, (_, i) => friend(`f${i}`, changes));
  const rows = (plan) => plan.filter((e) => !e.group);

  test("headings before their rows; new rows rise in 45 ms apart within their group", () => {
    const plan = friendListPlan([friend("r1", { state: 2 }), friend("r2", { state: 2 }), friend("a"), friend("b")]);
    assert.deepEqual(plan.map((e) => [e.key, e.delayMs]), [
      ["group:incoming", undefined], ["incoming:r1", 0], ["incoming:r2", 45],
      ["group:friend", undefined], ["friend:a", 0], ["friend:b", 45],
    ]);
  });

  test("only the first entries rise in, however long the list: those in view, at most ENTRANCE_ROWS", () => {
    // [entries in view, rows that rise in]; the heading takes the first place.
    for (const [inView, rising] of [[undefined, ENTRANCE_ROWS - 1], [9, 8], [ENTRANCE_ROWS * 4, ENTRANCE_ROWS - 1]]) {
      const plan = rows(friendListPlan(many(10_000), null, new Set(), inView));
      const entering = plan.filter((e) => e.delayMs !== null);
      assert.equal(entering.length, rising, `in view ${inView}`);
      assert.equal(Math.max(...entering.map((e) => e.delayMs)), (rising - 1) * 45);
    }
  });

  test("rows shown before appear in place; a row that changes gets a new signature", () => {
    const before = friendListPlan(many(3));
    const shown = new Set(before.map((e) => e.key));
    const again = friendListPlan(many(3), null, shown);
    assert.deepEqual(again.map((e) => e.signature), before.map((e) => e.signature));
    assert.ok(rows(again).every((e) => e.delayMs === null));

    const changed = many(3);
    changed[2] = friend("f2", { coop_active: true });
    const after = friendListPlan(changed, null, shown);
    assert.deepEqual(after.map((e, i) => e.signature === before[i].signature), [true, true, true, false]);
  });

  test("the player's own world changes the rows (it decides the invite button)", () => {
    const without = friendListPlan([friend("a", { online: true })]);
    const within = friendListPlan([friend("a", { online: true })], { active_lobby: { match_id: "m" } });
    assert.notEqual(within[1].signature, without[1].signature);
  });

  test("presence not current: friends claim none and are drawn anew, requests stay as they were", () => {
    const list = [friend("r", { state: 2, online: true }), friend("a", { online: true, coop_active: true }), friend("s", { state: 1 })];
    const known = rows(friendListPlan(list));
    const unknown = rows(friendListPlan(list, null, new Set(), ENTRANCE_ROWS, false));
    assert.deepEqual(unknown.map((e) => [e.key, e.presence, e.signature === known.find((k) => k.key === e.key).signature]), [
      ["incoming:r", true, true], ["friend:a", false, false], ["outgoing:s", true, true],
    ]);
    assert.deepEqual(unknown.map((e) => friendSubline(e.friend, e.kind, e.presence)),
      ["möchte dein Freund sein", "", "Anfrage gesendet"]);
    assert.deepEqual([friendsCountText(list), friendsCountText(list, false)], ["1 von 1 online", ""]);
  });
});

describe("notifications as drawn and as pushed", () => {
  const n = (id, changes = {}) => ({ id, code: 101, expires_at: 0, ...changes });

  test("at most the first visible ones; only those not shown before unroll", () => {
    const list = [n("old", { expires_at: 1 }), ...Array.from({ length: NOTICE_ITEMS + 5 }, (_, i) => n(`n${i}`))];
    const plan = noticeListPlan(list, new Set(["n1"]), 5_000);
    assert.equal(plan.length, NOTICE_ITEMS);
    assert.deepEqual(plan.slice(0, 3).map((e) => [e.key, e.enters]), [["n0", true], ["n1", false], ["n2", true]]);
    // Further down, out of the box's sight, they appear without an entrance.
    assert.deepEqual(plan.map((e) => e.enters).lastIndexOf(true), NOTICE_ENTRANCES - 1);
  });

  test("a pushed notification goes first, each id once, and the list stays within its bound", () => {
    const inbox = new NoticeInbox();
    const list = [n("a")];
    assert.equal(inbox.add(list, n("b")), true);
    assert.equal(inbox.add(list, n("a")), false);
    assert.equal(inbox.add(list, n("")), false);
    assert.equal(inbox.add(list, null), false);
    assert.deepEqual(list.map((x) => x.id), ["b", "a"]);

    for (let i = 0; i < KEPT_NOTICES + 10; i++) inbox.add(list, n(`p${i}`));
    assert.equal(list.length, KEPT_NOTICES);
    assert.equal(list[0].id, `p${KEPT_NOTICES + 9}`);
    assert.equal(inbox.add(list, n("a")), true, "an id that left the list is new again");
    assert.equal(inbox.add(list, n(`p${KEPT_NOTICES + 9}`)), false);
  });

  test("a list replaced meanwhile is looked up afresh", () => {
    const inbox = new NoticeInbox();
    inbox.add([], n("x"));
    const replaced = [n("y")];
    assert.equal(inbox.add(replaced, n("x")), true);
    assert.equal(inbox.add(replaced, n("y")), false);
  });
});
