/*
 * Checks the JSON parser's error texts and positions and how numbers are sorted into Int, Uint and
 * Double. Also covers the nesting limit, member order under duplicate keys, string escapes, and
 * the describe texts that name a value's kind. Parsed values are compared through write, which
 * gives their compact text, and describe.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/json/parse.hpp"
#include "base/json/write.hpp"

namespace vb::json {
namespace {

// Folds success and failure into one comparable string: "ok: " plus the compact writing of the
// value, or the error text with its position.
std::string error_of(std::string_view text) {
  auto v = parse(text);
  return v ? "ok: " + write(*v) : v.error().text();
}

struct Case {
  std::string text;
  std::string expected;  // error text, or "ok: " + compact form
};

// Columns are 1-based and point at the character where parsing stopped; for example {"a":x} fails
// at column 6, the x. Empty input reports column 0, and blank input reports the column of its last
// blank. A leading UTF-8 byte order mark is not skipped, and trailing whitespace after a value is
// accepted.
TEST(JsonParse, ErrorTextsAndPositions) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {"{\"a\":x}", "expected value at line 1 column 6"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"ab\\q\"", "invalid escape at line 1 column 5"},
      {"\"a\\u12x4\"", "invalid escape at line 1 column 7"},
      {std::string("\"a\x01\""), "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
      {"01", "invalid number at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"{\n  \"a\": [1,\n  x]}", "expected value at line 3 column 3"},
      {std::string("\"\xC3\x28\""), "invalid unicode code point at line 1 column 3"},
      {std::string("\xEF\xBB\xBF{}"), "expected value at line 1 column 1"},
      {"{} \t\r\n", "ok: {}"},
  };
  for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
}

// Integers that fit int64 are Int and those that fit only uint64 are Uint. Larger ones, -0, and
// anything with a fraction or exponent are Double. Whole doubles are written with .0, and infinity
// is written as null.
TEST(JsonParse, NumbersKeepTheirKind) {
  struct NumberCase {
    std::string text;
    Value::Kind kind;
    std::string written;
  };
  const NumberCase cases[] = {
      {"0", Value::Kind::Int, "0"},
      {"-9223372036854775808", Value::Kind::Int, "-9223372036854775808"},
      {"9223372036854775807", Value::Kind::Int, "9223372036854775807"},
      {"9223372036854775808", Value::Kind::Uint, "9223372036854775808"},
      {"18446744073709551615", Value::Kind::Uint, "18446744073709551615"},
      {"18446744073709551616", Value::Kind::Double, "1.8446744073709552e19"},
      {"-9223372036854775809", Value::Kind::Double, "-9.223372036854776e18"},
      {"-0", Value::Kind::Double, "-0.0"},
      {"4.0", Value::Kind::Double, "4.0"},
      {"4e0", Value::Kind::Double, "4.0"},
      {"1E400", Value::Kind::Double, "null"},  // infinity: a float, written as null
      {"0.1", Value::Kind::Double, "0.1"},
      {"2.2250738585072011e-308", Value::Kind::Double, "2.225073858507201e-308"},
  };
  for (const auto& c : cases) {
    auto v = parse(c.text);
    ASSERT_TRUE(v) << c.text << ": " << v.error().text();
    EXPECT_EQ(v->kind(), c.kind) << c.text;
    EXPECT_EQ(write(*v), c.written) << c.text;
  }
}

std::string nested(std::size_t depth, std::string_view inner = "") {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

// 127 nested arrays parse, but the 128th [ at column 128 fails. Each {"a": prefix is 5 characters,
// so the 128th object opens at column 127*5+1 = 636.
TEST(JsonParse, NestingLimit) {
  EXPECT_TRUE(parse(nested(127)));
  EXPECT_EQ(error_of(nested(128)), "recursion limit exceeded at line 1 column 128");
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  objects += "1" + std::string(128, '}');
  EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 636");
  // Very deep input fails cleanly instead of exhausting the stack.
  EXPECT_FALSE(parse(nested(100000)));
}

// A repeated key replaces the earlier value but keeps the member's first position, so "b" stays
// first with value 2. With 40 distinct keys plus a repeat of k3, the object still holds 40 members
// and find returns the last value.
TEST(JsonParse, MembersKeepDocumentOrderAndLastValueWins) {
  auto v = parse(R"({"b":1,"a":{"y":[true,null],"x":"s"},"b":2})");
  ASSERT_TRUE(v);
  EXPECT_EQ(write(*v), R"({"b":2,"a":{"y":[true,null],"x":"s"}})");
  ASSERT_NE(v->find("a"), nullptr);
  EXPECT_EQ(*v->find("a")->find("x")->if_string(), "s");
  EXPECT_EQ(v->find("c"), nullptr);

  // Many members: duplicates are still found.
  std::string big = "{";
  for (int i = 0; i < 40; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  big += "\"k3\":\"again\"}";
  auto b = parse(big);
  ASSERT_TRUE(b);
  EXPECT_EQ(b->if_object()->size(), 40u);
  EXPECT_EQ(*b->find("k3")->if_string(), "again");
}

TEST(JsonParse, StringsEscapesAndSurrogatePairs) {
  auto v = parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u4e2d", "\ud83d\ude00", "h\u0000i"])");
  ASSERT_TRUE(v) << v.error().text();
  const auto& a = *v->if_array();
  EXPECT_EQ(*a[0].if_string(), "\"\\/\b\f\n\r\t");
  EXPECT_EQ(*a[1].if_string(), "\xC3\xA9\xE4\xB8\xAD");
  EXPECT_EQ(*a[2].if_string(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(*a[3].if_string(), std::string("h\0i", 3));
}

TEST(JsonParse, LongStringsAndKeysArriveWhole) {
  const std::string long_text(100000, 'x');
  auto v = parse("{\"" + long_text + "\":\"" + long_text + "\\n\"}");
  ASSERT_TRUE(v);
  const auto& [k, val] = v->if_object()->front();
  EXPECT_EQ(k, long_text);
  EXPECT_EQ(*val.if_string(), long_text + "\n");
}

// These are the texts that read errors use. Int and Uint both show as integer. Floats keep their
// exponent form or gain .0, and infinity shows as inf. Strings are quoted with their escapes, and
// containers are named only by kind.
TEST(JsonParse, DescribeReceivedValues) {
  const std::pair<std::string, std::string> cases[] = {
      {"null", "null"},
      {"true", "boolean `true`"},
      {"false", "boolean `false`"},
      {"5", "integer `5`"},
      {"-5", "integer `-5`"},
      {"18446744073709551615", "integer `18446744073709551615`"},
      {"1.5", "floating point `1.5`"},
      {"4.0", "floating point `4.0`"},
      {"1e300", "floating point `1e300`"},
      {"1E400", "floating point `inf`"},
      {R"("a\"b\n")", R"(string "a\"b\n")"},
      {"[]", "sequence"},
      {"{}", "map"},
  };
  for (const auto& [text, expected] : cases) {
    auto v = parse(text);
    ASSERT_TRUE(v) << text;
    EXPECT_EQ(describe(*v), expected) << text;
  }
}

}  // namespace
}  // namespace vb::json
