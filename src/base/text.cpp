/*
 * Trims white space from both ends of UTF-8 text, folds ASCII case, and shortens text at a
 * character boundary. trim decodes code points forward from the start and backward from the end.
 * It stops at the first non-space or malformed sequence, so invalid bytes are kept rather than
 * skipped.
 */
#include "base/text.hpp"

#include <algorithm>

#include <cstdint>

namespace vb::text {
namespace {

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20:
    case 0x85: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

// Decodes the code point that starts at s[i]; returns its length, 0 if invalid.
size_t decode_at(std::string_view s, size_t i, char32_t& out) {
  const auto b = static_cast<unsigned char>(s[i]);
  if (b < 0x80) { out = b; return 1; }
  size_t len = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  // The lead byte keeps 7 - len payload bits: for C3 A9, len 2 gives 0xC3 & 0x1F = 0x03, then
  // (0x03 << 6) | 0x29 = 0xE9.
  char32_t c = b & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    const auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cb & 0x3F);
  }
  out = c;
  return len;
}

// Length of the code point that ends just before s[end], 0 if invalid.
size_t decode_before(std::string_view s, size_t end, char32_t& out) {
  size_t start = end;
  // Steps back over at most four bytes, stopping at the first that is not a continuation byte; the
  // decode from there must end exactly at end, else the tail counts as malformed.
  while (start > 0 && end - start < 4) {
    --start;
    if ((static_cast<unsigned char>(s[start]) & 0xC0) != 0x80) break;
  }
  if (start == end) return 0;
  size_t len = decode_at(s, start, out);
  return start + len == end ? len : 0;
}

}  // namespace

std::string_view trim(std::string_view s) {
  size_t begin = 0;
  char32_t c = 0;
  while (begin < s.size()) {
    size_t len = decode_at(s, begin, c);
    if (len == 0 || !is_white_space(c)) break;
    begin += len;
  }
  size_t end = s.size();
  while (end > begin) {
    size_t len = decode_before(s, end, c);
    if (len == 0 || !is_white_space(c)) break;
    end -= len;
  }
  return s.substr(begin, end - begin);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

namespace {
char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }
}  // namespace

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out) ch = lower(ch);
  return out;
}

// Strings of unequal length compare unequal; only A to Z fold, so other bytes must match exactly.
bool ascii_iequal(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) { return lower(x) == lower(y); });
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return out;
}

std::string shorten(std::string text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // not inside a character
  text.resize(end);
  text += "\u2026";
  return text;
}

}  // namespace vb::text
