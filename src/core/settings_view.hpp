// The two records that only the settings commands exchange with the page:
// the settings as the page reads and sends them, and the server presets.
#pragma once
#include <string>

#include "core/persisted_state.hpp"
#include "core/result.hpp"

namespace vb {

namespace json {
class Value;
class Writer;
}  // namespace json

// PersistedState without the refresh token, which never reaches the page.
struct LauncherConfigView {
  std::string server_url;
  std::string server_key;
  std::string game_exe_path;
  std::string godot_exe_path;
  std::string manifest_url;

  bool operator==(const LauncherConfigView&) const = default;
};

struct ServerPresets {
  std::string dev_url;
  std::string dev_key;
  std::string live_url;
  std::string live_key;
  std::string live_manifest_url;

  bool operator==(const ServerPresets&) const = default;
};

LauncherConfigView config_view_of(const PersistedState& settings);

// Members in the order above, each a JSON string.
void write_json(json::Writer& out, const LauncherConfigView& view);
void write_json(json::Writer& out, const ServerPresets& presets);

// Reads the `settings` argument of save_settings. An object must hold all
// five members as strings (others are ignored); the reason for a refusal is
// "missing field `x`" for the first missing member in the order above,
// "invalid type: ..., expected a string" for a member of another type, and
// "invalid type: ..., expected struct LauncherConfigView" for a value that is
// no object.
Result<LauncherConfigView> read_launcher_config_view(const json::Value& value);

}  // namespace vb
