/*
 * Tests how the co-op records are read and written: the active lobby inside a profile, the
 * resolve-code and join-request replies, and their JSON writers. The lobby is read as a generic
 * value first, so a non-object or a blank match_id means no world. A wrongly typed field fails the
 * whole profile with a positioned message. Replies are read strictly: duplicates, trailing text
 * and non-objects fail, unknown members are skipped, and missing members take defaults. The
 * writers emit every field in declared order.
 */
#include "server/coop_records.hpp"

#include <gtest/gtest.h>

#include "base/json/write.hpp"
#include "server/profile.hpp"

namespace vb::server {
namespace {

// The active world as the profile reader gives it for a member value.
Result<std::optional<ActiveLobbyView>> lobby_in_profile(const std::string& lobby_json) {
  // Wraps the lobby in a minimal valid profile, so only active_lobby decides the outcome, and
  // passes any parse error on unchanged.
  auto profile = parse_rpc_profile(R"({"user_id":"u","username":"n","uid":"1","active_lobby":)" + lobby_json + "}");
  if (!profile) return fail(profile.error());
  return profile->active_lobby;
}

// Any value other than an object, and an object whose match_id is missing or blank (even by
// U+3000), counts as no world rather than as an error.
TEST(ActiveLobby, ValuesThatMeanNoWorld) {
  for (std::string lobby : {"null", R"("m1")", "7", "true", R"(["m1"])", "{}", R"({"match_id":"   "})",
                            "{\"match_id\":\"\u3000\"}", R"({"match_id":""})"}) {
    auto read = lobby_in_profile(lobby);
    ASSERT_TRUE(read) << lobby << ": " << read.error();
    EXPECT_FALSE(read->has_value()) << lobby;
  }
  auto absent = parse_rpc_profile(R"({"user_id":"u","username":"n","uid":"1"})");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->active_lobby);
}

// Fields are kept as sent: match_id is not trimmed and join_mode is not normalised. Unknown
// members, however deep, are skipped, and max_players defaults to 4.
TEST(ActiveLobby, WorldWithDefaultsAndFieldsAsSent) {
  auto only_id = lobby_in_profile(R"({"match_id":" m1 ","unknown":{"deep":[[[{}]]]}})");
  ASSERT_TRUE(only_id && *only_id);
  EXPECT_EQ(**only_id, (ActiveLobbyView{.match_id = " m1 ", .room_code = "", .world_name = "", .join_mode = "",
                                        .max_players = 4, .player_count = 0}));

  auto full = lobby_in_profile(
      R"({"match_id":"m","room_code":"ab12","world_name":"Hain","join_mode":"Open","max_players":8,"player_count":-1})");
  ASSERT_TRUE(full && *full);
  EXPECT_EQ(**full, (ActiveLobbyView{"m", "ab12", "Hain", "Open", 8, -1}));

  // Read as a generic value first: a repeated key counts with its last value.
  auto repeated = lobby_in_profile(R"({"match_id":"a","match_id":"b"})");
  ASSERT_TRUE(repeated && *repeated);
  EXPECT_EQ((*repeated)->match_id, "b");
}

// Fields must be exact 32-bit integers: a string, a float or a value past 2^31 - 1 fails the
// profile instead of falling back to the default.
TEST(ActiveLobby, WrongFieldTypeFailsTheWholeProfile) {
  struct Case {
    const char* lobby;
    const char* error;
  } cases[] = {
      {R"({"match_id":"m","max_players":"4"})", "invalid type: string \"4\", expected i32"},
      {R"({"match_id":"m","max_players":4.0})", "invalid type: floating point `4.0`, expected i32"},
      {R"({"match_id":"m","max_players":2147483648})", "invalid value: integer `2147483648`, expected i32"},
      {R"({"match_id":null})", "invalid type: null, expected a string"},
  };
  for (const auto& c : cases) {
    auto read = lobby_in_profile(c.lobby);
    ASSERT_FALSE(read) << c.lobby;
    EXPECT_TRUE(read.error().starts_with(c.error)) << read.error();
    EXPECT_NE(read.error().find(" at line 1 column "), std::string::npos) << read.error();
  }
  // The position is where the profile reader stands after the lobby's value.
  EXPECT_EQ(lobby_in_profile(R"({"match_id":null})").error(), "invalid type: null, expected a string at line 1 column 73");
}

TEST(ActiveLobby, NestingLimitInsideTheLobby) {
  // The profile object is the first level; 127 levels are read, 128 are not.
  auto nested = [](int levels_inside_lobby) {
    // nested(n) gives n levels, n - 1 arrays around an innermost object, below the profile's own
    // level; so 126 makes 127 in total and 127 makes 128.
    return std::string(levels_inside_lobby - 1, '[') + "{}" + std::string(levels_inside_lobby - 1, ']');
  };
  EXPECT_TRUE(lobby_in_profile(nested(126)));
  auto too_deep = lobby_in_profile(nested(127));
  ASSERT_FALSE(too_deep);
  EXPECT_TRUE(too_deep.error().starts_with("recursion limit exceeded")) << too_deep.error();
}

// An empty object is valid and gives all defaults, with max_players at 4; surrounding whitespace
// is allowed.
TEST(CoopReplies, EmptyObjectGivesDefaults) {
  auto resolve = parse_resolve_code_view("{}");
  ASSERT_TRUE(resolve);
  EXPECT_EQ(*resolve, ResolveCodeView{});
  EXPECT_EQ(resolve->max_players, 4);
  auto join = parse_join_request_result(" {} \n");
  ASSERT_TRUE(join);
  EXPECT_EQ(*join, JoinRequestResultView{});
}

// Unknown members are skipped even when repeated, as x is here, while a repeated known member
// fails.
TEST(CoopReplies, ReadsFieldsAndSkipsUnknownMembers) {
  auto join = parse_join_request_result(
      R"({"ok":true,"status":"approved","match_id":"m","x":[1,{"y":[[]]}],"x":2,"room_code":"AB","host_name":"H"})");
  ASSERT_TRUE(join) << join.error();
  EXPECT_TRUE(join->ok);
  EXPECT_EQ(join->status, "approved");
  EXPECT_EQ(join->match_id, "m");
  EXPECT_EQ(join->room_code, "AB");
  EXPECT_EQ(join->host_name, "H");
}

// Each message names what was found, what was expected and the position; 1e0 is shown as 1.0 and
// refused for an integer field.
TEST(CoopReplies, ReadFailures) {
  struct Case {
    const char* payload;
    const char* error;
  } cases[] = {
      {R"({"ok":true,"ok":false})", "duplicate field `ok` at line 1 column 15"},
      {R"({"ok":true} {})", "trailing characters at line 1 column 13"},
      {"null", "invalid type: null, expected struct ResolveCodeView at line 1 column 4"},
      {R"({"player_count":1e0})", "invalid type: floating point `1.0`, expected i32 at line 1 column 19"},
  };
  for (const auto& c : cases) {
    auto read = parse_resolve_code_view(c.payload);
    ASSERT_FALSE(read) << c.payload;
    EXPECT_EQ(read.error(), c.error);
  }
  auto join = parse_join_request_result(R"("approved")");
  ASSERT_FALSE(join);
  EXPECT_EQ(join.error(), "invalid type: string \"approved\", expected struct JoinRequestResultView at line 1 column 10");
}

// Each writer emits every field in declared order, empty strings and defaults included.
TEST(CoopWriters, EveryKeyInDeclaredOrder) {
  EXPECT_EQ(json::to_json(ActiveLobbyView{.match_id = "m", .max_players = 4, .player_count = -2}),
            R"({"match_id":"m","room_code":"","world_name":"","join_mode":"","max_players":4,"player_count":-2})");
  EXPECT_EQ(json::to_json(ResolveCodeView{}),
            R"({"ok":false,"error":"","match_id":"","room_code":"","world_name":"","join_mode":"","max_players":4,)"
            R"("player_count":0,"host_user_id":"","host_uid":"","host_name":""})");
  EXPECT_EQ(json::to_json(JoinRequestResultView{.ok = true, .status = "pending"}),
            R"({"ok":true,"status":"pending","error":"","match_id":"","room_code":"","world_name":"",)"
            R"("host_user_id":"","host_uid":"","host_name":""})");
}

}  // namespace
}  // namespace vb::server
