// Reading the friends list and the player look-up the way the server sends
// them, and writing them for the page.
#include "server/friend_view.hpp"

#include <gtest/gtest.h>

#include "base/json/parse.hpp"

namespace vb::server {
namespace {

// The members every friend must have.
constexpr const char* kFriend = R"({"user_id":"u-2","uid":"100002","username":"freundin",)"
                                R"("display_name":"Freundin","online":true,"state":0)";

// Appends `extra`, which must begin with a comma, after the six required members and closes the
// object; friend_with("") is the smallest friend the parser accepts.
std::string friend_with(std::string_view extra) { return std::string(kFriend) + std::string(extra) + "}"; }
// Wraps one or more comma-joined friend objects in an ok:true answer, so each failure case differs
// from a good payload only inside the friends array.
std::string payload_with(std::string_view friend_json) {
  return R"({"ok":true,"friends":[)" + std::string(friend_json) + "]}";
}

// A missing `ok` reads as false and a missing `error` as empty, while a given error is kept with
// its spaces. Surrounding whitespace and a newline are accepted, and the listed friends count even
// when `ok` is absent.
TEST(FriendsPayload, ReadsTheListAndItsFlags) {
  struct Case {
    std::string payload;
    bool ok;
    std::size_t friends;
    std::string error;
  } cases[] = {
      {R"({"ok":true,"friends":[]})", true, 0, ""},
      {"{}", false, 0, ""},
      {" {\"ok\":false,\"error\":\"  \"}\n", false, 0, "  "},
      // `friends` that is no array reads as an empty list.
      {R"({"ok":true,"friends":null})", true, 0, ""},
      {R"({"ok":true,"friends":{"user_id":"u"}})", true, 0, ""},
      {R"({"ok":true,"friends":"u-2"})", true, 0, ""},
      {"{\"friends\":[" + friend_with("") + "," + friend_with(R"(,"role":"admin")") + "]}", false, 2, ""},
      // Unknown members are skipped however deep they nest.
      {R"({"ok":true,"cursor":{"a":[[[{"b":null}]]]},"friends":[)" + friend_with(R"(,"presence":{"x":[1]})") + "]}",
       true, 1, ""},
  };
  // Every case must parse; the payload goes into each message so that a failing case can be told
  // from the others.
  for (const auto& c : cases) {
    auto read = parse_friends_payload(c.payload);
    ASSERT_TRUE(read) << c.payload << ": " << read.error();
    EXPECT_EQ(read->ok, c.ok) << c.payload;
    EXPECT_EQ(read->friends.size(), c.friends) << c.payload;
    EXPECT_EQ(read->error, c.error) << c.payload;
  }
}

// The parser stops at the first fault, including a duplicate member, trailing text or an empty
// input. The position counts columns at the point of failure: "[]" fails at column 0, while "null"
// fails at column 4, after the whole word.
TEST(FriendsPayload, RefusesWhatIsNoFriendsList) {
  struct Case {
    std::string payload;
    std::string error;
  } cases[] = {
      {R"({"ok":"true","friends":[]})", "invalid type: string \"true\", expected a boolean at line 1 column 12"},
      {R"({"ok":false,"error":null})", "invalid type: null, expected a string at line 1 column 24"},
      {R"({"ok":true,"ok":true})", "duplicate field `ok` at line 1 column 15"},
      {R"({"friends":[],"friends":[]})", "duplicate field `friends` at line 1 column 23"},
      {"[]", "invalid type: sequence, expected struct RpcFriendsPayload at line 1 column 0"},
      {"null", "invalid type: null, expected struct RpcFriendsPayload at line 1 column 4"},
      {R"({"ok":true} x)", "trailing characters at line 1 column 13"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {payload_with("null"), "invalid type: null, expected struct FriendView at line 1 column 26"},
      {payload_with("7"), "invalid type: integer `7`, expected struct FriendView at line 1 column 23"},
      {payload_with("{}"), "missing field `user_id` at line 1 column 24"},
      {payload_with(R"({"uid":"1","online":true})"), "missing field `user_id` at line 1 column 47"},
      {payload_with(R"({"user_id":"u","uid":"1","username":"n","display_name":"d","online":true})"),
       "missing field `state` at line 1 column 95"},
      {payload_with(friend_with(R"(,"avatar_url":null)")), "invalid type: null, expected a string"},
      {payload_with(friend_with(R"(,"uid":"100002")")), "duplicate field `uid`"},
      {payload_with(friend_with(R"(,"coop_players":1.0)")), "invalid type: floating point `1.0`, expected i32"},
      {payload_with(friend_with(R"(,"coop_max_players":2147483648)")),
       "invalid value: integer `2147483648`, expected i32"},
      {payload_with(friend_with(R"(,"coop_active":"true")")), "invalid type: string \"true\", expected a boolean"},
      // A bad friend after a good one: no partial list.
      {payload_with(friend_with("") + R"(,{"user_id":1})"), "invalid type: integer `1`, expected a string"},
  };
  // Cases are matched by the start of the message, so those inside a friend may leave off the line
  // and column, which shift with kFriend's length.
  for (const auto& c : cases) {
    auto read = parse_friends_payload(c.payload);
    ASSERT_FALSE(read) << c.payload;
    EXPECT_TRUE(read.error().starts_with(c.error)) << c.payload << "\n  got: " << read.error();
  }
}

// The state is any 32-bit signed integer, from -2147483648 to 2147483647, and is passed on
// unchanged rather than checked against a set of known values.
TEST(FriendsPayload, StateOfAnyI32IsPassedOn) {
  for (std::string state : {"-1", "2", "-2147483648", "2147483647"}) {
    std::string friend_json = kFriend;
    // 9 is the length of "state":0, so the whole member is swapped for "state": followed by the
    // candidate text.
    friend_json.replace(friend_json.find(R"("state":0)"), 9, R"("state":)" + state);
    auto read = parse_friends_payload(payload_with(friend_json + "}"));
    ASSERT_TRUE(read) << state << ": " << read.error();
    // Comparing through to_string requires the parsed value to print back exactly as written,
    // which holds for these plain integers.
    EXPECT_EQ(std::to_string(read->friends.at(0).state), state);
  }
  // A fraction, exponent form, one past the i32 maximum, a quoted number and null are each refused
  // rather than coerced.
  for (std::string state : {"1.0", "1e0", "2147483648", "\"0\"", "null"}) {
    std::string friend_json = kFriend;
    friend_json.replace(friend_json.find(R"("state":0)"), 9, R"("state":)" + state);
    EXPECT_FALSE(parse_friends_payload(payload_with(friend_json + "}"))) << state;
  }
}

// The fifteen are the six required members followed by nine optional ones, always written in this
// fixed order whether or not the server sent them.
TEST(FriendView, WritesAllFifteenMembersWithTheServersValues) {
  // Only the required members: the defaults; a member the launcher does not know is not passed on.
  auto read = parse_friends_payload(payload_with(friend_with(R"(,"extra":{"nested":true})")));
  ASSERT_TRUE(read) << read.error();
  // The absent optional members take their defaults: empty strings, role "player", coop_active
  // false, coop_players 0 and coop_max_players 4. The unknown "extra" member is dropped, nested
  // value and all.
  EXPECT_EQ(serialize_friend_view(read->friends.at(0)),
            R"({"user_id":"u-2","uid":"100002","username":"freundin","display_name":"Freundin","online":true,)"
            R"("state":0,"world_join_mode":"","role":"player","coop_active":false,"coop_match_id":"",)"
            R"("coop_world_name":"","coop_join_mode":"","coop_players":0,"coop_max_players":4,"avatar_url":""})");

  // Every optional member is given here, and each is written back as received: " Admin" keeps its
  // space and case, and -3 and 0 pass unchecked.
  auto full = parse_friends_payload(payload_with(friend_with(
      R"(,"world_join_mode":"friends","role":" Admin","coop_active":true,"coop_match_id":"m",)"
      R"("coop_world_name":"Lichtung","coop_join_mode":"open","coop_players":-3,"coop_max_players":0,)"
      R"("avatar_url":"ellie_lichtung")")));
  ASSERT_TRUE(full) << full.error();
  // A vector of friends writes as a JSON array of the same objects, and an empty vector as [].
  EXPECT_EQ(json::to_json(full->friends),
            R"([{"user_id":"u-2","uid":"100002","username":"freundin","display_name":"Freundin","online":true,)"
            R"("state":0,"world_join_mode":"friends","role":" Admin","coop_active":true,"coop_match_id":"m",)"
            R"("coop_world_name":"Lichtung","coop_join_mode":"open","coop_players":-3,"coop_max_players":0,)"
            R"("avatar_url":"ellie_lichtung"}])");
  EXPECT_EQ(json::to_json(std::vector<FriendView>{}), "[]");
}

// Unlike parse_friends_payload, this takes an already parsed value and never fails. A member of
// the wrong type falls back to its default, and any non-object gives all defaults. The role is
// trimmed and lower-cased (" Moderator " becomes "moderator"), while "Gott" and 7 become "player";
// display_name keeps its spaces, and ok and extra are left out of the answer.
TEST(LookupUidResult, TakesWhatHasTheRightTypeAndNormalizesTheRole) {
  struct Case {
    std::string payload;
    std::string answer;
  } cases[] = {
      {R"({"ok":true,"found":true,"user_id":"u-2","uid":"100002","username":"freundin",)"
       R"("display_name":" Freundin ","role":" Moderator ","extra":1})",
       R"({"found":true,"user_id":"u-2","uid":"100002","username":"freundin","display_name":" Freundin ",)"
       R"("role":"moderator","error":""})"},
      {R"({"ok":false,"found":false,"error":"Kein Spieler."})",
       R"({"found":false,"user_id":"","uid":"","username":"","display_name":"","role":"player","error":"Kein Spieler."})"},
      {R"({"found":"true","uid":100002,"user_id":null,"role":"Gott","error":5})",
       R"({"found":false,"user_id":"","uid":"","username":"","display_name":"","role":"player","error":""})"},
      {R"({"found":true,"role":7})",
       R"({"found":true,"user_id":"","uid":"","username":"","display_name":"","role":"player","error":""})"},
      {R"([{"found":true}])",
       R"({"found":false,"user_id":"","uid":"","username":"","display_name":"","role":"player","error":""})"},
      {R"("found")",
       R"({"found":false,"user_id":"","uid":"","username":"","display_name":"","role":"player","error":""})"},
  };
  // Each payload must be valid JSON; the check is on the written form, which always has all seven
  // members in a fixed order.
  for (const auto& c : cases) {
    auto payload = json::parse(c.payload);
    ASSERT_TRUE(payload) << c.payload;
    EXPECT_EQ(json::to_json(lookup_uid_result_from(*payload)), c.answer) << c.payload;
  }
}

}  // namespace
}  // namespace vb::server
