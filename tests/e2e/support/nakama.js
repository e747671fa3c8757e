// The real game server for the end-to-end tests: Nakama (VB_NAKAMA, built by
// scripts/setup) with the game's Lua module of tests/e2e/support/nakama/, on
// a private PostgreSQL cluster, everything on free loopback ports below a
// temporary folder that stop() removes.
//
// PostgreSQL refuses to run as root: as root its programs run as the
// `postgres` user, in folders that user owns.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chownSync, closeSync, existsSync, mkdirSync, mkdtempSync, openSync, readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { after, before } from "node:test";
import { launcher, startDriver } from "./launcher.js";

export const nakamaBinary = process.env.VB_NAKAMA;
// The suites against the real server skip themselves without it (a clone
// without the shared folder; scripts/test says so, and fails under CI).
export const withoutNakama = !nakamaBinary || !existsSync(nakamaBinary) ? "no Nakama server built (VB_NAKAMA)" : false;
const modules = join(dirname(fileURLToPath(import.meta.url)), "nakama");
const pgBin = "/usr/lib/postgresql/15/bin";
const httpKey = "e2e-http-key";

function portIsFree(port) {
  return new Promise((resolve) => {
    const server = createServer();
    server.once("error", () => resolve(false));
    server.listen(port, "127.0.0.1", () => server.close(() => resolve(true)));
  });
}

// A run of `count` free loopback ports: Nakama's gRPC ports lie below its
// socket and console ports, so they are taken as one block.
async function freePortBlock(count) {
  for (let attempt = 0; attempt < 200; attempt++) {
    const base = 20_000 + Math.floor(Math.random() * 40_000);
    let free = true;
    for (let p = base; free && p < base + count; p++) free = await portIsFree(p);
    if (free) return base;
  }
  throw new Error("no block of free loopback ports");
}

const asPostgres = () => process.getuid?.() === 0;

// Runs a PostgreSQL program (as `postgres` when we are root); throws with its output on failure.
function pg(program, args) {
  const [cmd, argv] = asPostgres()
    ? ["runuser", ["-u", "postgres", "--", join(pgBin, program), ...args]]
    : [join(pgBin, program), args];
  try {
    return execFileSync(cmd, argv, { stdio: ["ignore", "pipe", "pipe"], encoding: "utf8", timeout: 120_000 });
  } catch (error) {
    throw new Error(`${program} failed: ${error.stderr || error.message}`);
  }
}

function postgresOwns(dir) {
  if (!asPostgres()) return;
  const uid = Number(execFileSync("id", ["-u", "postgres"], { encoding: "utf8" }));
  const gid = Number(execFileSync("id", ["-g", "postgres"], { encoding: "utf8" }));
  chownSync(dir, uid, gid);
}

