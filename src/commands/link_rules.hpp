// Which addresses the page may open in the user's browser: only below a few
// fixed bases, and only made of characters that pass as one command-line
// argument without quoting.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace vb::commands {

// The source repository, the maker's web site and the live server's
// address, in the order they are tried.
std::array<std::string, 3> link_bases();

// True when the link equals a base, or starts with a base followed by "/" or
// "#" (byte for byte), its path holds no dot segment ("." or "..", also
// percent-encoded), and every character is an ASCII letter or digit or one
// of -._~:/?#[]@!$&'()*+,;=%. The link is taken as given (not trimmed).
bool is_allowed_link(std::string_view link, const std::array<std::string, 3>& bases);

}  // namespace vb::commands
