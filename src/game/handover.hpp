// The last step of every launch: hand the new session (and, in a co-op mode,
// the co-op action) to a game that already runs and answers on its local
// endpoint, or else start the game; and the check whether the game runs.
#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.hpp"
#include "base/result.hpp"
#include "game/launch_mode.hpp"

namespace vb::game {

// Runs `step` and answers true while the session is still the player's
// current one; else runs nothing and answers false.
using WhileCurrent = std::function<bool(const std::function<void()>& step)>;

// What the game gets of the player's session.
struct GameSession {
  std::string server_url;  // the settings' server address and key
  std::string server_key;
  std::string session_token;
  std::string refresh_token;
  std::string launch_ticket;
  // Asked right before the session is handed to a running game and around
  // the start of a new one (a sign-out or another sign-in while the launch
  // waited ends it with kSessionReplaced); none: the session always counts.
  WhileCurrent while_current;
};

inline constexpr const char* kSessionReplaced = "Die Sitzung wurde inzwischen beendet.";

// Every request goes only to a listener of this user (found_game.hpp): the
// socket a connection to the file's port reaches must have been made by this
// user and be held by no process of another user that the launcher can see;
// any other listener counts as no game and receives nothing. A launcher not
// run as root cannot read other users' descriptor tables, so there it sees
// only its own user's holders and relies on the socket's maker. Each request of a hand-over is preceded by the full
// search, since the listener can change hands between them.
//
// With a usable interface file: "ping"; when the game handles it,
// "update_session" (its outcome ignored), then Solo is done, and a co-op mode
// sends its action and is done when the game handles it. Otherwise the game
// is started with the mode's arguments and kept in the game-process slot.
// Answers the message for the page, or the error text. Requests to the game
// wait at most 900 ms each.
boost::asio::awaitable<Result<std::string>> start_or_handover(http::Client& http, GameSession session,
                                                              LaunchMode mode,
                                                              std::optional<std::filesystem::path> exe);

// True when the game the launcher started still runs (asked without any
// request), else when a game of this user answers "ping" on the endpoint of
// a usable interface file. A game found that way is then followed by the
// processes that hold its listener (found_game.hpp) and pinged again only
// when the file changes, a holder ends or its last answer is older than
// kFoundGameReconfirm; that ping is checked against the remembered holders,
// the full search runs only when they no longer pass. Every failure is
// false.
boost::asio::awaitable<bool> is_game_running(http::Client& http);

}  // namespace vb::game
