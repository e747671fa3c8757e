/*
 * Pins down the JSON writer's output byte for byte: string quoting, double formatting, the
 * streaming Writer in compact form, the pretty printer for parsed values, and ObjectBuilder and
 * write_sorted, which order keys by raw bytes. The last test parses a text and expects write to
 * give back exactly the same text, which ties the parser and the writer together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/json/parse.hpp"
#include "base/json/write.hpp"

namespace vb::json {
namespace {

TEST(JsonWrite, QuoteEscapesOnlyWhatJsonNeeds) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/ stays", R"("/ stays")"},
      {"\xC3\xA9 \xF0\x9F\x98\x80 \x7f", "\"\xC3\xA9 \xF0\x9F\x98\x80 \x7f\""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(quote(in), out);
}

TEST(JsonWrite, DoublesInTheirShortestRoundTripForm) {
  // Whole-number doubles keep ".0" so they read back as doubles, and 1e15 is still written in full
  // while 1e16 switches to exponent form; infinity and NaN become null because JSON cannot
  // represent them.
  const std::pair<double, std::string> cases[] = {
      {1.0, "1.0"},         {0.0, "0.0"},     {-0.0, "-0.0"},       {1.5, "1.5"},
      {0.1, "0.1"},         {1e300, "1e300"}, {1.5e-7, "1.5e-7"},   {0.001234, "0.001234"},
      {1e16, "1e16"},       {1e15, "1000000000000000.0"},           {123456.789, "123456.789"},
      {-2.5e20, "-2.5e20"}, {std::numeric_limits<double>::infinity(), "null"}, {std::nan(""), "null"},
  };
  for (const auto& [d, text] : cases) {
    std::string out;
    append_double(out, d);
    EXPECT_EQ(out, text) << d;
  }
}

TEST(JsonWrite, CompactStreamKeepsWrittenOrder) {
  // The Writer places the commas itself, raw text is spliced in unchanged, an empty optional
  // writes null, and the uint64 maximum prints without loss.
  Writer w;
  w.begin_object();
  w.member("z", 1);
  w.member("a", std::string("x"));
  w.key("list");
  w.begin_array();
  w.boolean(true);
  w.null();
  w.raw(R"({"r":1})");
  w.begin_object();
  w.end_object();
  w.end_array();
  w.member("n", std::optional<std::string>());
  w.member("u", std::uint64_t{18446744073709551615u});
  w.member("d", 2.0);
  w.end_object();
  EXPECT_EQ(w.take(), R"({"z":1,"a":"x","list":[true,null,{"r":1},{}],"n":null,"u":18446744073709551615,"d":2.0})");
}

TEST(JsonWrite, PrettyForm) {
  auto v = parse(R"({"a":"x","b":[1,[]],"c":{},"d":{"e":null}})");
  ASSERT_TRUE(v);
  EXPECT_EQ(write_pretty(*v),
            "{\n"
            "  \"a\": \"x\",\n"
            "  \"b\": [\n"
            "    1,\n"
            "    []\n"
            "  ],\n"
            "  \"c\": {},\n"
            "  \"d\": {\n"
            "    \"e\": null\n"
            "  }\n"
            "}");
  // An empty object stays on one line instead of opening a block.
  EXPECT_EQ(write_pretty(Value(Object{})), "{}");
}

TEST(JsonWrite, BuilderSortsMembersByBytes) {
  ObjectBuilder nested;
  nested.set("z", 1).set("a", 2);
  ObjectBuilder b;
  // Setting "accept" a second time replaces its value. Byte order puts "Zeta" (uppercase, 0x5A)
  // before the lowercase keys and the key starting with byte 0xC3 last, and the nested builder is
  // sorted too.
  b.set("user_id", "u").set("accept", true).set("Zeta", 0).set("\xC3\xA9", "e").set("nested", nested).set("accept", false);
  EXPECT_EQ(b.dump(), "{\"Zeta\":0,\"accept\":false,\"nested\":{\"a\":2,\"z\":1},\"user_id\":\"u\",\"\xC3\xA9\":\"e\"}");
  EXPECT_EQ(ObjectBuilder().dump(), "{}");

  auto v = parse(R"({"b":[{"y":1,"x":2}],"a":null})");
  // write_sorted sorts objects inside arrays but keeps the order of the array elements.
  EXPECT_EQ(write_sorted(*v), R"({"a":null,"b":[{"x":2,"y":1}]})");
}

TEST(JsonWrite, ParsedValueRoundTrips) {
  const std::string text = R"({"k":[1,-2,3.25,"s\n",true,false,null,{"n":{}}],"e":[],"big":18446744073709551615})";
  auto v = parse(text);
  ASSERT_TRUE(v);
  EXPECT_EQ(write(*v), text);
}

}  // namespace
}  // namespace vb::json
