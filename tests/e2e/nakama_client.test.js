// The fake game server as Nakama's official JavaScript client sees it: if
// the client accepts its sign-in, refresh, account, RPC and realtime
// notifications, the fake answers in the real server's shapes. No window:
// one fake-game-server process and the client in this process.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { after, before, describe, test } from "node:test";
import { Client } from "@heroiclabs/nakama-js";
import WebSocket from "ws";
import { USER_IDS } from "./support/launcher.js";

// nakama-js opens its socket with the browser's WebSocket, which node 20
// does not have.
globalThis.WebSocket ??= WebSocket;

const fakeServer = process.env.VB_FAKE_GAME_SERVER;
const serverKey = "official-client-key";

function startFakeServer(args) {
  return new Promise((resolve, reject) => {
    const child = spawn(fakeServer, ["--port", "0", "--key", serverKey, ...args], {
      stdio: ["ignore", "pipe", "inherit"],
    });
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(`fake-game-server ended with ${code}`)));
    createInterface({ input: child.stdout }).on("line", (line) => {
      const match = /^listening on (\d+)$/.exec(line);
      if (match) resolve({ child, port: Number(match[1]) });
    });
  });
}

// The JSON body of a refused request (nakama-js rejects with the fetch Response).
async function refusal(promise) {
  const response = await promise.then(
    () => assert.fail("the request was not refused"),
    (error) => error,
  );
  return { status: response.status, body: await response.json() };
}

