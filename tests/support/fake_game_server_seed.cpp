// The demo accounts of the standalone fake server and the end-to-end tests.
#include "fake_game_server.hpp"

namespace vb::test {

void seed_demo_accounts(FakeGameServer& server) {
  server.add_user(FakeUser{.email = "spieler@example.com",
                           .password = "geheimes-passwort",
                           .user_id = "0c5f2a0e-4d1b-4b8e-9f51-7a1b2c3d4e01",
                           .username = "spieler",
                           .display_name = "Spieler Eins",
                           .uid = "100001",
                           .world_join_mode = "ask",
                           .avatar_url = "ellie_leere"});
  server.add_user(FakeUser{.email = "freundin@example.com",
                           .password = "freundin-passwort",
                           .user_id = "0c5f2a0e-4d1b-4b8e-9f51-7a1b2c3d4e02",
                           .username = "freundin",
                           .display_name = "Freundin",
                           .uid = "100002",
                           .world_join_mode = "open",
                           .avatar_url = "ellie_lichtung"});
  server.add_user(FakeUser{.email = "admin@example.com",
                           .password = "admin-passwort",
                           .user_id = "0c5f2a0e-4d1b-4b8e-9f51-7a1b2c3d4e03",
                           .username = "verwalter",
                           .display_name = "Verwalter",
                           .uid = "100003",
                           .role = "admin"});

  const std::string player = "0c5f2a0e-4d1b-4b8e-9f51-7a1b2c3d4e01";
  server.put_object(StoredObject{.collection = "saves",
                                 .key = "world_meta",
                                 .user_id = player,
                                 .value = R"({"day":12,"time":0.375,"saved_at":1767225600})"});
  server.add_friend(player, R"({"user_id":"0c5f2a0e-4d1b-4b8e-9f51-7a1b2c3d4e02","uid":"100002",)"
                            R"("username":"freundin","display_name":"Freundin","online":true,"state":0,)"
                            R"("world_join_mode":"open","role":"player","coop_active":false,)"
                            R"("avatar_url":"ellie_lichtung"})");
  server.add_notification(player, FakeNotification{
                                      .id = "b7d1e9c4-0000-4000-8000-000000000001",
                                      .code = 101,
                                      .subject = "Einladung in eine Welt",
                                      .content = R"({"kind":"invite","match_id":"match-1","room_code":"HAIN42",)"
                                                 R"("world_name":"Lichtung","host_user_id":"0c5f2a0e-4d1b-4b8e-9f51-7a1b2c3d4e02",)"
                                                 R"("host_uid":"100002","host_name":"Freundin","join_mode":"open"})",
                                      .sender_id = "0c5f2a0e-4d1b-4b8e-9f51-7a1b2c3d4e02",
                                  });
}

}  // namespace vb::test
