/*
 * Keeps the fake server's social state in one FakeSocial object guarded by one mutex: friendships
 * and friendship requests, who is online, hosted co-op worlds with their guests, co-op
 * invitations, join requests and a security log. install_social_module registers its RPCs, and
 * each one runs through FakeSocial::call. call copies the server's users, locks the mutex, checks
 * the caller, the JSON payload and, for admin RPCs, the role, and then runs the handler. Handlers
 * only queue notifications in the outbox, and deliver hands them to the server after the mutex is
 * released. The free functions at the end let the seed and the tests read or set the same state,
 * each under that mutex.
 */
#include "fake_game_server_social.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <utility>

#include <boost/json.hpp>

#include "base/text.hpp"
#include "fake_session_token.hpp"

namespace vb::test {

namespace json = boost::json;

namespace {

// Each edge holds one of these states as seen from its owner. A request is stored as kRequestSent
// on the sender's side and kRequestReceived on the receiver's.
constexpr int kFriend = 0;
constexpr int kRequestSent = 1;
constexpr int kRequestReceived = 2;

// Notification codes of the game (co-op) and of the server (friendships).
constexpr int kInvite = 101;
constexpr int kJoinRequest = 102;
constexpr int kJoinApproved = 103;
constexpr int kJoinDeclined = 104;
// The friendship codes are negative, which keeps them apart from the co-op codes 101 to 104.
constexpr int kFriendRequest = -2;
constexpr int kFriendAccepted = -3;

// Invitations and join requests carry expires_at = now + 900 seconds. This file only writes that
// value into the content and never removes anything when it passes.
constexpr std::int64_t kNotificationLifetime = 15 * 60;

// Unix time in whole seconds; duration_cast drops the fraction.
std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A missing key and a non-string value both give "", so callers cannot tell absent, numeric and
// empty apart.
std::string text_of(const json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

// Starts from {"ok":true} and copies each given member in; a member named "ok" would overwrite it.
RpcResult ok(const json::object& members = {}) {
  json::object reply{{"ok", true}};
  for (const auto& member : members) reply[member.key()] = member.value();
  return {.payload = json::serialize(reply)};
}

// A linear search; the pointer refers into `users` and is valid only while that vector lives.
const FakeUser* find_by_id(const std::vector<FakeUser>& users, std::string_view user_id) {
  auto it = std::ranges::find(users, user_id, &FakeUser::user_id);
  return it == users.end() ? nullptr : &*it;
}

// A player number, or a user or display name in any letter case.
const FakeUser* find_by_uid_or_name(const std::vector<FakeUser>& users, std::string_view query) {
  // An empty query matches nobody, even a user whose uid or name is empty.
  if (query.empty()) return nullptr;
  // An exact uid match wins before any name is tried, so "100002" finds that uid even if some user
  // is named "100002".
  if (auto it = std::ranges::find(users, query, &FakeUser::uid); it != users.end()) return &*it;
  // Names are compared after ASCII lower-casing, so "FREUNDIN" finds username "freundin". The
  // first matching user in `users` order is taken, checking username and display name together.
  const auto wanted = text::ascii_lower(query);
  auto it = std::ranges::find_if(users, [&](const FakeUser& u) {
    return text::ascii_lower(u.username) == wanted || text::ascii_lower(u.display_name) == wanted;
  });
  return it == users.end() ? nullptr : &*it;
}

// The members shared by co-op answers and notifications; host_name is the display name, not the
// username.
json::object world_members(const FakeWorld& world, const FakeUser& host) {
  return json::object{{"match_id", world.match_id},       {"room_code", world.room_code},
                      {"world_name", world.world_name},   {"join_mode", world.join_mode},
                      {"host_user_id", host.user_id},     {"host_uid", host.uid},
                      {"host_name", host.display_name}};
}

}  // namespace

// Every field below `mutex` is read or written only while that mutex is held, both by the RPCs
// through call and by the free functions through social_of.
struct FakeSocial {
  // A join request waiting for the host's answer; new_id gives it ids such as "request-1".
  struct JoinRequest {
    std::string id;
    std::string host;
    std::string requester;
  };
  struct Outgoing {
    std::string user_id;
    FakeNotification notification;
  };

