#include "base/text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(Text, TrimRemovesUnicodeWhiteSpaceOnly) {
  struct Case { std::string_view in, out; };
  const Case cases[] = {
      {"  abc \t\n", "abc"},
      {"\u00A0abc\u3000", "abc"},          // no-break space, ideographic space
      {"\u2003a b\u2029", "a b"},          // em space, paragraph separator
      {"\u200Babc", "\u200Babc"},          // zero-width space is not White_Space
      {"", ""},
      {" \u0085 ", ""},
      {"\xff ", "\xff"},                    // invalid byte stays
  };
  for (const auto& c : cases) EXPECT_EQ(vb::text::trim(c.in), c.out) << c.in;
}

TEST(Text, CaseChangesOnlyAscii) {
  EXPECT_EQ(vb::text::ascii_lower("AdMiN Ä"), "admin Ä");
  EXPECT_EQ(vb::text::ascii_upper("ab3c-ä"), "AB3C-ä");
}

TEST(Text, ShortenCutsBetweenCharacters) {
  struct Case { std::string in; std::size_t max; std::string out; };
  const Case cases[] = {
      {"abc", 3, "abc"},
      {"abcd", 3, "abc\u2026"},
      {"ab\u00e4", 3, "ab\u2026"},          // ä takes bytes 3 and 4: it goes whole
      {"a\u00e4b", 3, "a\u00e4\u2026"},
      {"\u20ac\u20ac", 5, "\u20ac\u2026"},  // € takes three bytes
      {"", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(vb::text::shorten(c.in, c.max), c.out) << c.in << " / " << c.max;
}

}  // namespace
