/*
 * Decides whether a link may be opened by applying three tests in is_allowed_link. The link must
 * lie under one of the bases from link_bases, its path must hold no dot segment, and every byte
 * must belong to a fixed set of characters.
 */
#include "commands/link_rules.hpp"

#include <algorithm>

#include "app/deployment.hpp"
#include "build_config.hpp"

namespace vb::commands {
namespace {

bool is_link_char(char c) {
  constexpr std::string_view marks = "-._~:/?#[]@!$&'()*+,;=%";
  // Plain ASCII ranges, so every byte of a non-ASCII character is refused.
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         marks.find(c) != std::string_view::npos;
}

bool is_under(std::string_view link, std::string_view base) {
  if (!link.starts_with(base)) return false;
  if (link.size() == base.size()) return true;
  const char next = link[base.size()];
  // Requiring "/" or "#" after the base means a base "x/a" admits "x/a/b" and "x/a#c" but not
  // "x/ab".
  return next == '/' || next == '#';
}

// "." or "..", each dot also written "%2e" or "%2E".
bool is_dot_segment(std::string_view segment) {
  std::size_t dots = 0;
  // dots counts units, each a literal dot or a three-byte encoded dot, and any other byte returns
  // false. For example "%2e." has two units and counts as "..", while an empty segment has zero
  // units.
  for (std::size_t i = 0; i < segment.size(); ++dots) {
    if (segment[i] == '.') {
      i += 1;
    } else if (segment.substr(i, 3) == "%2e" || segment.substr(i, 3) == "%2E") {
      i += 3;
    } else {
      return false;
    }
  }
  return dots == 1 || dots == 2;
}

// A browser resolves dot segments of the path before it loads the page, so a
// link under a base could climb out of it.
bool has_dot_segment(std::string_view link) {
  if (const auto scheme = link.find("://"); scheme != std::string_view::npos) link.remove_prefix(scheme + 3);
  const auto path_start = link.find_first_of("/?#");  // after the host
  // The first "/", "?" or "#" after the scheme ends the host; when there is none, or it is not
  // "/", the link has no path to check.
  if (path_start == std::string_view::npos || link[path_start] != '/') return false;
  std::string_view path = link.substr(path_start);
  // The query and the fragment are cut off, so dots there are not treated as segments.
  path = path.substr(0, path.find_first_of("?#"));
  while (!path.empty()) {
    path.remove_prefix(1);  // the "/"
    const auto end = path.find('/');
    if (is_dot_segment(path.substr(0, end))) return true;
    // Keeps the next "/" at the front so the following pass strips it. A trailing "/" leaves an
    // empty last segment, which is not a dot segment.
    path = end == std::string_view::npos ? std::string_view() : path.substr(end);
  }
  return false;
}

}  // namespace

std::array<std::string, 3> link_bases() {
  return {build::source_repo_url, build::website_url, deployment().live_server_url};
}

bool is_allowed_link(std::string_view link, const std::array<std::string, 3>& bases) {
  const bool under_base =
      std::any_of(bases.begin(), bases.end(), [&](const std::string& base) { return is_under(link, base); });
  return under_base && !has_dot_segment(link) && std::all_of(link.begin(), link.end(), is_link_char);
}

}  // namespace vb::commands