  explicit FakeSocial(FakeGameServer& s) : server(s) {}

  // Held by reference, so the server must outlive this object.
  FakeGameServer& server;
  std::mutex mutex;
  // user -> (other user, state seen by user), in the order they met
  std::map<std::string, std::vector<std::pair<std::string, int>>, std::less<>> edges;
  std::set<std::string, std::less<>> online;                  // set by the scene
  // A user with any open connection counts as online in friend_view_locked, even when they are not
  // in `online`.
  std::map<std::string, int, std::less<>> open_connections;  // realtime connections per user
  // One world per host; host_world replaces an existing one.
  std::map<std::string, FakeWorld, std::less<>> worlds;  // host -> world
  // A set, so inviting the same friend twice keeps one entry. coop_request_join consumes the entry
  // on the invited player's next join attempt.
  std::set<std::pair<std::string, std::string>> invitations;  // (host, invited player)
  std::vector<JoinRequest> join_requests;
  std::vector<FakeSecurityEvent> log;
  // Shared by every host, so request ids run "request-1", "request-2" and so on across the whole
  // server.
  std::uint64_t next_id = 1;
  // Notifications made under the lock, stored after it is released (the
  // server tells its listener then).
  std::vector<Outgoing> outbox;

  // --- with the mutex held ---

  std::string new_id(std::string_view prefix) { return std::string(prefix) + "-" + std::to_string(next_id++); }

  // The state `user` sees toward `other`, or none when the two never met. The search is linear in
  // user's list.
  std::optional<int> state_locked(std::string_view user, std::string_view other) const {
    auto it = edges.find(user);
    if (it == edges.end()) return std::nullopt;
    for (const auto& [who, state] : it->second) {
      if (who == other) return state;
    }
    return std::nullopt;
  }

  // Changes an existing entry in place, so the list keeps the order in which the two first met; a
  // new pair is appended.
  void set_state_locked(const std::string& user, const std::string& other, int state) {
    auto& list = edges[user];
    for (auto& entry : list) {
      if (entry.first == other) {
        entry.second = state;
        return;
      }
    }
    list.emplace_back(other, state);
  }

  // Removes the edge in both directions whatever its state, whether friend or a request either
  // way. It answers true if either side had an edge.
  bool unlink_locked(const std::string& a, const std::string& b) {
    bool found = false;
    for (auto [user, other] : {std::pair{a, b}, std::pair{b, a}}) {
      auto it = edges.find(user);
      if (it != edges.end()) found |= std::erase_if(it->second, [&](const auto& e) { return e.first == other; }) > 0;
    }
    return found;
  }

  // Only queues the notification: it gets a fresh random UUID and its content is serialized now,
  // while the lock is held. deliver stores the queue later.
  void notify_locked(std::string user_id, int code, std::string subject, std::string sender_id,
                     const json::object& content) {
    outbox.push_back(Outgoing{std::move(user_id),
                              FakeNotification{.id = random_uuid(),
                                               .code = code,
                                               .subject = std::move(subject),
                                               .content = json::serialize(content),
                                               .sender_id = std::move(sender_id)}});
  }

  // A missing id becomes the log's next position ("security-1" for the first entry) and a zero
  // time becomes now. Explicit values are kept.
  void log_locked(FakeSecurityEvent event) {
    if (event.id.empty()) event.id = "security-" + std::to_string(log.size() + 1);
    if (event.at == 0) event.at = now_seconds();
    log.push_back(std::move(event));
  }

