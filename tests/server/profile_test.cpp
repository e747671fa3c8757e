/*
 * Tests how the signed-in profile is assembled from two server replies. The strict profile reader
 * fails on missing required members, wrong types, duplicates and trailing text, and fills defaults
 * for the rest. The storage reader and cloud_save_from turn the save objects into a CloudSave.
 * get_my_profile, run against the fake game server, sends the profile RPC first and only after it
 * succeeds reads the player's two save objects. A failed or unreadable storage read just leaves no
 * save, while any profile failure fails the whole load with a message.
 */
#include "server/profile.hpp"

#include <gtest/gtest.h>

#include "base/json/write.hpp"
#include "support/server_fixture.hpp"

namespace vb::server {
namespace {

using test::CannedReply;
using test::ServerTest;
using test::StoredObject;

// Absent optional members default: display_name empty, world_join_mode "ask", banned false,
// ban_reason empty. The role keeps its spaces and case, and unknown members and trailing
// whitespace are accepted.
TEST(RpcProfileReader, DefaultsAndTextsAsReceived) {
  auto profile = parse_rpc_profile(R"({"user_id":"u","username":"n","uid":"7","role":" Admin ","extra":[{}]} )");
  ASSERT_TRUE(profile) << profile.error();
  EXPECT_EQ(profile->display_name, "");
  EXPECT_EQ(profile->world_join_mode, "ask");
  EXPECT_EQ(profile->role, " Admin ");
  EXPECT_FALSE(profile->banned);
  EXPECT_EQ(profile->ban_reason, "");
}

// Errors are compared whole, position included; the column is where parsing stopped, e.g. 30 is
// the closing brace of the first payload, where the missing uid is noticed.
TEST(RpcProfileReader, Failures) {
  struct Case {
    const char* payload;
    const char* error;
  } cases[] = {
      {R"({"user_id":"u","username":"n"})", "missing field `uid` at line 1 column 30"},
      {R"({"username":"n"})", "missing field `user_id` at line 1 column 16"},
      {R"({"user_id":"u","username":"n","uid":"1","display_name":null})",
       "invalid type: null, expected a string at line 1 column 59"},
      {R"({"user_id":"u","username":"n","uid":1})", "invalid type: integer `1`, expected a string at line 1 column 37"},
      {R"({"user_id":"u","username":"n","uid":"1","banned":null})",
       "invalid type: null, expected a boolean at line 1 column 53"},
      {R"({"user_id":"u","username":"n","uid":"1","role":"a","role":"b"})", "duplicate field `role` at line 1 column 57"},
      {R"({"user_id":"u","username":"n","uid":"1"}x)", "trailing characters at line 1 column 41"},
  };
  for (const auto& c : cases) {
    auto profile = parse_rpc_profile(c.payload);
    ASSERT_FALSE(profile) << c.payload;
    EXPECT_EQ(profile.error(), c.error);
  }
}

// Each string becomes one StorageObject, in the order given, standing in for a reply's list.
StorageListResponse objects(std::vector<std::string> values) {
  StorageListResponse r;
  for (auto& v : values) r.objects.push_back(StorageObject{std::move(v)});
  return r;
}

// The first object in reply order is taken whose value is a JSON object with day or saved_at and
// without a boolean `empty` of true. A member of the wrong type reads as zero: day 14.0 and a day
// beyond int64 give 0, and saved_at 1e3 gives 0, while an integer time of 1 reads as 1.0.
TEST(CloudSaveFrom, FirstQualifyingObjectInReplyOrder) {
  struct Case {
    std::vector<std::string> values;
    CloudSave save;
  } cases[] = {
      {{}, {}},
      {{R"({"empty":true,"day":3})", R"({"day":5,"time":0.25,"saved_at":1767225600})"}, {true, 5, 0.25, 1767225600}},
      {{R"({"saved_at":42})"}, {true, 0, 0, 42}},
      {{R"({"day":null})"}, {true, 0, 0, 0}},
      {{R"({"day":14.0,"time":1})"}, {true, 0, 1.0, 0}},
      {{R"({"day":-3})"}, {true, -3, 0, 0}},
      {{R"({"day":9223372036854775808,"saved_at":1e3})"}, {true, 0, 0, 0}},
      {{R"({"empty":false,"day":2})"}, {true, 2, 0, 0}},
      {{R"({"empty":"true","day":2})"}, {true, 2, 0, 0}},
      {{"not json", "", "[1]", R"("day")", "12", R"({"time":0.5})"}, {}},
      {{"not json", R"({"day":1,"time":"x"})", R"({"day":2})"}, {true, 1, 0, 0}},
  };
  // The first value names the case in the message.
  for (const auto& c : cases) {
    EXPECT_EQ(cloud_save_from(objects(c.values)), c.save) << (c.values.empty() ? "" : c.values[0]);
  }
}

// Missing objects and an object without value are accepted, but one null value fails the whole
// reply even when a good object follows, as do null objects, non-object entries and trailing text.
TEST(StorageListReader, WholeReplyFailsOnOneBadObject) {
  EXPECT_TRUE(parse_storage_list_response("{}"));
  EXPECT_TRUE(parse_storage_list_response(R"({"objects":[{"collection":"saves"}]})"));
  for (const char* body : {R"({"objects":[{"value":null},{"value":"{\"day\":1}"}]})", R"({"objects":[null]})",
                           R"({"objects":null})", R"({"objects":[5]})", "[]x"}) {
    EXPECT_FALSE(parse_storage_list_response(body)) << body;
  }
}

