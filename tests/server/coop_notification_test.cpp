/*
 * Tests parse_coop_notification and serialize_notification. Parsing keeps only objects whose code
 * is an integer in the co-op range. It reads content whether it is an object or JSON text, and
 * leaves every content field empty when content cannot be used. Serializing always writes all
 * eighteen keys in one fixed order.
 */
#include "server/coop_notification.hpp"

#include <gtest/gtest.h>

#include "base/json/parse.hpp"

namespace vb::server {
namespace {

// Reads the test text as a generic value first; invalid JSON fails the test, and a default value
// is passed on so the parser still runs.
std::optional<CoopNotification> parse(std::string_view text) {
  auto value = json::parse(text);
  EXPECT_TRUE(value) << text;
  return parse_coop_notification(value ? *value : json::Value());
}

// Only the low 32 bits of an integer code are compared, so 2^32 + 102 reads as 102. Negative,
// fractional, quoted and out-of-range codes are dropped, as are a missing code and input that is
// not an object.
TEST(CoopNotification, OnlyIntegerCodesWhoseLow32BitsRead101To104AreKept) {
  const struct {
    const char* code;
    std::optional<std::int32_t> kept;
  } cases[] = {
      {"101", 101},         {"104", 104},       {"100", std::nullopt}, {"105", std::nullopt},
      {"-101", std::nullopt}, {"101.0", std::nullopt}, {"1.01e2", std::nullopt}, {"\"101\"", std::nullopt},
      {"null", std::nullopt}, {"4294967398", 102},  // 2^32 + 102
      {"18446744073709551717", std::nullopt},         // beyond the signed 64-bit range
  };
  for (const auto& c : cases) {
    auto n = parse(std::string(R"({"id":"n","code":)") + c.code + "}");
    ASSERT_EQ(n.has_value(), c.kept.has_value()) << c.code;
    if (n) {
      EXPECT_EQ(n->code, *c.kept) << c.code;
    }
  }
  EXPECT_FALSE(parse(R"({"id":"n"})"));
  EXPECT_FALSE(parse("[101]"));
  EXPECT_FALSE(parse("101"));
}

TEST(CoopNotification, ContentAsObjectOrAsTextGivesTheSameRecord) {
  const std::string content =
      R"({"kind":"invite","match_id":"m1","room_code":"HAIN42","world_name":"Hain","host_user_id":"u2",)"
      R"("host_uid":"100002","host_name":"Freundin","join_mode":"open","request_id":"r1",)"
      R"("requester_user_id":"u3","requester_uid":"100003","requester_name":"Gast","expires_at":-5})";
  std::string escaped;
  // Puts a backslash before each quote so the same content can be embedded as a JSON string.
  for (char c : content) {
    if (c == '"') escaped += '\\';
    escaped += c;
  }
  const std::string head = R"({"id":" n1 ","code":101,"subject":"Einladung","create_time":"t","sender_id":"u2","content":)";
  auto as_object = parse(head + content + "}");
  auto as_text = parse(head + "\"" + escaped + "\"}");
  ASSERT_TRUE(as_object && as_text);
  // Both forms give equal records, and the id keeps its surrounding blanks.
  EXPECT_EQ(*as_object, *as_text);
  EXPECT_EQ(*as_object, (CoopNotification{" n1 ", 101, "Einladung", "t", "u2", "invite", "m1", "HAIN42", "Hain", "u2",
                                          "100002", "Freundin", "open", "r1", "u3", "100003", "Gast", -5}));
}

TEST(CoopNotification, UnusableContentKeepsTheNotificationWithEmptyMembers) {
  // Content that is not an object, text that does not parse to one, or a member of the wrong type
  // or range leaves every content field at its default. The outer members are still kept.
  for (std::string content : {R"("not json")", "null", "7", R"("[1,2]")", R"(" {\"kind\":\"x\"} trailing")",
                              R"({"host_uid":100002,"expires_at":1.5,"kind":null})", R"({"expires_at":"99"})",
                              R"({"expires_at":9223372036854775808})"}) {
    auto n = parse(R"({"id":"n","code":103,"subject":"s","create_time":"c","sender_id":"u","content":)" +
                   content + "}");
    ASSERT_TRUE(n) << content;
    EXPECT_EQ(*n, (CoopNotification{.id = "n", .code = 103, .subject = "s", .create_time = "c", .sender_id = "u"}))
        << content;
  }
  // A non-string id is read as empty, but the notification is still kept.
  auto missing = parse(R"({"code":102,"id":7})");
  ASSERT_TRUE(missing);
  EXPECT_EQ(*missing, (CoopNotification{.code = 102}));
}

// Empty strings and expires_at are written too, and the quote in the id is escaped.
TEST(CoopNotification, WrittenWithItsEighteenKeysInOrder) {
  EXPECT_EQ(serialize_notification(CoopNotification{.id = "a\"b", .code = 104, .expires_at = -1}),
            R"({"id":"a\"b","code":104,"subject":"","create_time":"","sender_id":"","kind":"","match_id":"",)"
            R"("room_code":"","world_name":"","host_user_id":"","host_uid":"","host_name":"","join_mode":"",)"
            R"("request_id":"","requester_user_id":"","requester_uid":"","requester_name":"","expires_at":-1})");
}

}  // namespace
}  // namespace vb::server