  // Friendship request from `from` to `to`; a request already waiting the
  // other way round becomes the friendship.
  RpcResult request_locked(const FakeUser& from, const FakeUser& to) {
    if (from.user_id == to.user_id) return rpc_refusal("Du kannst dich nicht selbst als Freund hinzufuegen.");
    // -1 stands for "never met" and falls to the default branch. If `to` had already asked `from`,
    // asking back accepts: both become friends and `to` is notified.
    switch (state_locked(from.user_id, to.user_id).value_or(-1)) {
      case kFriend: return rpc_refusal("Ihr seid bereits befreundet.");
      case kRequestSent: return rpc_refusal("Die Anfrage wurde bereits gesendet.");
      case kRequestReceived: return befriend_locked(from, to);
      default: break;
    }
    // Both sides are written together, so each one sees the request from its own side.
    set_state_locked(from.user_id, to.user_id, kRequestSent);
    set_state_locked(to.user_id, from.user_id, kRequestReceived);
    notify_locked(to.user_id, kFriendRequest, from.display_name + " moechte mit dir befreundet sein.", from.user_id,
                  json::object{{"user_id", from.user_id}, {"uid", from.uid}});
    return ok();
  }

  // `user` takes the request that `other` sent.
  RpcResult befriend_locked(const FakeUser& user, const FakeUser& other) {
    // The notification goes to `other`, the one whose request was taken, and not to `user`.
    set_state_locked(user.user_id, other.user_id, kFriend);
    set_state_locked(other.user_id, user.user_id, kFriend);
    notify_locked(other.user_id, kFriendAccepted, user.display_name + " hat deine Anfrage angenommen.", user.user_id,
                  json::object{{"user_id", user.user_id}, {"uid", user.uid}});
    return ok();
  }

  // "online" combines the scene's flag with open realtime connections. The coop_* members appear
  // only when the user hosts a world.
  json::object friend_view_locked(const FakeUser& user, int state) const {
    json::object view{{"user_id", user.user_id},
                      {"uid", user.uid},
                      {"username", user.username},
                      {"display_name", user.display_name},
                      {"online", online.contains(user.user_id) || open_connections.contains(user.user_id)},
                      {"state", state},
                      {"world_join_mode", user.world_join_mode},
                      {"role", user.role},
                      {"coop_active", false},
                      {"avatar_url", user.avatar_url}};
    if (auto it = worlds.find(user.user_id); it != worlds.end()) {
      const FakeWorld& world = it->second;
      view["coop_active"] = true;
      view["coop_match_id"] = world.match_id;
      view["coop_world_name"] = world.world_name;
      view["coop_join_mode"] = world.join_mode;
      // Counts the host plus the guests, so 2 guests give 3.
      view["coop_players"] = 1 + world.guests.size();
      view["coop_max_players"] = world.max_players;
    }
    return view;
  }

  // The world a join request names: by room code, else host user id, else
  // host player number. Answers the host too.
  std::pair<FakeWorld*, const FakeUser*> world_named_locked(const std::vector<FakeUser>& users,
                                                            const json::object& request) {
    // Only one key decides: a non-empty room_code wins, so
    // {"room_code":"HAIN42","host_user_id":"x"} ignores the host id. With neither code nor host
    // id, a non-empty host_uid must match.
    const auto code = text_of(request, "room_code");
    const auto host_user_id = text_of(request, "host_user_id");
    const auto host_uid = text_of(request, "host_uid");
    // Worlds whose host is no longer a user are skipped. The map is ordered by host id, and the
    // first world that matches is answered.
    for (auto& [host_id, world] : worlds) {
      const FakeUser* host = find_by_id(users, host_id);
      if (!host) continue;
      const bool named = !code.empty()           ? world.room_code == code
                         : !host_user_id.empty() ? host_id == host_user_id
                                                 : !host_uid.empty() && host->uid == host_uid;
      if (named) return {&world, host};
    }
    return {nullptr, nullptr};
  }

  // --- RPCs (the caller's user id and the parsed payload) ---

