// Starting the game: the four launch commands, each running the one launch
// flow with its launch request, and the running check the page polls.
//
// A launch, from the play button: `launch_game` -> `launch_flow` on a runtime
// worker (working copies of the settings and the session token; a refresh
// whose new tokens are stored through `store_renewal`; the session check; the
// profile, its user id and the ban check; executable and version; the RPC
// "issue_launch_ticket") -> at most three local requests to a running game
// (handover) -> or a new game process in the slot -> the message text to the
// page. The page then polls `game_running` every 2 seconds: the slot first
// (no request), else one ping.
#pragma once
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/result.hpp"
#include "game/launch_mode.hpp"

namespace vb::commands {

inline constexpr const char* kSignInRequired =
    "Anmeldung erforderlich: Bitte zuerst mit deinem Vellumbrook-Konto einloggen.";
inline constexpr const char* kNoGameExe =
    "Kein Vellumbrook.exe gefunden. Bitte das Spiel zuerst ueber den Launcher herunterladen.";

// The launch flow, in this order: a copy of the settings and the session
// token; a session refresh when a refresh token is stored (new tokens go to
// the settings file and the state; any failure is ignored); the session
// check; the profile with its cloud-save read; the user id stored; the ban
// check; the executable and its version; the launch ticket from the server;
// then the hand-over to a running game or the start of a new one. Answers the
// page's message or the error text. No lock is held across a request. A
// sign-out or another sign-in while it runs ends it with kSignInRequired:
// its renewal is not stored, and no game gets the session it started with.
boost::asio::awaitable<Result<std::string>> launch_flow(AppHandle& app, AppState& state, game::LaunchMode mode);

boost::asio::awaitable<Result<std::string>> launch_game(AppHandle& app, AppState& state);
boost::asio::awaitable<Result<std::string>> launch_host_coop(AppHandle& app, AppState& state,
                                                             std::optional<std::string> world_name,
                                                             std::optional<std::string> join_mode);
boost::asio::awaitable<Result<std::string>> launch_join_match(AppHandle& app, AppState& state, std::string match_id,
                                                              std::optional<std::string> room_code,
                                                              std::optional<std::string> world_name);
boost::asio::awaitable<Result<std::string>> launch_join_code(AppHandle& app, AppState& state, std::string room_code);

// Whether the game runs: the started game still alive, or a game answering
// on its local endpoint. Never fails.
boost::asio::awaitable<Result<bool>> game_running(AppState& state);

}  // namespace vb::commands
