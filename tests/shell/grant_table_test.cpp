// The built-in commands the page's window may call: 95 keys in nine areas,
// granted to the window "main" showing the packaged page only.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "shell/grant_table.hpp"

namespace {

using vb::shell::Caller;
using vb::shell::is_granted;

// The caller every grant here is checked for: the window labelled main showing the packaged page.
constexpr Caller kPage{"main", true};

// Every granted key must also count as built-in. Keys are grouped by the text before the first
// '|', and the nine area counts add up to the 95 keys.
TEST(GrantTable, HoldsNinetyFiveKeysInTheirAreas) {
  std::map<std::string, int> per_area;
  for (auto key : vb::shell::granted_keys()) {
    ASSERT_TRUE(vb::shell::is_builtin_key(key)) << key;
    ++per_area[std::string(key.substr(0, key.find('|')))];
  }
  EXPECT_EQ(vb::shell::granted_keys().size(), 95u);
  const std::map<std::string, int> expected{
      {"plugin:app", 8},   {"plugin:event", 4},     {"plugin:image", 5},   {"plugin:menu", 22},     {"plugin:path", 8},
      {"plugin:resources", 1}, {"plugin:tray", 12}, {"plugin:webview", 4}, {"plugin:window", 31},
  };
  EXPECT_EQ(per_area, expected);
}

TEST(GrantTable, TheTitleBarsCallsAndReadsAreGranted) {
  for (const char* key : {"plugin:event|listen", "plugin:event|unlisten", "plugin:window|minimize",
                          "plugin:window|close", "plugin:window|start_dragging",
                          "plugin:window|internal_toggle_maximize", "plugin:window|inner_size",
                          "plugin:app|version"}) {
    EXPECT_TRUE(is_granted(key, kPage)) << key;
  }
}

// Refused keys include window setters, show and hide, create and destroy, app and process exit,
// areas outside the table, and names that differ only by case or a trailing space.
TEST(GrantTable, SettersAndEverythingElseAreRefused) {
  for (const char* key : {"plugin:window|set_size", "plugin:window|set_title", "plugin:window|toggle_maximize",
                          "plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|show",
                          "plugin:window|hide", "plugin:window|center", "plugin:window|set_decorations",
                          "plugin:window|set_always_on_top", "plugin:window|create", "plugin:window|destroy",
                          "plugin:webview|create_webview", "plugin:app|exit", "plugin:process|exit",
                          "plugin:window|Minimize", "plugin:window|minimize ", "plugin:shell|open"}) {
    EXPECT_FALSE(is_granted(key, kPage)) << key;
  }
}

// Both caller fields must match: a page that is not packaged, another label, or a label that only
// starts with main is refused.
TEST(GrantTable, OnlyTheMainWindowOnThePackagedPageHoldsTheGrant) {
  EXPECT_FALSE(is_granted("plugin:window|minimize", Caller{"main", false}));
  EXPECT_FALSE(is_granted("plugin:window|minimize", Caller{"other", true}));
  EXPECT_FALSE(is_granted("plugin:window|minimize", Caller{"main2", true}));
}

TEST(GrantTable, BuiltinKeysAreTellableFromOwnCommands) {
  // Going by these cases, a built-in key starts with plugin: and holds a '|'. An empty command
  // after the bar still counts, while a missing bar or prefix makes the name an own command.
  EXPECT_TRUE(vb::shell::is_builtin_key("plugin:window|minimize"));
  EXPECT_TRUE(vb::shell::is_builtin_key("plugin:x|"));
  EXPECT_FALSE(vb::shell::is_builtin_key("get_settings"));
  EXPECT_FALSE(vb::shell::is_builtin_key("plugin:window"));
  EXPECT_FALSE(vb::shell::is_builtin_key("window|minimize"));
  // rfind at position 0 checks that the refusal begins with the key followed by not allowed.
  EXPECT_EQ(vb::shell::refusal_text("plugin:window|set_size").rfind("plugin:window|set_size not allowed", 0), 0u);
}

}  // namespace