  RpcResult list_friends(const std::vector<FakeUser>& users, const FakeUser& caller, const json::object&) {
    // Lists every edge of the caller with its state, including requests in both directions. Edges
    // to users the server no longer has are left out.
    json::array friends;
    if (auto it = edges.find(caller.user_id); it != edges.end()) {
      for (const auto& [other, state] : it->second) {
        if (const FakeUser* user = find_by_id(users, other)) friends.push_back(friend_view_locked(*user, state));
      }
    }
    return ok(json::object{{"friends", std::move(friends)}});
  }

  // When nothing matches, the answer is an object with ok and found both false, not a refusal. A
  // name works as well as a uid.
  RpcResult find_by_uid(const std::vector<FakeUser>& users, const FakeUser&, const json::object& request) {
    const FakeUser* found = find_by_uid_or_name(users, text_of(request, "uid"));
    if (!found) {
      return {.payload = json::serialize(
                  json::object{{"ok", false}, {"found", false}, {"error", "Kein Spieler mit dieser UID oder diesem Namen."}})};
    }
    return ok(json::object{{"found", true},
                           {"user_id", found->user_id},
                           {"uid", found->uid},
                           {"username", found->username},
                           {"display_name", found->display_name},
                           {"role", found->role}});
  }

  // Same lookup as find_by_uid; request_locked then decides between a new request, a refusal and
  // an acceptance.
  RpcResult add_friend_by_uid(const std::vector<FakeUser>& users, const FakeUser& caller,
                              const json::object& request) {
    const auto query = text_of(request, "uid");
    if (query.empty()) return rpc_refusal("Bitte eine UID oder einen Spielernamen angeben.");
    const FakeUser* target = find_by_uid_or_name(users, query);
    if (!target) return rpc_refusal("Spieler nicht gefunden.");
    return request_locked(caller, *target);
  }

  // Only the receiving side of a pending request can accept; the sender, a friend or a stranger
  // gets the refusal.
  RpcResult accept_friend(const std::vector<FakeUser>& users, const FakeUser& caller, const json::object& request) {
    const FakeUser* other = find_by_id(users, text_of(request, "user_id"));
    if (!other || state_locked(caller.user_id, other->user_id) != kRequestReceived) {
      return rpc_refusal("Keine offene Freundschaftsanfrage von diesem Spieler.");
    }
    return befriend_locked(caller, *other);
  }

  // The other id is not looked up. The refusal comes only from there being no edge, and the same
  // RPC also withdraws or declines a request.
  RpcResult remove_friend(const std::vector<FakeUser>&, const FakeUser& caller, const json::object& request) {
    if (!unlink_locked(caller.user_id, text_of(request, "user_id"))) {
      return rpc_refusal("Dieser Spieler ist weder Freund noch angefragt.");
    }
    return ok();
  }

  // Only the three listed modes are taken. The mode is stored on the server's user, not in this
  // module's state.
  RpcResult set_world_join_mode(const std::vector<FakeUser>&, const FakeUser& caller, const json::object& request) {
    const auto mode = text_of(request, "join_mode");
    if (mode != "private" && mode != "ask" && mode != "open") return rpc_refusal("Unbekannter Beitrittsmodus.");
    server.update_user(caller.user_id, [&](FakeUser& u) { u.world_join_mode = mode; });
    return ok();
  }

  // The caller must host a world and the target must already be a friend. The invitation stays in
  // `invitations` until the target uses it in coop_request_join.
  RpcResult coop_invite_friend(const std::vector<FakeUser>& users, const FakeUser& caller,
                               const json::object& request) {
    auto it = worlds.find(caller.user_id);
    if (it == worlds.end()) return rpc_refusal("Du hast gerade keine Welt geoeffnet.");
    const FakeUser* target = find_by_id(users, text_of(request, "target_user_id"));
    if (!target) return rpc_refusal("Spieler nicht gefunden.");
    if (state_locked(caller.user_id, target->user_id) != kFriend) {
      return rpc_refusal("Nur Freunde koennen eingeladen werden.");
    }
    const FakeWorld& world = it->second;
    invitations.emplace(caller.user_id, target->user_id);
    auto content = world_members(world, caller);
    content["kind"] = "coop_invite";
    content["expires_at"] = now_seconds() + kNotificationLifetime;
    notify_locked(target->user_id, kInvite, caller.display_name + " laedt dich in " + world.world_name + " ein.",
                  caller.user_id, content);
    return ok(json::object{{"match_id", world.match_id}});
  }

