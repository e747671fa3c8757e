/*
 * Grants a built-in command only to the window labelled "main" showing the packaged origin, and
 * only for a key the built-in table knows. The granted list is therefore the table's own keys.
 */
#include "shell/grant_table.hpp"

#include "shell/builtins.hpp"

namespace vb::shell {

namespace {

constexpr std::string_view kMainWindow = "main";

}  // namespace

bool is_builtin_key(std::string_view name) {
  // Any "|" after the prefix counts, even with an empty area or command.
  return name.starts_with("plugin:") && name.find('|') != std::string_view::npos;
}

std::vector<std::string_view> granted_keys() {
  std::vector<std::string_view> keys;
  for (const auto& entry : builtin_table()) keys.push_back(entry.key);
  return keys;
}

bool is_granted(std::string_view key, const Caller& caller) {
  if (!caller.packaged_origin || caller.window_label != kMainWindow) return false;
  return find_builtin(key) != nullptr;
}

std::string refusal_text(std::string_view key) {
  std::string text(key);
  text += " not allowed on window \"main\": the command has no grant for this page";
  return text;
}

}  // namespace vb::shell
