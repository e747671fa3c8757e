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

}  // namespace
