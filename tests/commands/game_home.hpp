// A temporary home for the launch tests: the settings file and the game's
// data folder inside it, the fake game installed as the game, and the
// journal of the fake games started there.
#pragma once
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "app/persisted_state.hpp"
#include "base/json/json.hpp"
#include "support/fake_game.hpp"
#include "support/temp_dir.hpp"

namespace vb::test {

struct GameHome {
  // The fake game as the installed game, with its version file.
  std::filesystem::path install_game() {
    const auto folder = home.mkdir("data/Vellumbrook/game");
    std::filesystem::create_symlink(fake_game_program(), folder / "Vellumbrook.exe");
    home.write("data/Vellumbrook/game/version.txt", "  1.4.2\n");
    return folder / "Vellumbrook.exe";
  }

  // The refresh token in the settings file, or "(no file)".
  std::string file_refresh_token() {
    std::ifstream in(home / "config/de.vellumbrook.launcher/state.json");
    std::ostringstream text;
    text << in.rdbuf();
    auto record = json::read<PersistedState>(text.str());
    return record ? record->refresh_token : "(no file)";
  }

  TempDir home;
  ScopedEnv config{"XDG_CONFIG_HOME", (home / "config").c_str()};
  ScopedEnv data{"XDG_DATA_HOME", (home / "data").c_str()};
  ScopedEnv local{"LOCALAPPDATA", nullptr};
  ScopedEnv roaming{"APPDATA", nullptr};
  FakeGameFiles games{home / "data/Vellumbrook"};
};

}  // namespace vb::test