  // The checks run in this order: a non-empty request, a world found, not the caller's own world,
  // and room. A guest, an invited player or anyone in an open world is approved at once. In an
  // "ask" world a request is queued, and every other mode is refused as private.
  RpcResult coop_request_join(const std::vector<FakeUser>& users, const FakeUser& caller,
                              const json::object& request) {
    if (request.empty()) return rpc_refusal("Bitte Gastgeber oder Raumcode angeben.");
    auto [world, host] = world_named_locked(users, request);
    if (!world) return rpc_refusal("Welt nicht gefunden.");
    if (host->user_id == caller.user_id) return rpc_refusal("Das ist deine eigene Welt.");
    auto answer = world_members(*world, *host);
    const bool guest = std::ranges::find(world->guests, caller.user_id) != world->guests.end();
    // The host counts as a player. With max_players 4 and 3 guests, 1 + 3 >= 4 refuses a newcomer,
    // while an existing guest still gets back in.
    if (!guest && 1 + static_cast<int>(world->guests.size()) >= world->max_players) {
      return rpc_refusal("Die Welt ist voll.");
    }
    // The invitation is consumed whenever this line is reached, even when the caller is already a
    // guest or the world is open.
    const bool invited = invitations.erase({host->user_id, caller.user_id}) > 0;
    if (guest || invited || world->join_mode == "open") {
      if (!guest) world->guests.push_back(caller.user_id);
      answer["status"] = "approved";
      return ok(answer);
    }
    // Only "ask" goes on to the request path.
    if (world->join_mode != "ask") return rpc_refusal("Diese Welt ist privat.");
    answer["match_id"] = "";  // the host decides first
    answer["status"] = "pending";
    const bool waiting = std::ranges::any_of(join_requests, [&](const JoinRequest& r) {
      return r.host == host->user_id && r.requester == caller.user_id;
    });
    // Asking the same host again answers "pending" without storing or notifying a second time.
    if (waiting) return ok(answer);
    JoinRequest pending{new_id("request"), host->user_id, caller.user_id};
    json::object content{{"kind", "join_request"},
                         {"request_id", pending.id},
                         {"requester_user_id", caller.user_id},
                         {"requester_uid", caller.uid},
                         {"requester_name", caller.display_name},
                         {"match_id", world->match_id},
                         {"room_code", world->room_code},
                         {"world_name", world->world_name},
                         {"expires_at", now_seconds() + kNotificationLifetime}};
    notify_locked(host->user_id, kJoinRequest, caller.display_name + " moechte deiner Welt beitreten.",
                  caller.user_id, content);
    // Stored so that coop_respond_join_request can find it by host and requester.
    join_requests.push_back(std::move(pending));
    return ok(answer);
  }

