// The game's status and its install or update from the update manifest.
#pragma once
#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/result.hpp"
#include "game/game_status.hpp"

namespace vb::commands {

using game::GameStatus;

// The status from a copy of the settings; never an error.
boost::asio::awaitable<Result<GameStatus>> get_game_status(AppState& state);

// Installs the version the manifest offers (even the installed one) and
// answers the status afterwards; progress goes to the page as events.
boost::asio::awaitable<Result<GameStatus>> install_game_update(AppHandle& app, AppState& state);

}  // namespace vb::commands