async function waitUntil(check, what, ms = 60_000) {
  const end = Date.now() + ms;
  for (;;) {
    if (await check()) return;
    if (Date.now() > end) throw new Error(`${what}: not within ${ms / 1000} s`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// Starts PostgreSQL and Nakama. Options: `key` (the server key), and the
// lifetimes of session and refresh tokens in seconds. Resolves with
// { url, key, restart(), stop(), admin }, `admin` being the server-side
// calls of the tests' seeding (see seedRpc).
export async function startNakama({ key = "e2e-server-key", tokenLifetime = 60, refreshLifetime = 3600 } = {}) {
  if (!nakamaBinary) throw new Error("VB_NAKAMA must name the Nakama executable");
  const home = mkdtempSync(join(tmpdir(), "vb-nakama-"));
  postgresOwns(home);
  const pgData = join(home, "pg");
  mkdirSync(pgData, { mode: 0o700 });
  postgresOwns(pgData);
  const base = await freePortBlock(9);
  const pgPort = base + 8;
  const port = base + 2; // gRPC on base + 1 and base
  const consolePort = base + 7; // console gRPC on base + 4
  const log = join(home, "nakama.log");
  let child;
  let pgStarted = false;

  const stopNakama = async () => {
    if (!child || child.exitCode !== null) return;
    const gone = new Promise((r) => child.once("exit", r));
    child.kill("SIGTERM");
    const timer = setTimeout(() => child.kill("SIGKILL"), 10_000);
    await gone;
    clearTimeout(timer);
  };

  const stop = async () => {
    await stopNakama().catch(() => {});
    if (pgStarted) {
      try {
        pg("pg_ctl", ["-D", pgData, "-m", "immediate", "-w", "stop"]);
      } catch (error) {
        console.log(String(error));
      }
    }
    rmSync(home, { recursive: true, force: true });
  };

  const database = `postgres@127.0.0.1:${pgPort}/nakama`;
  const startNakamaProcess = async () => {
    const out = openSync(log, "a");
    // Every flag as "--name value": a bare boolean would end Go's flag reading.
    child = spawn(nakamaBinary, [
      "--name", "vb-e2e",
      "--data_dir", join(home, "data"),
      "--database.address", database,
      "--socket.address", "127.0.0.1",
      "--socket.port", String(port),
      "--socket.server_key", key,
      "--console.address", "127.0.0.1",
      "--console.port", String(consolePort),
      "--metrics.prometheus_port", "0",
      "--runtime.path", modules,
      "--runtime.http_key", httpKey,
      "--session.token_expiry_sec", String(tokenLifetime),
      "--session.refresh_token_expiry_sec", String(refreshLifetime),
    ], { stdio: ["ignore", out, out] });
    closeSync(out);
    let ended = null;
    child.once("exit", (code) => { ended = code; });
    await waitUntil(async () => {
      if (ended !== null) throw new Error(`nakama ended with ${ended}:\n${readFileSync(log, "utf8").slice(-4000)}`);
      try {
        return (await fetch(`http://127.0.0.1:${port}/healthcheck`)).ok;
      } catch {
        return false;
      }
    }, "nakama ready");
  };

  try {
    // Loopback only and a throwaway cluster: no passwords.
    pg("initdb", ["-D", pgData, "-U", "postgres", "-A", "trust", "--no-sync"]);
    pg("pg_ctl", ["-D", pgData, "-l", join(pgData, "server.log"), "-w",
      "-o", `-p ${pgPort} -k ${pgData} -c listen_addresses=127.0.0.1 -c fsync=off`, "start"]);
    pgStarted = true;
    pg("psql", ["-h", "127.0.0.1", "-p", String(pgPort), "-U", "postgres", "-q", "-c", "create database nakama"]);
    execFileSync(nakamaBinary, ["migrate", "up", "--database.address", database], { stdio: ["ignore", "pipe", "pipe"] });
    await startNakamaProcess();
  } catch (error) {
    await stop();
    throw error;
  }

  const url = `http://127.0.0.1:${port}`;
  return {
    url,
    port,
    key,
    log,
    // Stops Nakama and starts it again on the same database and ports.
    restart: async () => {
      await stopNakama();
      await startNakamaProcess();
    },
    stop,
  };
}

async function json(answer, what) {
  const text = await answer.text();
  if (!answer.ok) throw new Error(`${what} answered ${answer.status}: ${text}`);
  return text ? JSON.parse(text) : {};
}

// Calls one of the module's server-side RPCs (no player session: the HTTP
// key) with `payload`; resolves with its parsed payload.
export async function seedRpc(server, id, payload = {}) {
  const answer = await fetch(`${server.url}/v2/rpc/${id}?http_key=${httpKey}`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(JSON.stringify(payload)),
  });
  const body = await json(answer, id);
  return body.payload ? JSON.parse(body.payload) : {};
}

// A player's own calls: signs in by e-mail (creating the account with
// `username` when given) and answers { userId, newToken(), rpc(id, payload),
// request(method, path, body) }. A request whose session has expired signs
// in again (the tests' servers may use short lifetimes).
export async function nakamaPlayer(server, email, password, username = undefined) {
  const basic = `Basic ${Buffer.from(`${server.key}:`).toString("base64")}`;
  const newToken = async (query = "?create=false") => {
    const auth = await fetch(`${server.url}/v2/account/authenticate/email${query}`, {
      method: "POST",
      headers: { authorization: basic, "content-type": "application/json" },
      body: JSON.stringify({ email, password }),
    });
    return (await json(auth, `sign-in of ${email}`)).token;
  };
  let token = await newToken(username ? `?create=true&username=${encodeURIComponent(username)}` : "?create=false");
  const userId = JSON.parse(Buffer.from(token.split(".")[1], "base64url").toString()).uid;
  const send = (method, path, body) => fetch(`${server.url}${path}`, {
    method,
    headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const request = async (method, path, body = undefined) => {
    let answer = await send(method, path, body);
    if (answer.status === 401) {
      token = await newToken();
      answer = await send(method, path, body);
    }
    return json(answer, `${method} ${path}`);
  };
  const rpc = async (id, payload = {}) => {
    const answer = await request("POST", `/v2/rpc/${id}`, JSON.stringify(payload));
    return JSON.parse(answer.payload);
  };
  return { userId, newToken, rpc, request };
}

// The demo accounts as the fake game server knows them, made through the
// HTTP API in the same order (so their player numbers are 100001 to 100003):
// the player with a cloud save and the avatar "ellie_leere"; Freundin, his
// friend, hosting the open world „Lichtung“ (HAIN42) into which she invited
// him; and Verwalter, an admin, whose friendship request waits for the player.
// Resolves with { player, friend, admin }, each a nakamaPlayer with its
// e-mail, password and uid.
export async function seedDemoPlayers(server) {
  const accounts = [
    ["player", "spieler@example.com", "geheimes-passwort", "spieler", { display_name: "Spieler Eins", avatar_url: "ellie_leere" }],
    ["friend", "freundin@example.com", "freundin-passwort", "freundin", { display_name: "Freundin", avatar_url: "ellie_lichtung", world_join_mode: "open" }],
    ["admin", "admin@example.com", "admin-passwort", "verwalter", { display_name: "Verwalter", role: "admin" }],
  ];
  const made = {};
  for (const [name, email, password, username, profile] of accounts) {
    const player = await nakamaPlayer(server, email, password, username);
    const { uid } = await seedRpc(server, "e2e_seed_player", { user_id: player.userId, ...profile });
    made[name] = { ...player, email, password, uid };
  }
  const { player, friend, admin } = made;
  await player.request("PUT", "/v2/storage", {
    objects: [{ collection: "saves", key: "world_meta", value: JSON.stringify({ day: 12, time: 0.375, saved_at: 1767225600 }), permission_read: 1, permission_write: 1 }],
  });
  await friend.rpc("add_friend_by_uid", { uid: player.uid });
  await player.rpc("accept_friend", { user_id: friend.userId });
  await seedRpc(server, "e2e_host_world", { host_user_id: friend.userId, match_id: "match-1", room_code: "HAIN42", world_name: "Lichtung", join_mode: "open" });
  await friend.rpc("coop_invite_friend", { target_user_id: player.userId });
  await admin.rpc("add_friend_by_uid", { uid: player.uid });
  return made;
}

// Registers before/after hooks of the enclosing describe that start Nakama
// (`options` as for startNakama), seed the demo players and start a driver
// whose launchers use that server, with settings below a fresh temporary
// home. The returned object is filled in before the first test:
// { server, players, driverPort, home }.
export function useLauncherWithNakama(name, options = {}) {
  const ctx = {};
  let stopDriver;
  before(async () => {
    assert.ok(launcher, "VB_LAUNCHER must name the launcher executable");
    ctx.home = mkdtempSync(join(tmpdir(), `vb-e2e-${name}-`));
    ctx.server = await startNakama(options);
    ctx.players = await seedDemoPlayers(ctx.server);
    ({ port: ctx.driverPort, stop: stopDriver } = await startDriver(ctx.home, {
      VELLUMBROOK_SERVER_URL: ctx.server.url,
      VELLUMBROOK_SERVER_KEY: ctx.server.key,
      VELLUMBROOK_MANIFEST_URL: `${ctx.server.url}/updates/manifest.json`,
    }));
  });
  after(async () => {
    stopDriver?.();
    await ctx.server?.stop();
    if (ctx.home) rmSync(ctx.home, { recursive: true, force: true });
  });
  return ctx;
}