  // A request is found by the caller as host and by requester_user_id; request_id is not read. A
  // missing request, world or requester all give the same refusal.
  RpcResult coop_respond_join_request(const std::vector<FakeUser>& users, const FakeUser& caller,
                                      const json::object& request) {
    const auto requester_id = text_of(request, "requester_user_id");
    const auto* accept = request.if_contains("accept");
    auto pending = std::ranges::find_if(join_requests, [&](const JoinRequest& r) {
      return r.host == caller.user_id && r.requester == requester_id;
    });
    auto world = worlds.find(caller.user_id);
    const FakeUser* requester = find_by_id(users, requester_id);
    if (pending == join_requests.end() || world == worlds.end() || !requester) {
      return rpc_refusal("Keine offene Beitrittsanfrage von diesem Spieler.");
    }
    // Checked after the lookup, so an invalid "accept" leaves the request waiting.
    if (!accept || !accept->is_bool()) return rpc_refusal("Bitte annehmen oder ablehnen.");
    auto content = world_members(world->second, caller);
    content["request_id"] = pending->id;
    // The request is removed before either answer, so each request can be answered only once.
    join_requests.erase(pending);
    if (accept->get_bool()) {
      world->second.guests.push_back(requester->user_id);
      content["kind"] = "join_approved";
      notify_locked(requester->user_id, kJoinApproved, caller.display_name + " hat deine Anfrage angenommen.",
                    caller.user_id, content);
    } else {
      content["kind"] = "join_declined";
      // The decline carries an empty match_id, so it names no world to join.
      content["match_id"] = "";
      notify_locked(requester->user_id, kJoinDeclined, caller.display_name + " hat deine Anfrage abgelehnt.",
                    caller.user_id, content);
    }
    return ok();
  }

  // Looks a world up by room code alone; an empty code is refused without a search. The answer
  // adds max_players and player_count, which counts the host plus the guests.
  RpcResult coop_resolve_code(const std::vector<FakeUser>& users, const FakeUser&, const json::object& request) {
    const auto code = text_of(request, "room_code");
    auto [world, host] = code.empty() ? std::pair<FakeWorld*, const FakeUser*>{}
                                      : world_named_locked(users, json::object{{"room_code", code}});
    if (!world) return rpc_refusal("Unbekannter Raumcode.");
    auto answer = world_members(*world, *host);
    answer["max_players"] = world->max_players;
    answer["player_count"] = 1 + world->guests.size();
    return ok(answer);
  }

  // `target` points into the copy of the users taken in call, so target->role below is still the
  // old role after update_user, giving for example "player -> admin durch verwalter".
  RpcResult admin_set_role(const std::vector<FakeUser>& users, const FakeUser& caller, const json::object& request) {
    const FakeUser* target = find_by_uid_or_name(users, text_of(request, "uid"));
    if (!target) return rpc_refusal("Spieler nicht gefunden.");
    const auto role = text_of(request, "role");
    if (role != "player" && role != "tester" && role != "moderator" && role != "admin") {
      return rpc_refusal("Unbekannte Rolle.");
    }
    server.update_user(target->user_id, [&](FakeUser& u) { u.role = role; });
    log_locked(FakeSecurityEvent{.user_id = target->user_id,
                                 .kind = "role_changed",
                                 .detail = target->role + " -> " + role + " durch " + caller.username});
    return ok();
  }

  // "banned" must be a bool. When "target_uid" is present the target is found by uid or name,
  // otherwise by "target_user_id".
  RpcResult admin_set_ban(const std::vector<FakeUser>& users, const FakeUser& caller, const json::object& request) {
    const auto* banned = request.if_contains("banned");
    if (!banned || !banned->is_bool()) return rpc_refusal("Bitte sperren oder entsperren.");
    const FakeUser* target = request.contains("target_uid")
                                 ? find_by_uid_or_name(users, text_of(request, "target_uid"))
                                 : find_by_id(users, text_of(request, "target_user_id"));
    if (!target) return rpc_refusal("Spieler nicht gefunden.");
    // Only banning oneself is refused; unbanning oneself is allowed.
    if (banned->get_bool() && target->user_id == caller.user_id) return rpc_refusal("Du kannst dich nicht selbst sperren.");
    // An unban clears the stored reason.
    const auto reason = banned->get_bool() ? text_of(request, "reason") : std::string();
    server.update_user(target->user_id, [&](FakeUser& u) {
      u.banned = banned->get_bool();
      u.ban_reason = reason;
    });
    // With an empty reason by "verwalter", the detail reads "ohne Grund (verwalter)".
    log_locked(FakeSecurityEvent{.user_id = target->user_id,
                                 .kind = banned->get_bool() ? "ban" : "unban",
                                 .detail = (reason.empty() ? std::string("ohne Grund") : reason) + " (" +
                                           caller.username + ")",
                                 .severity = "warn"});
    return ok();
  }

