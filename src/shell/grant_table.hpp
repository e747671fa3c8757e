// The shell's built-in commands and which of them the page may call. A
// built-in is called by a key "plugin:AREA|COMMAND"; the page's window
// "main", showing the packaged page, is granted 95 of them (reading facts of
// the application and the window, events, and closing, minimizing and
// dragging the window). Everything else is refused.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace vb::shell {

// True for a name of the built-in key form: "plugin:" and then a "|".
bool is_builtin_key(std::string_view name);

// The 95 granted keys, sorted: the keys of the built-in table
// (builtins.hpp), so the grant and the built-ins cannot drift apart.
std::vector<std::string_view> granted_keys();

struct Caller {
  std::string_view window_label;
  bool packaged_origin;  // the packaged page, not a page from elsewhere
};

// Whether the grant table lets this caller run the built-in `key`.
bool is_granted(std::string_view key, const Caller& caller);

// The text a refused built-in call fails with.
std::string refusal_text(std::string_view key);

}  // namespace vb::shell
