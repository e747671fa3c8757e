// The settings record as it stands in "state.json" (members in file order).
#pragma once
#include <string>

namespace vb {

struct PersistedState {
  std::string server_url;
  std::string server_key;
  std::string refresh_token;
  std::string game_exe_path;
  std::string godot_exe_path;
  std::string manifest_url;

  bool operator==(const PersistedState&) const = default;
};

}  // namespace vb
