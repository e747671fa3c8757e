/*
 * Checks read<T>, which parses JSON text straight into a struct described by a json_record
 * overload found through tag<T>. Also checks from_value<T>, which does the same from an already
 * parsed Value. A record lists named members with member pointers: field members may be absent and
 * keep their default, and required ones must appear. A field given a converter receives the member
 * as a parsed Value and returns the member or an error text. read errors carry line and column,
 * from_value errors do not, and read_into fills an existing object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace vb::json::test {

// Members absent from the input keep these initializers, as worlds[0].max_players shows with 4.
struct Lobby {
  std::string match_id;
  std::int32_t max_players = 4;
  std::int32_t player_count = 0;
};
// The name passed to record appears in type errors as struct Lobby; every member is optional.
constexpr auto json_record(tag<Lobby>) {
  return record<Lobby>("Lobby", field("match_id", &Lobby::match_id), field("max_players", &Lobby::max_players),
                       field("player_count", &Lobby::player_count));
}

// One member per width, so each range check and type name (i32, u64, f64 and so on) shows up in
// error texts.
struct Numbers {
  std::int32_t i32 = 0;
  std::int64_t i64 = 0;
  std::uint32_t u32 = 0;
  std::uint64_t u64 = 0;
  double f64 = 0;
  bool flag = false;
};
constexpr auto json_record(tag<Numbers>) {
  return record<Numbers>("Numbers", field("i32", &Numbers::i32), field("i64", &Numbers::i64), field("u32", &Numbers::u32),
                         field("u64", &Numbers::u64), field("f64", &Numbers::f64), field("flag", &Numbers::flag));
}

// A Lobby whose blank match id counts as none.
std::expected<std::optional<Lobby>, std::string> lobby_or_none(const Value& v) {
  // A non-object, null included, gives no lobby instead of an error. Errors from the Lobby read
  // are passed on, and a blank match id also yields none.
  if (!v.is_object()) return std::nullopt;
  auto lobby = from_value<Lobby>(v);
  if (!lobby) return std::unexpected(lobby.error());
  if (lobby->match_id.empty()) return std::nullopt;
  return *lobby;
}

struct Profile {
  std::string user_id;
  std::string username;
  std::string display_name;
  std::string uid;
  std::optional<Lobby> lobby;
  std::vector<Lobby> worlds;
  std::optional<std::string> note;
  // Holds whatever JSON the member carries, written back unchanged.
  Value extra;
};
constexpr auto json_record(tag<Profile>) {
  // user_id, username and uid must be present. lobby goes through lobby_or_none, while the other
  // members are read by their own type.
  return record<Profile>("Profile", required("user_id", &Profile::user_id), required("username", &Profile::username),
                         field("display_name", &Profile::display_name), required("uid", &Profile::uid),
                         field("lobby", &Profile::lobby, &lobby_or_none), field("worlds", &Profile::worlds),
                         field("note", &Profile::note), field("extra", &Profile::extra));
}

std::string outcome(std::string_view text) {
  auto r = read<Profile>(text);
  return r ? "ok" : r.error().text();
}

// A missing field is reported at the record's closing brace, e.g. column 30 in the uid row. A
// duplicate known field is reported at the end of its second key, column 50; repeated unknown keys
// are accepted. Scalars of the wrong type are reported at their last character, containers at the
// character before their opening bracket. A converted member's error lands after its value: column
// 85 is the outer closing brace, while column 29 is the blank before the comma.
TEST(JsonRead, RecordFailureTexts) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"user_id":"a","username":"b","uid":"c"})", "ok"},
      {R"({"user_id":"a","username":"b","uid":"c","more":{"x":[1,{"y":null}]}} )", "ok"},
      {R"({"username":"b"})", "missing field `user_id` at line 1 column 16"},
      {R"({"user_id":"a","username":"b"})", "missing field `uid` at line 1 column 30"},
      {R"({"user_id":"a","username":"b","uid":"c","username":"d"})", "duplicate field `username` at line 1 column 50"},
      {R"({"user_id":"a","username":"b","uid":"c","x":1,"x":2})", "ok"},
      {R"({"user_id":null})", "invalid type: null, expected a string at line 1 column 15"},
      {R"({"user_id":5})", "invalid type: integer `5`, expected a string at line 1 column 12"},
      {R"({"user_id":true})", "invalid type: boolean `true`, expected a string at line 1 column 15"},
      {R"({"user_id":[1]})", "invalid type: sequence, expected a string at line 1 column 11"},
      {R"({"user_id":{}})", "invalid type: map, expected a string at line 1 column 11"},
      {R"("text")", "invalid type: string \"text\", expected struct Profile at line 1 column 6"},
      {"null", "invalid type: null, expected struct Profile at line 1 column 4"},
      {"[]", "invalid type: sequence, expected struct Profile at line 1 column 0"},
      {R"({"user_id":"a","username":"b","uid":"c"}x)", "trailing characters at line 1 column 41"},
      {R"({"user_id":"a","username":"b","uid":"c","worlds":[{"max_players":"4"}]})",
       "invalid type: string \"4\", expected i32 at line 1 column 68"},
      {R"({"user_id":"a","username":"b","uid":"c","worlds":[5]})", "invalid type: integer `5`, expected struct Lobby at line 1 column 51"},
      {R"({"user_id":"a","username":"b","uid":"c","worlds":{}})", "invalid type: map, expected a sequence at line 1 column 49"},
      // A converted member fails after its value, past the record's end when it is the last one.
      {R"({"user_id":"a","username":"b","uid":"c","lobby":{"match_id":"m","max_players":4.0}  })",
       "invalid type: floating point `4.0`, expected i32 at line 1 column 85"},
      {R"({"lobby":{"max_players":4e0} ,"user_id":"a"})", "invalid type: floating point `4.0`, expected i32 at line 1 column 29"},
      {R"({"user_id":"a","username":"b","uid":"c","note":null})", "ok"},
      {R"({"user_id":"a","username":"b","uid":"c","note":1})", "invalid type: integer `1`, expected a string at line 1 column 48"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(outcome(text), expected) << text;
}

// Members may come in any order. The lobby's repeated match_id is allowed because the converter
// sees a parsed Value, where the last one wins. A repeated known member of Profile itself is an
// error instead.
TEST(JsonRead, ValuesDefaultsAndConversions) {
  auto p = read<Profile>(
      R"({"uid":"7","username":"b","user_id":"a","lobby":{"match_id":"m","player_count":-1,"match_id":"n"},)"
      R"("worlds":[{},{"match_id":"w","max_players":8}],"note":"hi","extra":{"z":[1,2.5,"s"],"a":null}})");
  ASSERT_TRUE(p) << p.error().text();
  EXPECT_EQ(p->display_name, "");
  ASSERT_TRUE(p->lobby);
  EXPECT_EQ(p->lobby->match_id, "n");  // read as a value first: the last one counts
  EXPECT_EQ(p->lobby->max_players, 4);
  EXPECT_EQ(p->lobby->player_count, -1);
  ASSERT_EQ(p->worlds.size(), 2u);
  EXPECT_EQ(p->worlds[0].max_players, 4);
  EXPECT_EQ(p->worlds[1].max_players, 8);
  EXPECT_EQ(p->note, "hi");
  EXPECT_EQ(write(p->extra), R"({"z":[1,2.5,"s"],"a":null})");

  auto none = read<Profile>(R"({"uid":"7","username":"b","user_id":"a","lobby":{"match_id":""}})");
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->lobby);
}

// A member that holds JSON text, read when the member is (as the game
// server's RPC replies carry their payload).
struct Envelope {
  Value before;
  Lobby lobby;
  Value after;
};
// Parses the string member's contents as a second document while the outer read is still in
// progress; parse errors become plain texts.
std::expected<Lobby, std::string> lobby_from_text(const Value& v) {
  if (!v.is_string()) return std::unexpected(std::string("not a text"));
  auto parsed = parse(*v.if_string());
  if (!parsed) return std::unexpected(parsed.error().text());
  return from_value<Lobby>(*parsed);
}
constexpr auto json_record(tag<Envelope>) {
  return record<Envelope>("Envelope", field("before", &Envelope::before), field("lobby", &Envelope::lobby, &lobby_from_text),
                          field("after", &Envelope::after));
}

// The values before and after the converted member must come out whole, so the inner parse must
// not disturb the outer reader's state.
TEST(JsonRead, AReadingInsideAReadingLeavesBothWhole) {
  auto e = read<Envelope>(R"({"before":{"a":[1,{"b":2}]},"lobby":"{\"match_id\":\"m\",\"x\":[{\"y\":[3]}]}",)"
                          R"("after":[{"c":[4,{"d":"e"}]}]})");
  ASSERT_TRUE(e) << e.error().text();
  EXPECT_EQ(write(e->before), R"({"a":[1,{"b":2}]})");
  EXPECT_EQ(e->lobby.match_id, "m");
  EXPECT_EQ(write(e->after), R"([{"c":[4,{"d":"e"}]}])");
}

// An integer outside the member's range is an invalid value. A number parsed as a float is an
// invalid type, which covers 18446744073709551616 (beyond uint64), 1e3 and -0. f64 accepts
// integers, while the bool member rejects both a string and 0.
TEST(JsonRead, IntegerWidths) {
  const std::pair<std::string, std::string> cases[] = {
      {R"({"i32":2147483647,"i64":-9223372036854775808,"u32":4294967295,"u64":18446744073709551615})", "ok"},
      {R"({"i32":-2147483648})", "ok"},
      {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32 at line 1 column 17"},
      {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32 at line 1 column 18"},
      {R"({"u32":-1})", "invalid value: integer `-1`, expected u32 at line 1 column 9"},
      {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32 at line 1 column 17"},
      {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 26"},
      {R"({"u64":18446744073709551616})", "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 27"},
      {R"({"i64":1.5})", "invalid type: floating point `1.5`, expected i64 at line 1 column 10"},
      {R"({"i64":1e3})", "invalid type: floating point `1000.0`, expected i64 at line 1 column 10"},
      {R"({"i64":-0})", "invalid type: floating point `-0.0`, expected i64 at line 1 column 9"},
      {R"({"i64":"5"})", "invalid type: string \"5\", expected i64 at line 1 column 10"},
      {R"({"f64":5,"flag":false})", "ok"},
      {R"({"f64":"5"})", "invalid type: string \"5\", expected f64 at line 1 column 10"},
      {R"({"flag":"true"})", "invalid type: string \"true\", expected a boolean at line 1 column 14"},
      {R"({"flag":0})", "invalid type: integer `0`, expected a boolean at line 1 column 9"},
  };
  for (const auto& [text, expected] : cases) {
    auto r = read<Numbers>(text);
    EXPECT_EQ(r ? "ok" : r.error().text(), expected) << text;
  }
  // The extremes fit exactly, and f64 takes a value too large for any integer member.
  auto edges = read<Numbers>(R"({"i64":-9223372036854775808,"u64":18446744073709551615,"f64":18446744073709551616})");
  ASSERT_TRUE(edges);
  EXPECT_EQ(edges->i64, INT64_MIN);
  EXPECT_EQ(edges->u64, UINT64_MAX);
  EXPECT_EQ(edges->f64, 18446744073709551616.0);
}

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// head is 40 characters and "extra": or "other": adds 8, so the first [ is at column 49. 126
// arrays reach level 127, and the 127th [ at column 48+127 = 175 fails. An unknown member is
// depth-checked while it is skipped, so a million brackets fail at the same spot.
TEST(JsonRead, DepthCountsFromTheDocumentSkippedValuesIncluded) {
  // The record is level 1; a Value member and an unknown one add their own levels.
  const std::string head = R"({"user_id":"a","username":"b","uid":"c",)";
  struct Case {
    std::string member;
    std::size_t depth;
    std::string error;  // empty: read
  } cases[] = {
      {"extra", 126, ""},
      {"extra", 127, "recursion limit exceeded at line 1 column 175"},
      {"other", 126, ""},
      {"other", 127, "recursion limit exceeded at line 1 column 175"},
      {"other", 1'000'000, "recursion limit exceeded at line 1 column 175"},
  };
  for (const auto& c : cases) {
    auto r = read<Profile>(head + "\"" + c.member + "\":" + nested(c.depth) + "}");
    EXPECT_EQ(r ? "" : r.error().text(), c.error) << c.member << " " << c.depth;
  }
}

// Gives the same messages as read, without a position. from_value also works on plain types and on
// vectors of records.
TEST(JsonRead, FromValueUsesTheSameRulesWithoutPosition) {
  auto v = parse(R"({"user_id":"a","username":"b","uid":5})");
  ASSERT_TRUE(v);
  auto p = from_value<Profile>(*v);
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error(), "invalid type: integer `5`, expected a string");

  auto missing = from_value<Profile>(*parse(R"({"user_id":"a"})"));
  EXPECT_EQ(missing.error(), "missing field `username`");
  EXPECT_EQ(from_value<Profile>(Value()).error(), "invalid type: null, expected struct Profile");
  EXPECT_EQ(from_value<std::string>(Value(5)).error(), "invalid type: integer `5`, expected a string");
  EXPECT_EQ(*from_value<std::string>(Value("x")), "x");
  auto list = from_value<std::vector<Lobby>>(*parse(R"([{"match_id":"a"},{"max_players":2}])"));
  ASSERT_TRUE(list);
  EXPECT_EQ(list->at(1).max_players, 2);
}

// read_into only overwrites members present in the input, so a value set at run time before the
// call survives.
TEST(JsonRead, ReadIntoKeepsRunTimeDefaults) {
  Lobby l;
  l.match_id = "default";
  ASSERT_TRUE(read_into(R"({"max_players":2})", l));
  EXPECT_EQ(l.match_id, "default");
  EXPECT_EQ(l.max_players, 2);
}

}  // namespace vb::json::test