  RpcResult admin_list_security_events(const std::vector<FakeUser>&, const FakeUser&, const json::object&) {
    json::array events;
    // Walks the log backwards, so the newest event comes first.
    for (auto it = log.rbegin(); it != log.rend(); ++it) {
      events.push_back(json::object{{"id", it->id},
                                    {"user_id", it->user_id},
                                    {"kind", it->kind},
                                    {"detail", it->detail},
                                    {"at", it->at},
                                    {"severity", it->severity}});
    }
    return ok(json::object{{"events", std::move(events)}});
  }

  // --- dispatch ---

  using Rpc = RpcResult (FakeSocial::*)(const std::vector<FakeUser>&, const FakeUser&, const json::object&);

  // The users are copied before the lock is taken, and an unknown caller is reported (code 5)
  // before a bad payload (code 3). A non-admin calling an admin RPC is logged as "admin_denied"
  // and refused; the role is lower-cased first, so "Admin" passes.
  RpcResult call(Rpc rpc, const RpcCall& call, bool admin_only) {
    RpcResult result;
    {
      const auto users = server.users();
      std::lock_guard lock(mutex);
      const FakeUser* caller = find_by_id(users, call.user_id);
      json::error_code ec;
      auto payload = json::parse(call.payload, ec);
      if (!caller) {
        result = rpc_error("Account existiert nicht mehr.", 5);
      } else if (ec || !payload.is_object()) {
        result = rpc_error("Ungueltige Anfrage.", 3);
      } else if (admin_only && text::ascii_lower(caller->role) != "admin") {
        log_locked(FakeSecurityEvent{.user_id = caller->user_id,
                                     .kind = "admin_denied",
                                     .detail = call.id + " ohne Admin-Rechte",
                                     .severity = "warn"});
        result = rpc_refusal("Keine Berechtigung.");
      } else {
        result = (this->*rpc)(users, *caller, payload.get_object());
      }
    }
    // Runs after the lock's scope has ended, so the server stores the queued notifications without
    // this mutex held.
    deliver();
    return result;
  }

