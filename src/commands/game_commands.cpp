#include "commands/game_commands.hpp"

#include "game/installer.hpp"

namespace vb::commands {

namespace {

// The settings the game status and the installer read, copied under the lock.
game::GameSettings copy_game_settings(AppState& state) {
  return state.settings.update([](const PersistedState& s) {
    return game::GameSettings{s.game_exe_path, s.manifest_url};
  });
}

}  // namespace

boost::asio::awaitable<Result<GameStatus>> get_game_status(AppState& state) {
  co_return co_await game::compute_game_status(*state.http, copy_game_settings(state));
}

boost::asio::awaitable<Result<GameStatus>> install_game_update(AppHandle& app, AppState& state) {
  co_return co_await game::install_game(app, *state.http, copy_game_settings(state));
}

}  // namespace vb::commands
