#include "commands/link_rules.hpp"

#include <algorithm>

#include "app/deployment.hpp"
#include "build_config.hpp"

namespace vb::commands {
namespace {

bool is_link_char(char c) {
  constexpr std::string_view marks = "-._~:/?#[]@!$&'()*+,;=%";
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         marks.find(c) != std::string_view::npos;
}

bool is_under(std::string_view link, std::string_view base) {
  if (!link.starts_with(base)) return false;
  if (link.size() == base.size()) return true;
  const char next = link[base.size()];
  return next == '/' || next == '#';
}

}  // namespace

std::array<std::string, 3> link_bases() {
  return {build::source_repo_url, build::website_url, deployment().live_server_url};
}

bool is_allowed_link(std::string_view link, const std::array<std::string, 3>& bases) {
  const bool under_base =
      std::any_of(bases.begin(), bases.end(), [&](const std::string& base) { return is_under(link, base); });
  return under_base && std::all_of(link.begin(), link.end(), is_link_char);
}

}  // namespace vb::commands