  // Swaps the whole outbox out under the lock, then stores the notifications in the order they
  // were queued. A concurrent call's deliver may pick up notifications that another call queued.
  void deliver() {
    std::vector<Outgoing> out;
    {
      std::lock_guard lock(mutex);
      out.swap(outbox);
    }
    for (auto& n : out) server.add_notification(n.user_id, std::move(n.notification));
  }
};

// Creates the module and registers its 13 RPCs. The handlers capture a raw pointer, so the
// returned shared_ptr must keep the module alive while the server can still call them.
std::shared_ptr<FakeSocial> install_social_module(FakeGameServer& server) {
  auto social = std::make_shared<FakeSocial>(server);
  struct Entry {
    const char* id;
    FakeSocial::Rpc rpc;
    bool admin_only;
  };
  const Entry entries[] = {
      {"list_friends", &FakeSocial::list_friends, false},
      {"find_by_uid", &FakeSocial::find_by_uid, false},
      {"add_friend_by_uid", &FakeSocial::add_friend_by_uid, false},
      {"accept_friend", &FakeSocial::accept_friend, false},
      {"remove_friend", &FakeSocial::remove_friend, false},
      {"set_world_join_mode", &FakeSocial::set_world_join_mode, false},
      {"coop_invite_friend", &FakeSocial::coop_invite_friend, false},
      {"coop_request_join", &FakeSocial::coop_request_join, false},
      {"coop_respond_join_request", &FakeSocial::coop_respond_join_request, false},
      {"coop_resolve_code", &FakeSocial::coop_resolve_code, false},
      {"admin_set_role", &FakeSocial::admin_set_role, true},
      {"admin_set_ban", &FakeSocial::admin_set_ban, true},
      {"admin_list_security_events", &FakeSocial::admin_list_security_events, true},
  };
  // The server outlives its handlers' calls: its thread stops before it goes.
  FakeSocial* module = social.get();
  for (const auto& e : entries) {
    // `e` is copied into each handler, so the local table may go out of scope.
    server.on_rpc(e.id, [module, e](const RpcCall& call) { return module->call(e.rpc, call, e.admin_only); });
  }
  return social;
}

// Returns the literal "null" when the user hosts no world; player_count counts the host plus the
// guests.
std::string active_lobby_json(FakeGameServer& server, std::string_view user_id) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  auto it = social.worlds.find(user_id);
  if (it == social.worlds.end()) return "null";
  const FakeWorld& world = it->second;
  return json::serialize(json::object{{"match_id", world.match_id},
                                      {"room_code", world.room_code},
                                      {"world_name", world.world_name},
                                      {"join_mode", world.join_mode},
                                      {"max_players", world.max_players},
                                      {"player_count", 1 + world.guests.size()}});
}

// Both users are looked up before the lock is taken, and if either is missing nothing changes.
// deliver runs in both cases, so a queued notice is stored after the lock is released.
void request_friendship(FakeGameServer& server, std::string_view from_user_id, std::string_view to_user_id) {
  auto& social = social_of(server);
  auto from = server.user(from_user_id);
  auto to = server.user(to_user_id);
  if (from && to) {
    std::lock_guard lock(social.mutex);
    social.request_locked(*from, *to);
  }
  social.deliver();
}

// Sets both sides to friend directly, without a notification and without checking that the users
// exist; it also overwrites any pending request.
void make_friends(FakeGameServer& server, std::string_view a_user_id, std::string_view b_user_id) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  social.set_state_locked(std::string(a_user_id), std::string(b_user_id), kFriend);
  social.set_state_locked(std::string(b_user_id), std::string(a_user_id), kFriend);
}

std::optional<int> friend_state(FakeGameServer& server, std::string_view user_id, std::string_view other_user_id) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  return social.state_locked(user_id, other_user_id);
}

// Removes the user only from the scene's set; a user with an open realtime connection still
// appears online.
void set_online(FakeGameServer& server, std::string_view user_id, bool online) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  if (online) {
    social.online.emplace(user_id);
  } else if (auto it = social.online.find(user_id); it != social.online.end()) {
    social.online.erase(it);
  }
}

// Adds `change`, for example +1 on open and -1 on close, and drops the entry at zero or below. An
// extra close therefore leaves no negative count behind.
void count_connection(FakeGameServer& server, std::string_view user_id, int change) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  auto [it, added] = social.open_connections.try_emplace(std::string(user_id), 0);
  it->second += change;
  if (it->second <= 0) social.open_connections.erase(it);
}

// Returns confirmed friends only, in the order they met; pending requests either way are left out.
std::vector<std::string> friend_ids(FakeGameServer& server, std::string_view user_id) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  std::vector<std::string> ids;
  if (auto it = social.edges.find(user_id); it != social.edges.end()) {
    for (const auto& [other, state] : it->second) {
      if (state == kFriend) ids.push_back(other);
    }
  }
  return ids;
}

void host_world(FakeGameServer& server, std::string_view host_user_id, FakeWorld world) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  social.worlds.insert_or_assign(std::string(host_user_id), std::move(world));
}

// Answers a copy, so the caller can use it after the lock is released.
std::optional<FakeWorld> hosted_world(FakeGameServer& server, std::string_view host_user_id) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  auto it = social.worlds.find(host_user_id);
  return it == social.worlds.end() ? std::nullopt : std::optional<FakeWorld>(it->second);
}

void log_security_event(FakeGameServer& server, FakeSecurityEvent event) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  social.log_locked(std::move(event));
}

// A copy of the whole log, oldest first.
std::vector<FakeSecurityEvent> security_events(FakeGameServer& server) {
  auto& social = social_of(server);
  std::lock_guard lock(social.mutex);
  return social.log;
}

}  // namespace vb::test