describe("the fake game server with the official Nakama client", { timeout: 60_000 }, () => {
  let server;
  let client;
  before(async () => {
    assert.ok(fakeServer, "VB_FAKE_GAME_SERVER must name the fake game server executable");
    server = await startFakeServer(["--token-lifetime", "120", "--refresh-lifetime", "600"]);
    client = new Client(serverKey, "127.0.0.1", String(server.port), false, 10_000, false);
  });
  after(() => server?.child.kill("SIGTERM"));

  test("sign-in, refresh, account and an RPC", async () => {
    const before = Math.floor(Date.now() / 1000);
    const session = await client.authenticateEmail("Spieler@Example.com", "geheimes-passwort", false);
    assert.equal(session.user_id, USER_IDS.spieler);
    assert.equal(session.username, "spieler");
    assert.ok(session.expires_at >= before + 119 && session.expires_at <= before + 121, String(session.expires_at));
    assert.ok(session.refresh_expires_at >= before + 599, String(session.refresh_expires_at));

    const refreshed = await client.sessionRefresh(session);
    assert.equal(refreshed.user_id, USER_IDS.spieler);
    assert.ok(refreshed.token);

    const account = await client.getAccount(refreshed);
    assert.equal(account.user.id, USER_IDS.spieler);
    assert.equal(account.user.username, "spieler");
    assert.equal(account.email, "spieler@example.com");

    const profile = await client.rpc(refreshed, "get_my_profile", {});
    assert.equal(profile.payload.uid, "100001");

    const missing = await refusal(client.rpc(refreshed, "no_such_rpc", {}));
    assert.deepEqual(missing, {
      status: 404,
      body: { code: 5, error: {}, message: "RPC function not found" },
    });

    // A storage read that finds nothing: the client sees no objects.
    const none = await client.readStorageObjects(refreshed, {
      object_ids: [{ collection: "saves", key: "nothing", user_id: USER_IDS.spieler }],
    });
    assert.deepEqual(none.objects, []);
  });

  test("sign-in refusals carry the real server's texts", async () => {
    const cases = [
      ["a@b.de", "geheimes-passwort", 400, 3, "Invalid email address, must be 10-255 bytes."],
      ["spieler@example.com", "kurz", 400, 3, "Password must be at least 8 characters long."],
      ["spieler example.com", "geheimes-passwort", 400, 3, "Invalid email address, no spaces or control characters allowed."],
      ["niemand@example.com", "geheimes-passwort", 404, 5, "User account not found."],
      ["spieler@example.com", "falsches-passwort", 401, 16, "Invalid credentials."],
    ];
    for (const [email, password, status, code, message] of cases) {
      assert.deepEqual(await refusal(client.authenticateEmail(email, password, false)), {
        status,
        body: { code, message },
      });
    }
  });

  test("a notification stored for the player arrives on the socket and stays listed", async () => {
    const player = await client.authenticateEmail("spieler@example.com", "geheimes-passwort", false);
    const host = await client.authenticateEmail("freundin@example.com", "freundin-passwort", false);

    const socket = client.createSocket(false, false);
    const received = new Promise((resolve) => {
      socket.onnotification = (notification) => {
        if (notification.sender_id === USER_IDS.freundin && notification.content?.kind === "coop_invite") resolve(notification);
      };
    });
    await socket.connect(player, true);

    const invited = await client.rpc(host, "coop_invite_friend", { target_user_id: USER_IDS.spieler });
    assert.equal(invited.payload.ok, true);
    const notification = await received;
    assert.equal(notification.code, 101);
    assert.equal(notification.persistent, true);

    const listed = await client.listNotifications(player, 100);
    assert.ok(listed.notifications.some((n) => n.id === notification.id), JSON.stringify(listed));
    assert.match(notification.id, /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/);
    socket.disconnect(false);
  });

  test("notifications are listed oldest first, a page at a time, with a cursor to the end", async () => {
    const player = await client.authenticateEmail("spieler@example.com", "geheimes-passwort", false);
    const all = await client.listNotifications(player, 100);
    assert.ok(all.notifications.length >= 2, JSON.stringify(all));
    const times = all.notifications.map((n) => Date.parse(n.create_time));
    assert.deepEqual(times, [...times].sort((a, b) => a - b));

    const paged = [];
    let cursor;
    for (let page = 0; page < 10; page += 1) {
      const next = await client.listNotifications(player, 1, cursor);
      assert.ok(next.cacheable_cursor, "a cursor also at the end");
      paged.push(...next.notifications.map((n) => n.id));
      cursor = next.cacheable_cursor;
      if (next.notifications.length < 1) break;
    }
    assert.deepEqual(paged, all.notifications.map((n) => n.id));

    assert.equal((await refusal(client.listNotifications(player, 101))).status, 400);
    const notUuid = await refusal(client.deleteNotifications(player, ["keine-uuid"]));
    assert.deepEqual(notUuid, { status: 500, body: { code: 13, message: "Error while deleting notifications." } });
  });

  test("a banned account can neither sign in nor refresh", async () => {
    const friend = await client.authenticateEmail("freundin@example.com", "freundin-passwort", false);
    const admin = await client.authenticateEmail("admin@example.com", "admin-passwort", false);
    const banned = await client.rpc(admin, "admin_set_ban", { target_uid: "100002", banned: true, reason: "Test" });
    assert.equal(banned.payload.ok, true);
    try {
      const refused = { status: 403, body: { code: 7, message: "User account banned." } };
      assert.deepEqual(await refusal(client.authenticateEmail("freundin@example.com", "freundin-passwort", false)), refused);
      assert.deepEqual(await refusal(client.sessionRefresh(friend)), refused);
    } finally {
      await client.rpc(admin, "admin_set_ban", { target_uid: "100002", banned: false, reason: "" });
    }
  });

  test("a friend's presence reaches a socket only once it follows them", async () => {
    const player = await client.authenticateEmail("spieler@example.com", "geheimes-passwort", false);
    const friend = await client.authenticateEmail("freundin@example.com", "freundin-passwort", false);
    const aboutFriend = [];
    const socket = client.createSocket(false, false);
    let left;
    const gone = new Promise((resolve) => (left = resolve));
    socket.onstatuspresence = (event) => {
      const entries = [...(event.joins ?? []), ...(event.leaves ?? [])];
      if (entries.some((p) => p.user_id === friend.user_id)) aboutFriend.push(event);
      if ((event.leaves ?? []).some((p) => p.user_id === friend.user_id)) left();
    };
    await socket.connect(player, true);
    const friendSocket = client.createSocket(false, false);
    await friendSocket.connect(friend, true);
    await friendSocket.updateStatus("Im Spiel");

    const status = await socket.followUsers([friend.user_id]);
    assert.deepEqual(
      status.presences.map((p) => [p.user_id, p.status]),
      [[friend.user_id, "Im Spiel"]],
    );
    assert.deepEqual(aboutFriend, []);  // friends are not followed unasked

    friendSocket.disconnect(false);
    await gone;
    socket.disconnect(false);
  });
});