// time is always written with a fraction (0 as 0.0), while day and saved_at are written as
// integers.
TEST(CloudSaveWriter, TimeAlwaysAsFloatingPoint) {
  EXPECT_EQ(json::to_json(CloudSave{}), R"({"has_save":false,"day":0,"time":0.0,"saved_at":0})");
  EXPECT_EQ(json::to_json(CloudSave{true, -3, 0.375, 1767225600}),
            R"({"has_save":true,"day":-3,"time":0.375,"saved_at":1767225600})");
}

// Each test gets one session token for the test player when the fixture is built, so every load
// and request check uses the same bearer token.
class GetMyProfileTest : public ServerTest {
 protected:
  Result<LoadedProfile> load(std::string url) { return test::text_of(run(get_my_profile(*http, std::move(url), token))); }
  static const std::string& player_id() { return test::test_player().user_id; }
  std::string token = session();
};

TEST_F(GetMyProfileTest, SignedInViewWithCloudSave) {
  server.update_user(player_id(), [](test::FakeUser& u) {
    u.role = " Moderator";
    u.world_join_mode = "closed";
  });
  server.put_object(StoredObject{"saves", "world_meta", player_id(), R"({"day":5,"time":0.25,"saved_at":99})"});
  server.put_object(StoredObject{"saves", "world_state", player_id(), R"({"empty":true,"day":3})"});

  // The spaces and trailing slash must not stop the requests from reaching the server.
  const std::string url = "  " + server.url() + "/ ";
  auto loaded = load(url);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(loaded->user_id, player_id());
  const auto& v = loaded->view;
  EXPECT_TRUE(v.logged_in);
  EXPECT_EQ(v.user_id, player_id());
  EXPECT_EQ(v.username, "spieler");
  EXPECT_EQ(v.display_name, "Spieler Eins");
  EXPECT_EQ(v.uid, "100001");
  EXPECT_EQ(v.role, "moderator");
  EXPECT_EQ(v.world_join_mode, "closed");
  EXPECT_EQ(v.avatar_url, "ellie_leere");
  EXPECT_EQ(v.server_url, url);  // exactly as passed in
  EXPECT_EQ(v.cloud_save, (CloudSave{true, 5, 0.25, 99}));
  EXPECT_FALSE(v.active_lobby);

  // The RPC first, then the storage read of the profile's own two objects.
  auto sent = server.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].path, "/v2/rpc/get_my_profile");
  // The RPC body is an empty JSON object sent as a JSON string, not as a bare object.
  EXPECT_EQ(sent[0].body, R"("{}")");
  EXPECT_EQ(sent[1].method, "POST");
  EXPECT_EQ(sent[1].path, "/v2/storage");
  EXPECT_EQ(sent[1].header("Authorization"), "Bearer " + token);
  EXPECT_EQ(sent[1].header("Content-Type"), "application/json");
  // world_state is asked for first, but because it is marked empty, the cloud save comes from
  // world_meta.
  EXPECT_EQ(sent[1].body,
            R"({"object_ids":[{"collection":"saves","key":"world_state","user_id":")" + player_id() +
                R"("},{"collection":"saves","key":"world_meta","user_id":")" + player_id() + R"("}]})");
}

