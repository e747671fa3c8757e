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
    assert.equal(session.user_id, "user-1");
    assert.equal(session.username, "spieler");
    assert.ok(session.expires_at >= before + 119 && session.expires_at <= before + 121, String(session.expires_at));
    assert.ok(session.refresh_expires_at >= before + 599, String(session.refresh_expires_at));

    const refreshed = await client.sessionRefresh(session);
    assert.equal(refreshed.user_id, "user-1");
    assert.ok(refreshed.token);

    const account = await client.getAccount(refreshed);
    assert.equal(account.user.id, "user-1");
    assert.equal(account.user.username, "spieler");
    assert.equal(account.email, "spieler@example.com");

    const profile = await client.rpc(refreshed, "get_my_profile", {});
    assert.equal(profile.payload.uid, "100001");

    const missing = await refusal(client.rpc(refreshed, "no_such_rpc", {}));
    assert.deepEqual(missing, {
      status: 404,
      body: { error: "RPC function not found", message: "RPC function not found", code: 5 },
    });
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
        if (notification.sender_id === "user-2" && notification.content?.kind === "coop_invite") resolve(notification);
      };
    });
    await socket.connect(player, true);

    const invited = await client.rpc(host, "coop_invite_friend", { target_user_id: "user-1" });
    assert.equal(invited.payload.ok, true);
    const notification = await received;
    assert.equal(notification.code, 101);
    assert.equal(notification.persistent, true);

    const listed = await client.listNotifications(player, 100);
    assert.ok(listed.notifications.some((n) => n.id === notification.id), JSON.stringify(listed));
    socket.disconnect(false);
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
      if (entries.some((p) => p.user_id === "user-2")) aboutFriend.push(event);
      if ((event.leaves ?? []).some((p) => p.user_id === "user-2")) left();
    };
    await socket.connect(player, true);
    const friendSocket = client.createSocket(false, false);
    await friendSocket.connect(friend, true);
    await friendSocket.updateStatus("Im Spiel");

    const status = await socket.followUsers(["user-2"]);
    assert.deepEqual(
      status.presences.map((p) => [p.user_id, p.status]),
      [["user-2", "Im Spiel"]],
    );
    assert.deepEqual(aboutFriend, []);  // friends are not followed unasked

    friendSocket.disconnect(false);
    await gone;
    socket.disconnect(false);
  });
});
