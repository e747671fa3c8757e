// The demo accounts of the standalone fake server, the end-to-end tests and
// the native tests.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "fake_game_server.hpp"
#include "fake_game_server_social.hpp"

namespace vb::test {

// Each demo account is a function-local static that is built on the first call and returned by
// reference. Every caller therefore sees the same object and the same user id.
const FakeUser& demo_player() {
  static const FakeUser user{.email = "spieler@example.com",
                             .password = "geheimes-passwort",
                             .user_id = "5c0e8a2d-3f41-4b7a-9d26-8e1f0b7c4a13",
                             .username = "spieler",
                             .display_name = "Spieler Eins",
                             .uid = "100001",
                             .world_join_mode = "ask",
                             .avatar_url = "ellie_leere"};
  return user;
}

const FakeUser& demo_friend() {
  static const FakeUser user{.email = "freundin@example.com",
                             .password = "freundin-passwort",
                             .user_id = "9a7d1c64-2e85-4f03-b1d9-6c2a4e8f0b57",
                             .username = "freundin",
                             .display_name = "Freundin",
                             .uid = "100002",
                             .world_join_mode = "open",
                             .avatar_url = "ellie_lichtung"};
  return user;
}

// No world_join_mode or avatar_url is given here, so those fields keep FakeUser's defaults. Of the
// three demo accounts, only this one sets a role.
const FakeUser& demo_admin() {
  static const FakeUser user{.email = "admin@example.com",
                             .password = "admin-passwort",
                             .user_id = "e3b86f10-7c2d-4a95-8e41-2d9f5a6c1b08",
                             .username = "verwalter",
                             .display_name = "Verwalter",
                             .uid = "100003",
                             .role = "admin"};
  return user;
}

// The users must be added before the social calls below. request_friendship looks both users up on
// the server and changes nothing when either is missing.
void seed_demo_accounts(FakeGameServer& server) {
  server.add_user(demo_player());
  server.add_user(demo_friend());
  server.add_user(demo_admin());

  // These reference the static accounts, so they stay valid for the rest of the function.
  const std::string& player = demo_player().user_id;
  const std::string& friend_id = demo_friend().user_id;
  const std::string& admin = demo_admin().user_id;
  server.put_object(StoredObject{.collection = "saves",
                                 .key = "world_meta",
                                 .user_id = player,
                                 .value = R"({"day":12,"time":0.375,"saved_at":1767225600})"});

  // The friend is online and hosts an open world, into which she invited the player.
  make_friends(server, player, friend_id);
  set_online(server, friend_id, true);
  // host_world replaces any world the friend already hosts, so calling the seed twice leaves one
  // world.
  host_world(server, friend_id,
             FakeWorld{.match_id = "match-1", .room_code = "HAIN42", .world_name = "Lichtung", .join_mode = "open"});
  // The invitation goes straight to the server instead of through coop_invite_friend, so the
  // social module records no invitation for this pair. A join into "match-1" by the player is
  // still approved, but only because the world's join mode is "open".
  server.add_notification(player, FakeNotification{
                                      .id = "b7d1e9c4-0000-4000-8000-000000000001",
                                      .code = 101,
                                      .subject = "Einladung in eine Welt",
                                      .content = R"({"kind":"coop_invite","match_id":"match-1","room_code":"HAIN42",)"
                                                 R"("world_name":"Lichtung","host_user_id":"user-2",)"
                                                 R"("host_uid":"100002","host_name":"Freundin","join_mode":"open"})",
                                      .sender_id = friend_id,
                                  });
  // The admin asked the player for friendship.
  request_friendship(server, admin, player);

  // What the admin finds in the security log.
  log_security_event(server, FakeSecurityEvent{.user_id = friend_id,
                                               .kind = "login_failed",
                                               .detail = "3 falsche Passwoerter in Folge",
                                               .at = 1767218400,
                                               .severity = "warn"});
  // Both events give an explicit "at", so log_locked keeps that time instead of the current one.
  // Where an event's id is left empty, log_locked numbers it by its position in the log.
  log_security_event(server, FakeSecurityEvent{.user_id = player,
                                               .kind = "role_changed",
                                               .detail = "tester -> player durch verwalter",
                                               .at = 1767222000});
}

// Adds the users numbered first to first+count-1 and links each of them to `user_id`. A count of 0
// or less adds nothing.
void seed_many_friends(FakeGameServer& server, std::string_view user_id, int first, int count) {
  for (int n = first; n < first + count; ++n) {
    // A UUID that shows its number: "6d616e79" is "many" in hex.
    char id_text[40];
    // %012d pads n to twelve digits, so n = 7 gives the last group "000000000007" and the whole id
    // fills 36 of the 40 bytes.
    std::snprintf(id_text, sizeof id_text, "6d616e79-0000-4000-8000-%012d", n);
    const std::string id = id_text;
    // For n of 0 or more the uid is at least 500000, above the demo uids 100001 to 100003.
    server.add_user(FakeUser{.email = "many-" + std::to_string(n) + "@example.com",
                             .password = "viele-passwort",
                             .user_id = id,
                             .username = "freund" + std::to_string(n),
                             .display_name = "Freund " + std::to_string(n),
                             .uid = std::to_string(500000 + n)});
    // n = 10, 20, 30 and so on send a request to `user_id`, while n = 5, 25, 45 and so on receive
    // one from it. Every other n becomes a friend, for example n = 15, because 15 % 20 is 15.
    if (n % 10 == 0) {
      request_friendship(server, id, user_id);
    } else if (n % 20 == 5) {
      request_friendship(server, user_id, id);
    } else {
      make_friends(server, user_id, id);
    }
    // Every third n (0, 3, 6, …) is online. Passing false for the rest only removes them from the
    // scene's set, which they were not in.
    set_online(server, id, n % 3 == 0);
  }
}

// Adds `count` co-op invitations for `user_id`. Each subject shorter than subject_bytes is padded
// to exactly that length, and a subject already longer keeps its length. An expires_at of 0 leaves
// the expiry out of the content.
void seed_many_notifications(FakeGameServer& server, std::string_view user_id, int first, int count,
                             std::size_t subject_bytes, std::int64_t expires_at) {
  // With expires_at 100 the suffix is ,"expires_at":100, which is inserted just before the
  // content's closing brace.
  const std::string expiry = expires_at != 0 ? R"(,"expires_at":)" + std::to_string(expires_at) : "";
  static constexpr std::string_view kFiller = " Komm in meine Welt!";
  for (int n = first; n < first + count; ++n) {
    // A UUID that shows its number: "6e6f7469" is "noti" in hex.
    char id_text[40];
    std::snprintf(id_text, sizeof id_text, "6e6f7469-0000-4000-8000-%012d", n);
    // With n = 3 and subject_bytes 20, the subject starts as "Einladung 3:" (12 bytes) and gets
    // the first 8 bytes of the filler, " Komm in", making 20 bytes. Larger sizes repeat the filler
    // from its start.
    const std::string number = std::to_string(n);
    std::string subject = "Einladung " + number + ":";
    while (subject.size() < subject_bytes) subject += kFiller.substr(0, subject_bytes - subject.size());
    // Code 101 matches the social module's invitation code, but these go straight to the server,
    // so no entry is made in that module's invitations set.
    server.add_notification(user_id, FakeNotification{
                                         .id = id_text,
                                         .code = 101,
                                         .subject = std::move(subject),
                                         .content = R"({"kind":"coop_invite","match_id":"m-)" + number +
                                                    R"(","room_code":"","world_name":"Welt )" + number +
                                                    R"(","host_name":"Fuchs","join_mode":"open")" + expiry + "}",
                                     });
  }
}

}  // namespace vb::test