// Every reply, from error statuses to a dropped connection, must still load with an empty
// CloudSave. The stored world_meta is never seen, and the reply with a null value is discarded
// whole.
TEST_F(GetMyProfileTest, FailedStorageReadOnlyMeansNoSave) {
  server.put_object(StoredObject{"saves", "world_meta", player_id(), R"({"day":5})"});
  std::vector<CannedReply> replies = {
      test::nakama_error(401, "Auth token invalid", 16),
      CannedReply{.status = 404, .body = ""},
      CannedReply{.status = 500, .body = "boom", .content_type = "text/plain"},
      CannedReply{.status = 200, .body = "{}"},
      CannedReply{.status = 200, .body = R"({"objects":[]})"},
      CannedReply{.status = 200, .body = R"({"objects":[{"value":null},{"value":"{\"day\":5}"}]})"},
      CannedReply{.status = 200, .body = "<html>"},
      CannedReply{.drop_connection = true},
  };
  for (const auto& reply : replies) {
    server.set_reply("POST", "/v2/storage", reply);
    auto loaded = load(server.url());
    ASSERT_TRUE(loaded) << reply.body << ": " << loaded.error();
    EXPECT_EQ(loaded->view.cloud_save, CloudSave{}) << reply.body;
  }
}

// A parse failure gets a prefix before the parser's message, and a server error's text is passed
// on unprefixed.
TEST_F(GetMyProfileTest, ProfileFailures) {
  server.update_user(player_id(), [](test::FakeUser& u) { u.profile_payload = R"({"user_id":"user-1","username":"s"})"; });
  EXPECT_EQ(load(server.url()).error(),
            "Profil konnte nicht geparst werden: missing field `uid` at line 1 column 35");

  server.set_reply("POST", "/v2/rpc/get_my_profile", test::nakama_error(401, "Auth token invalid", 16));
  EXPECT_EQ(load(server.url()).error(), "Auth token invalid");

  server.set_reply("POST", "/v2/rpc/get_my_profile", CannedReply{.status = 200, .body = "null"});
  EXPECT_TRUE(load(server.url()).error().starts_with("Ungueltige RPC-Antwort: ")) << load(server.url()).error();

  // No storage read after a failed profile.
  EXPECT_TRUE(server.requests_to("/v2/storage").empty());
}

// A wrong type inside active_lobby fails the whole profile, unlike bad save values, which only
// fall back to defaults.
TEST_F(GetMyProfileTest, BadActiveLobbyFailsTheLoad) {
  server.update_user(player_id(), [](test::FakeUser& u) {
    u.profile_payload = R"({"user_id":"user-1","username":"s","uid":"1","active_lobby":{"match_id":"m","max_players":4.5}})";
  });
  auto loaded = load(server.url());
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().starts_with("Profil konnte nicht geparst werden: invalid type: floating point `4.5`"))
      << loaded.error();
}

}  // namespace
}  // namespace vb::server
