// The game's server module inside the fake game server, with the game's
// rules rather than canned replies: friendships (the state a player sees of
// another: 0 friend, 1 request sent, 2 request received), presence, player
// look-up by number or name, world join modes, co-op worlds with room codes,
// invitations and join requests (notifications 101 to 104, answered by the
// host), roles, bans and the security log. Its RPCs:
//
//   list_friends, find_by_uid, add_friend_by_uid, accept_friend,
//   remove_friend, set_world_join_mode, coop_invite_friend,
//   coop_request_join, coop_respond_join_request, coop_resolve_code,
//   admin_set_role, admin_set_ban, admin_list_security_events
//
// A refusal is the payload {"ok":false,"error":"<German text>"}. The admin
// RPCs check the caller's role on every call: anyone but an admin is refused
// with "Keine Berechtigung." and the attempt goes into the security log.
//
// Tests and the standalone program's seed set the scene through the
// functions below; everything else happens through the RPCs.
//
// The module's own lock is taken before the server's, never the other way
// round, and the notifications it makes are stored after it has let go of it.
#pragma once
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fake_game_server.hpp"

namespace vb::test {

// A co-op world hosted by a player.
struct FakeWorld {
  std::string match_id;
  std::string room_code;  // upper case
  std::string world_name;
  std::string join_mode = "ask";  // "private", "ask" or "open"
  int max_players = 4;
  std::vector<std::string> guests;  // user ids besides the host
};

struct FakeSecurityEvent {
  std::string id;  // given by the log when empty
  std::string user_id;
  std::string kind;
  std::string detail;
  std::int64_t at = 0;  // unix seconds; now when 0
  std::string severity = "info";
};

// A friendship request as add_friend_by_uid makes it (with its notification);
// a request the other way round already waiting makes them friends.
void request_friendship(FakeGameServer& server, std::string_view from_user_id, std::string_view to_user_id);
void make_friends(FakeGameServer& server, std::string_view a_user_id, std::string_view b_user_id);
// The state `user_id` sees of `other_user_id`, none when they are unrelated.
std::optional<int> friend_state(FakeGameServer& server, std::string_view user_id, std::string_view other_user_id);
// A player's `online` is true while they have a realtime connection open
// here, or while the scene says they are online (connected through a client
// this fake does not see, such as the game itself).
void set_online(FakeGameServer& server, std::string_view user_id, bool online);
// Used by the realtime endpoint: a connection of the user opened (+1) or closed (-1).
void count_connection(FakeGameServer& server, std::string_view user_id, int change);
// The users the player is friends with (state 0).
std::vector<std::string> friend_ids(FakeGameServer& server, std::string_view user_id);

// Opens (or replaces) the world the player hosts.
void host_world(FakeGameServer& server, std::string_view host_user_id, FakeWorld world);
std::optional<FakeWorld> hosted_world(FakeGameServer& server, std::string_view host_user_id);

void log_security_event(FakeGameServer& server, FakeSecurityEvent event);
// Oldest first.
std::vector<FakeSecurityEvent> security_events(FakeGameServer& server);

// Used by the server itself: the module's state, created with its RPCs when
// the server starts, and the profile's `active_lobby` (JSON text, "null" when
// the player hosts no world).
struct FakeSocial;
std::shared_ptr<FakeSocial> install_social_module(FakeGameServer& server);
FakeSocial& social_of(FakeGameServer& server);
std::string active_lobby_json(FakeGameServer& server, std::string_view user_id);

}  // namespace vb::test
