/*
 * Checks two text helpers. decode_body_text turns a response body into UTF-8, using a byte order
 * mark first and the Content-Type charset label second. form_urlencode and form_query build
 * form-encoded text. Each table row carries its own label, which is printed when its expectation
 * fails.
 */
#include <gtest/gtest.h>

#include "base/http/body_text.hpp"
#include "base/http/form.hpp"

namespace vb::http {
namespace {

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

// A body with its Content-Type header and the text it must read as.
struct Case {
  const char* what;
  std::string body;
  std::string content_type;
  std::string text;
};

// A byte order mark wins over any label and is dropped from the text. Labels match regardless of
// case, surrounding blanks and quotes. An unknown or empty label, or no header, falls back to
// UTF-8. The last row has no semicolon parameter, so no label is found; the byte is read as UTF-8
// and becomes one replacement character.
TEST(DecodeBodyText, ByteOrderMarkOrCharsetLabel) {
  const Case cases[] = {
      {"no charset is UTF-8", "Grüße", "text/plain", "Grüße"},
      {"no header at all", "{\"a\":1}", "", "{\"a\":1}"},
      {"UTF-8 mark dropped, beats the label", "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F" "e", "text/plain; charset=latin1", "Grüße"},
      {"UTF-16LE mark beats the label", std::string("\xFF\xFEH\0i\0", 6), "application/json; charset=utf-8", "Hi"},
      {"UTF-16BE mark", std::string("\xFE\xFF\0H\0i", 6), "", "Hi"},
      {"UTF-16LE label without mark", std::string("\xAC\x20", 2), "text/plain; charset=utf-16", "€"},
      {"UTF-16BE label", std::string("\xD8\x3D\xDE\x00", 4), "text/plain;charset=UTF-16BE", "😀"},
      {"label case and blanks", "\xE9", "text/plain; charset=  ISO-8859-1 ", "é"},
      {"quoted label", "\xE9", "text/plain; format=flowed; charset=\"latin1\"", "é"},
      {"windows-1252 high range", "\x80\x93\x81", "text/plain; charset=windows-1252", "€“\xC2\x81"},
      {"ascii is windows-1252", "\x80", "text/plain; charset=us-ascii", "€"},
      {"koi8-r through iconv", "\xC1", "text/plain; charset=koi8-r", "а"},
      {"shift_jis through iconv", "\x82\xA0", "text/plain; charset=Shift_JIS", "あ"},
      {"shift_jis bad byte", "a\xA0" "b", "text/plain; charset=sjis", "a" + R + "b"},
      {"unknown label is UTF-8", "Grüße", "text/plain; charset=klingon", "Grüße"},
      {"empty label is UTF-8", "Grüße", "text/plain; charset=", "Grüße"},
      {"replacement encoding", "abc", "text/plain; charset=iso-2022-kr", R},
      {"x-user-defined", "a\x80", "text/plain; charset=x-user-defined", "a\xEF\x9E\x80"},
      {"charset only as a parameter", "\xE9", "text/charset=latin1", R},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.what;
}

// An incomplete but so far valid sequence yields a single replacement character, as in the cut-off
// and maximal-subpart rows. Bytes that no valid sequence can continue, such as overlong, surrogate
// or out-of-range forms, yield one replacement each. In UTF-16, unpaired surrogates and a trailing
// odd byte each become one replacement.
TEST(DecodeBodyText, BrokenBytesBecomeReplacementCharacters) {
  const Case cases[] = {
      {"cut-off sequence at the end", "a\xC3", "", "a" + R},
      {"maximal subpart is one replacement", "\xE2\x82" "A", "", R + "A"},
      {"overlong lead pair", "\xC0\xAF", "", R + R},
      {"overlong four-byte form", "\xF0\x80\x80", "", R + R + R},
      {"surrogate in UTF-8", "\xED\xA0\x80", "", R + R + R},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", "", R + R + R + R},
      {"stray continuation", "\x80" "a", "", R + "a"},
      {"valid four-byte", "\xF0\x9F\x98\x80", "", "😀"},
      {"UTF-16 lone high surrogate", std::string("\xFF\xFE\x3D\xD8" "a\0", 6), "", R + "a"},
      {"UTF-16 lone low surrogate", std::string("\xFF\xFE\x00\xDC", 4), "", R},
      {"UTF-16 odd last byte", std::string("\xFF\xFE" "a\0b", 5), "", "a" + R},
      {"UTF-8 mark then bad bytes", "\xEF\xBB\xBF\xFF", "", R},
  };
  for (const auto& c : cases) EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.what;
}

// Letters, digits and -_.* stay as they are and a space becomes +. The other characters shown,
// tilde and non-ASCII bytes included, are percent-encoded in uppercase hex. form_query encodes
// each pair and joins them with & in the given order.
TEST(FormUrlencode, KeepsUnreservedAndEncodesTheRest) {
  EXPECT_EQ(form_urlencode("3f2a-b_c.d*"), "3f2a-b_c.d*");
  EXPECT_EQ(form_urlencode("a b&c=d/é~+"), "a+b%26c%3Dd%2F%C3%A9%7E%2B");
  EXPECT_EQ(form_urlencode(""), "");
  EXPECT_EQ(form_query({{"ids", "n 1"}, {"limit", "25"}}), "ids=n+1&limit=25");
}

}  // namespace
}  // namespace vb::http
