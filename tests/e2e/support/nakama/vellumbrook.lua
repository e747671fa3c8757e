-- The game's server module for the end-to-end tests, after the game's rules:
-- the profile with its player number and role, friends on Nakama's own
-- friends graph (its requests are Nakama's notifications -2 and -3), co-op
-- worlds with invitations and join requests (notifications 101-104), and the
-- admin panel's roles and security log.
--
-- Player numbers, roles and join modes live in the account's metadata;
-- worlds, invitations, join requests and the log in storage the clients can
-- neither read nor write. RPCs named "e2e_*" only answer calls made with the
-- server's HTTP key (no session): the tests seed through them what the game
-- itself would do (a hosted world, a batch of notifications).
local nk = require("nakama")

local FRIEND, SENT, RECEIVED = 0, 1, 2
local INVITE, JOIN_REQUEST, JOIN_APPROVED, JOIN_DECLINED = 101, 102, 103, 104
local NOTIFICATION_LIFETIME = 15 * 60
local FIRST_UID = 100001

local WORLDS, INVITES, REQUESTS, LOG = "coop_worlds", "coop_invites", "coop_join_requests", "security_log"

local function now() return math.floor(nk.time() / 1000) end

local function ok(members)
  local reply = { ok = true }
  for k, v in pairs(members or {}) do reply[k] = v end
  return nk.json_encode(reply)
end

local function refusal(text) return nk.json_encode({ ok = false, error = text }) end

local function decode(payload)
  if payload == nil or payload == "" then return {} end
  local done, value = pcall(nk.json_decode, payload)
  if not done or type(value) ~= "table" then error({ "Ungueltige Anfrage.", 3 }) end
  return value
end

local function text_of(t, key)
  local v = t[key]
  return type(v) == "string" and v or ""
end

local function lower(s) return string.lower(s or "") end

-- The account with its game fields; nil when it does not exist.
local function user_of(user_id)
  if user_id == nil or user_id == "" then return nil end
  local done, users = pcall(nk.users_get_id, { user_id })
  if not done or #users == 0 then return nil end
  local u = users[1]
  local m = u.metadata or {}
  return {
    user_id = u.user_id,
    username = u.username,
    display_name = u.display_name or "",
    avatar_url = u.avatar_url or "",
    online = u.online == true,
    uid = type(m.uid) == "string" and m.uid or "",
    role = type(m.role) == "string" and m.role or "player",
    world_join_mode = type(m.world_join_mode) == "string" and m.world_join_mode or "ask",
    banned = m.banned == true,
    ban_reason = type(m.ban_reason) == "string" and m.ban_reason or "",
    metadata = m,
  }
end

local function set_metadata(user, changes)
  local m = {}
  for k, v in pairs(user.metadata) do m[k] = v end
  for k, v in pairs(changes) do m[k] = v end
  nk.account_update_id(user.user_id, m)
end

-- Gives the account the next player number unless it has one.
local function ensure_uid(user)
  if user.uid ~= "" then return user.uid end
  local rows = nk.sql_query("SELECT count(*)::int AS n FROM users WHERE metadata ? 'uid'", {})
  local uid = tostring(FIRST_UID + rows[1].n)
  set_metadata(user, { uid = uid })
  user.uid = uid
  user.metadata.uid = uid
  return uid
end

-- A player number, or a user or display name in any letter case.
local function find_by_uid_or_name(query)
  if query == "" then return nil end
  local rows = nk.sql_query(
    "SELECT id::text AS id FROM users WHERE metadata->>'uid' = $1 OR lower(username) = lower($1) " ..
    "OR lower(display_name) = lower($1) ORDER BY (metadata->>'uid' = $1) DESC LIMIT 1", { query })
  if #rows == 0 then return nil end
  return user_of(rows[1].id)
end

local function read_one(collection, key, user_id)
  local objects = nk.storage_read({ { collection = collection, key = key, user_id = user_id } })
  return objects[1] and objects[1].value or nil
end

local function write_one(collection, key, user_id, value)
  nk.storage_write({ { collection = collection, key = key, user_id = user_id, value = value,
                       permission_read = 0, permission_write = 0 } })
end

local function delete_one(collection, key, user_id)
  nk.storage_delete({ { collection = collection, key = key, user_id = user_id } })
end

local function world_of(host_user_id) return read_one(WORLDS, "world", host_user_id) end

local function world_members(world, host)
  return {
    match_id = world.match_id, room_code = world.room_code, world_name = world.world_name,
    join_mode = world.join_mode, host_user_id = host.user_id, host_uid = host.uid, host_name = host.display_name,
  }
end

local function player_count(world) return 1 + #(world.guests or {}) end

local function log_event(user_id, kind, detail, severity)
  write_one(LOG, nk.uuid_v4(), nil, { user_id = user_id, kind = kind, detail = detail, at = now(),
                                      severity = severity or "info" })
end

-- Nakama's friend state of `other` as `user` sees it, or nil.
local function friend_state(user_id, other_id)
  local cursor = nil
  repeat
    local friends, next_cursor = nk.friends_list(user_id, 100, nil, cursor)
    for _, f in ipairs(friends) do
      if f.user.user_id == other_id then return f.state end
    end
    cursor = next_cursor
  until cursor == nil or cursor == ""
  return nil
end

local function notify(user_id, code, subject, sender_id, content)
  nk.notification_send(user_id, subject, content, code, sender_id, true)
end

-- --- the player's own profile ---

local function get_my_profile(context, payload)
  local user = user_of(context.user_id)
  if not user then error({ "Account existiert nicht mehr.", 5 }) end
  ensure_uid(user)
  local lobby = nil
  local world = world_of(user.user_id)
  if world then
    lobby = { match_id = world.match_id, room_code = world.room_code, world_name = world.world_name,
              join_mode = world.join_mode, max_players = world.max_players, player_count = player_count(world) }
  end
  return nk.json_encode({
    user_id = user.user_id, username = user.username, display_name = user.display_name, uid = user.uid,
    role = user.role, world_join_mode = user.world_join_mode, avatar_url = user.avatar_url,
    banned = user.banned, ban_reason = user.ban_reason, active_lobby = lobby,
  })
end

local function set_world_join_mode(context, payload)
  local request = decode(payload)
  local mode = text_of(request, "join_mode")
  if mode ~= "private" and mode ~= "ask" and mode ~= "open" then return refusal("Unbekannter Beitrittsmodus.") end
  set_metadata(user_of(context.user_id), { world_join_mode = mode })
  return ok()
end

-- --- friends ---

local function list_friends(context, payload)
  local friends = {}
  local cursor = nil
  repeat
    local page, next_cursor = nk.friends_list(context.user_id, 100, nil, cursor)
    for _, f in ipairs(page) do
      local other = f.state <= RECEIVED and user_of(f.user.user_id) or nil
      if other then
        local view = {
          user_id = other.user_id, uid = other.uid, username = other.username, display_name = other.display_name,
          online = f.user.online == true, state = f.state, world_join_mode = other.world_join_mode,
          role = other.role, coop_active = false, avatar_url = other.avatar_url,
        }
        local world = world_of(other.user_id)
        if world then
          view.coop_active = true
          view.coop_match_id = world.match_id
          view.coop_world_name = world.world_name
          view.coop_join_mode = world.join_mode
          view.coop_players = player_count(world)
          view.coop_max_players = world.max_players
        end
        table.insert(friends, view)
      end
    end
    cursor = next_cursor
  until cursor == nil or cursor == ""
  if #friends == 0 then return '{"ok":true,"friends":[]}' end
  return ok({ friends = friends })
end

local function find_by_uid(context, payload)
  local found = find_by_uid_or_name(text_of(decode(payload), "uid"))
  if not found then
    return nk.json_encode({ ok = false, found = false, error = "Kein Spieler mit dieser UID oder diesem Namen." })
  end
  return ok({ found = true, user_id = found.user_id, uid = found.uid, username = found.username,
              display_name = found.display_name, role = found.role })
end

local function add_friend_by_uid(context, payload)
  local query = text_of(decode(payload), "uid")
  if query == "" then return refusal("Bitte eine UID oder einen Spielernamen angeben.") end
  local target = find_by_uid_or_name(query)
  if not target then return refusal("Spieler nicht gefunden.") end
  if target.user_id == context.user_id then return refusal("Du kannst dich nicht selbst als Freund hinzufuegen.") end
  local state = friend_state(context.user_id, target.user_id)
  if state == FRIEND then return refusal("Ihr seid bereits befreundet.") end
  if state == SENT then return refusal("Die Anfrage wurde bereits gesendet.") end
  -- A request waiting the other way round becomes the friendship (Nakama's own rule).
  nk.friends_add(context.user_id, context.username, { target.user_id }, nil)
  return ok()
end

local function accept_friend(context, payload)
  local other_id = text_of(decode(payload), "user_id")
  if other_id == "" or friend_state(context.user_id, other_id) ~= RECEIVED then
    return refusal("Keine offene Freundschaftsanfrage von diesem Spieler.")
  end
  nk.friends_add(context.user_id, context.username, { other_id }, nil)
  return ok()
end

local function remove_friend(context, payload)
  local other_id = text_of(decode(payload), "user_id")
  if other_id == "" or friend_state(context.user_id, other_id) == nil then
    return refusal("Dieser Spieler ist weder Freund noch angefragt.")
  end
  nk.friends_delete(context.user_id, context.username, { other_id }, nil)
  return ok()
end

-- --- co-op worlds ---

local function coop_invite_friend(context, payload)
  local caller = user_of(context.user_id)
  local world = world_of(caller.user_id)
  if not world then return refusal("Du hast gerade keine Welt geoeffnet.") end
  local target = user_of(text_of(decode(payload), "target_user_id"))
  if not target then return refusal("Spieler nicht gefunden.") end
  if friend_state(caller.user_id, target.user_id) ~= FRIEND then
    return refusal("Nur Freunde koennen eingeladen werden.")
  end
  ensure_uid(caller)
  write_one(INVITES, caller.user_id, target.user_id, { at = now() })
  local content = world_members(world, caller)
  content.kind = "coop_invite"
  content.expires_at = now() + NOTIFICATION_LIFETIME
  notify(target.user_id, INVITE, caller.display_name .. " laedt dich in " .. world.world_name .. " ein.",
         caller.user_id, content)
  return ok({ match_id = world.match_id })
end

-- The world a join request names: by room code, else host user id, else host player number.
local function world_named(request)
  local code, host_user_id, host_uid = text_of(request, "room_code"), text_of(request, "host_user_id"),
      text_of(request, "host_uid")
  local host = nil
  if code ~= "" then
    local rows = nk.sql_query("SELECT user_id::text AS id FROM storage WHERE collection = $1 AND key = 'world' " ..
                              "AND value->>'room_code' = $2 LIMIT 1", { WORLDS, code })
    host = rows[1] and user_of(rows[1].id)
  elseif host_user_id ~= "" then
    host = user_of(host_user_id)
  elseif host_uid ~= "" then
    host = find_by_uid_or_name(host_uid)
    if host and host.uid ~= host_uid then host = nil end
  end
  if not host then return nil, nil end
  local world = world_of(host.user_id)
  if not world then return nil, nil end
  ensure_uid(host)
  return world, host
end

local function coop_request_join(context, payload)
  local request = decode(payload)
  if next(request) == nil then return refusal("Bitte Gastgeber oder Raumcode angeben.") end
  local world, host = world_named(request)
  if not world then return refusal("Welt nicht gefunden.") end
  if host.user_id == context.user_id then return refusal("Das ist deine eigene Welt.") end
  local caller = user_of(context.user_id)
  ensure_uid(caller)
  local answer = world_members(world, host)
  local guests = world.guests or {}
  local guest = false
  for _, g in ipairs(guests) do guest = guest or g == caller.user_id end
  if not guest and player_count(world) >= world.max_players then return refusal("Die Welt ist voll.") end
  local invited = read_one(INVITES, host.user_id, caller.user_id) ~= nil
  if invited then delete_one(INVITES, host.user_id, caller.user_id) end
  if guest or invited or world.join_mode == "open" then
    if not guest then
      table.insert(guests, caller.user_id)
      world.guests = guests
      write_one(WORLDS, "world", host.user_id, world)
    end
    answer.status = "approved"
    return ok(answer)
  end
  if world.join_mode ~= "ask" then return refusal("Diese Welt ist privat.") end
  answer.match_id = "" -- the host decides first
  answer.status = "pending"
  if read_one(REQUESTS, caller.user_id, host.user_id) then return ok(answer) end
  local request_id = nk.uuid_v4()
  write_one(REQUESTS, caller.user_id, host.user_id, { id = request_id })
  notify(host.user_id, JOIN_REQUEST, caller.display_name .. " moechte deiner Welt beitreten.", caller.user_id, {
    kind = "join_request", request_id = request_id, requester_user_id = caller.user_id,
    requester_uid = caller.uid, requester_name = caller.display_name, match_id = world.match_id,
    room_code = world.room_code, world_name = world.world_name, expires_at = now() + NOTIFICATION_LIFETIME,
  })
  return ok(answer)
end

local function coop_respond_join_request(context, payload)
  local request = decode(payload)
  local requester = user_of(text_of(request, "requester_user_id"))
  local pending = requester and read_one(REQUESTS, requester.user_id, context.user_id)
  local world = world_of(context.user_id)
  if not pending or not world then return refusal("Keine offene Beitrittsanfrage von diesem Spieler.") end
  if type(request.accept) ~= "boolean" then return refusal("Bitte annehmen oder ablehnen.") end
  local host = user_of(context.user_id)
  ensure_uid(host)
  delete_one(REQUESTS, requester.user_id, host.user_id)
  local content = world_members(world, host)
  content.request_id = pending.id
  if request.accept then
    world.guests = world.guests or {}
    table.insert(world.guests, requester.user_id)
    write_one(WORLDS, "world", host.user_id, world)
    content.kind = "join_approved"
    notify(requester.user_id, JOIN_APPROVED, host.display_name .. " hat deine Anfrage angenommen.", host.user_id,
           content)
  else
    content.kind = "join_declined"
    content.match_id = ""
    notify(requester.user_id, JOIN_DECLINED, host.display_name .. " hat deine Anfrage abgelehnt.", host.user_id,
           content)
  end
  return ok()
end

local function coop_resolve_code(context, payload)
  local code = text_of(decode(payload), "room_code")
  local world, host = nil, nil
  if code ~= "" then world, host = world_named({ room_code = code }) end
  if not world then return refusal("Unbekannter Raumcode.") end
  local answer = world_members(world, host)
  answer.max_players = world.max_players
  answer.player_count = player_count(world)
  return ok(answer)
end

local function issue_launch_ticket(context, payload)
  local request = decode(payload)
  if type(request.build_version) ~= "string" or type(request.launcher_version) ~= "string" then
    return refusal("Ungueltige Startticket-Anfrage.")
  end
  local user = user_of(context.user_id)
  if user.banned then return refusal("Konto gesperrt.") end
  return ok({ ticket = "ticket-" .. nk.uuid_v4() .. "-" .. user.user_id })
end

-- --- the admin panel ---

local function admin_set_role(caller, request)
  local target = find_by_uid_or_name(text_of(request, "uid"))
  if not target then return refusal("Spieler nicht gefunden.") end
  local role = text_of(request, "role")
  if role ~= "player" and role ~= "tester" and role ~= "moderator" and role ~= "admin" then
    return refusal("Unbekannte Rolle.")
  end
  set_metadata(target, { role = role })
  log_event(target.user_id, "role_changed", target.role .. " -> " .. role .. " durch " .. caller.username)
  return ok()
end

local function admin_set_ban(caller, request)
  if type(request.banned) ~= "boolean" then return refusal("Bitte sperren oder entsperren.") end
  local target
  if request.target_uid ~= nil then
    target = find_by_uid_or_name(text_of(request, "target_uid"))
  else
    target = user_of(text_of(request, "target_user_id"))
  end
  if not target then return refusal("Spieler nicht gefunden.") end
  if request.banned and target.user_id == caller.user_id then return refusal("Du kannst dich nicht selbst sperren.") end
  local reason = request.banned and text_of(request, "reason") or ""
  set_metadata(target, { banned = request.banned, ban_reason = reason })
  if request.banned then nk.users_ban_id({ target.user_id }) else nk.users_unban_id({ target.user_id }) end
  log_event(target.user_id, request.banned and "ban" or "unban",
            (reason == "" and "ohne Grund" or reason) .. " (" .. caller.username .. ")", "warn")
  return ok()
end

local function admin_list_security_events(caller, request)
  local rows = nk.sql_query("SELECT key, value::text AS value FROM storage WHERE collection = $1 " ..
                            "ORDER BY create_time DESC, key DESC", { LOG })
  local events = {}
  for _, row in ipairs(rows) do
    local e = nk.json_decode(row.value)
    e.id = row.key
    table.insert(events, e)
  end
  if #events == 0 then return '{"ok":true,"events":[]}' end
  return ok({ events = events })
end

-- Refused to anyone but an admin; each refusal is logged.
local function admin_only(name, handler)
  return function(context, payload)
    local caller = user_of(context.user_id)
    if lower(caller.role) ~= "admin" then
      log_event(caller.user_id, "admin_denied", name .. " ohne Admin-Rechte", "warn")
      return refusal("Keine Berechtigung.")
    end
    return handler(caller, decode(payload))
  end
end

-- --- the tests' seeding (HTTP key only) ---

local function seed_only(handler)
  return function(context, payload)
    if context.user_id ~= nil and context.user_id ~= "" then error({ "Nur fuer den Server.", 7 }) end
    return nk.json_encode(handler(decode(payload)))
  end
end

-- {user_id, display_name?, avatar_url?, role?, world_join_mode?}: the next
-- player number unless it has one, and the given fields.
local function e2e_seed_player(request)
  local user = user_of(request.user_id)
  if not user then error("unknown user " .. tostring(request.user_id)) end
  ensure_uid(user)
  local changes = {}
  if request.role then changes.role = request.role end
  if request.world_join_mode then changes.world_join_mode = request.world_join_mode end
  set_metadata(user, changes)
  if request.display_name or request.avatar_url then
    nk.account_update_id(user.user_id, nil, nil, request.display_name, nil, nil, nil, request.avatar_url)
  end
  return { uid = user.uid }
end

-- {host_user_id, match_id, room_code, world_name, join_mode, max_players?}: the host's open world.
local function e2e_host_world(request)
  write_one(WORLDS, "world", request.host_user_id, {
    match_id = request.match_id, room_code = request.room_code, world_name = request.world_name,
    join_mode = request.join_mode, max_players = request.max_players or 4, guests = {},
  })
  return {}
end

-- {user_id, sender_id, code, subject, contents: [..]}: one stored notification per content, in order.
local function e2e_notify(request)
  for _, content in ipairs(request.contents) do
    notify(request.user_id, request.code, request.subject, request.sender_id, content)
  end
  return {}
end

-- {user_id}: closes every realtime connection of the player, as a dropped
-- network would; answers how many there were. Each connection is listed on
-- the player's (hidden) notifications stream.
local function e2e_disconnect(request)
  local presences = nk.stream_user_list({ mode = 0, subject = request.user_id }, true, true)
  for _, presence in ipairs(presences) do nk.session_disconnect(presence.session_id) end
  return { closed = #presences }
end

nk.register_rpc(get_my_profile, "get_my_profile")
nk.register_rpc(set_world_join_mode, "set_world_join_mode")
nk.register_rpc(list_friends, "list_friends")
nk.register_rpc(find_by_uid, "find_by_uid")
nk.register_rpc(add_friend_by_uid, "add_friend_by_uid")
nk.register_rpc(accept_friend, "accept_friend")
nk.register_rpc(remove_friend, "remove_friend")
nk.register_rpc(coop_invite_friend, "coop_invite_friend")
nk.register_rpc(coop_request_join, "coop_request_join")
nk.register_rpc(coop_respond_join_request, "coop_respond_join_request")
nk.register_rpc(coop_resolve_code, "coop_resolve_code")
nk.register_rpc(issue_launch_ticket, "issue_launch_ticket")
nk.register_rpc(admin_only("admin_set_role", admin_set_role), "admin_set_role")
nk.register_rpc(admin_only("admin_set_ban", admin_set_ban), "admin_set_ban")
nk.register_rpc(admin_only("admin_list_security_events", admin_list_security_events), "admin_list_security_events")
nk.register_rpc(seed_only(e2e_seed_player), "e2e_seed_player")
nk.register_rpc(seed_only(e2e_host_world), "e2e_host_world")
nk.register_rpc(seed_only(e2e_notify), "e2e_notify")
nk.register_rpc(seed_only(e2e_disconnect), "e2e_disconnect")
