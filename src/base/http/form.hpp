// application/x-www-form-urlencoded query strings.
#pragma once
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vb::http {

// One name or value: ASCII letters, digits and "*-._" stay, a space becomes
// "+", every other byte becomes %XX (upper-case hex).
std::string form_urlencode(std::string_view text);

// "name=value" pairs, each encoded, joined by "&" (no leading "?").
std::string form_query(const std::vector<std::pair<std::string, std::string>>& pairs);

}  // namespace vb::http
