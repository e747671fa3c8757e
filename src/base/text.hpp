// Small text helpers shared by every module.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vb::text {

// Removes characters with the Unicode White_Space property at both ends.
// The input is UTF-8; invalid bytes are never treated as white space.
std::string_view trim(std::string_view s);

// True when the text is empty or consists of White_Space characters only.
bool is_blank(std::string_view s);

// The text itself when it has at most `max_bytes` bytes; otherwise its
// longest start of at most that many bytes that ends between two UTF-8
// characters, followed by "…".
std::string shorten(std::string text, std::size_t max_bytes);

// Change only the ASCII letters A-Z / a-z.
std::string ascii_lower(std::string_view s);
std::string ascii_upper(std::string_view s);
// Equal once ASCII letters are lower-cased (header names, schemes).
bool ascii_iequal(std::string_view a, std::string_view b);

}  // namespace vb::text
