/*
 * Checks the JSON form of the settings view and of the server presets. The writers emit members in
 * declaration order. The reader, reached through the parse-then-`from_value` helper, accepts an
 * object only when all five string members are present.
 */
#include "app/settings_view.hpp"

#include <gtest/gtest.h>

#include "base/json/parse.hpp"
#include "base/json/write.hpp"

namespace {

// A parse failure gets its own text, so it is never mistaken for a `from_value` refusal.
vb::Result<vb::LauncherConfigView> read(std::string_view text) {
  auto value = vb::json::parse(text);
  if (!value) return vb::fail("unparsable test input");
  return vb::json::from_value<vb::LauncherConfigView>(*value);
}

TEST(SettingsView, WritersKeepTheDeclaredOrder) {
  const vb::LauncherConfigView view{"u", "k", "C:\\Spiel \"1\"", "", "m"};
  EXPECT_EQ(vb::json::to_json(view),
            R"({"server_url":"u","server_key":"k","game_exe_path":"C:\\Spiel \"1\"","godot_exe_path":"","manifest_url":"m"})");
  const vb::ServerPresets presets{"du", "dk", "lu", "lk", "lm"};
  EXPECT_EQ(vb::json::to_json(presets),
            R"({"dev_url":"du","dev_key":"dk","live_url":"lu","live_key":"lk","live_manifest_url":"lm"})");
}

TEST(SettingsView, ReaderNeedsAllFiveStrings) {
  struct Case {
    const char* json;
    const char* error;  // null = accepted
  };
  // Input order does not matter and an extra refresh_token is ignored. A missing member names the
  // first absent one in declaration order, and a wrong top-level type names the struct.
  const Case cases[] = {
      {R"({"manifest_url":"m","godot_exe_path":"","game_exe_path":"g","server_key":"k","server_url":"u","refresh_token":"x"})",
       nullptr},
      {R"({"server_url":"u","server_key":"k","game_exe_path":"g","manifest_url":"m"})", "missing field `godot_exe_path`"},
      {R"({"game_exe_path":"g"})", "missing field `server_url`"},
      {R"({"server_url":"u","server_key":5,"game_exe_path":"g","godot_exe_path":"","manifest_url":"m"})",
       "invalid type: integer `5`, expected a string"},
      {R"({"server_url":null,"server_key":"k","game_exe_path":"g","godot_exe_path":"","manifest_url":"m"})",
       "invalid type: null, expected a string"},
      {"null", "invalid type: null, expected struct LauncherConfigView"},
      {"true", "invalid type: boolean `true`, expected struct LauncherConfigView"},
      {"\"u\"", "invalid type: string \"u\", expected struct LauncherConfigView"},
      {"7", "invalid type: integer `7`, expected struct LauncherConfigView"},
  };
  for (const auto& c : cases) {
    auto r = read(c.json);
    if (c.error == nullptr) {
      ASSERT_TRUE(r) << c.json << ": " << r.error();
      EXPECT_EQ(*r, (vb::LauncherConfigView{"u", "k", "g", "", "m"}));
    } else {
      // A case that should fail but was accepted compares as the text "accepted", so the failure
      // message shows it.
      EXPECT_EQ(r ? "accepted" : r.error(), c.error) << c.json;
    }
  }
}

}  // namespace
