// The local command channel to a running game: one POST of a JSON command to
// 127.0.0.1:<port>/command with the interface file's secret as bearer
// credentials, 900 ms for the whole exchange. A command counts as handled
// only when the game answers an object whose `ok` is the boolean true. The
// game's answer is a few bytes; a longer one is broken off at
// kMaxGameReplyBytes instead of being read for the whole 900 ms.
#pragma once
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.hpp"
#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/result.hpp"
#include "game/ipc_file.hpp"
#include "game/launch_mode.hpp"

namespace vb::game {

// The address the game's command endpoint is reached at.
inline constexpr const char* kGameHost = "127.0.0.1";
inline constexpr std::chrono::milliseconds kGameCommandTimeout{900};
inline constexpr std::size_t kMaxGameReplyBytes = 64 * 1024;

// One command: an object of string members, `action` among them, written
// with its members in ascending byte order.
using GameCommand = json::ObjectBuilder;

GameCommand ping_command();

// The new session for a running game: the server address and key trimmed,
// both tokens unchanged.
GameCommand update_session_command(std::string_view server_url, std::string_view server_key,
                                   std::string session_token, std::string refresh_token);

// The co-op action of a mode ("host_coop", "join_match", "join_code"), its
// values unchanged, an absent world name as "KOOP-WELT" and other absent
// values as ""; none for Solo.
std::optional<GameCommand> coop_command(const LaunchMode& mode);

// Sends one command and answers the reply's JSON value. Errors: the HTTP
// client's text (including the time-out and a body beyond
// kMaxGameReplyBytes), "IPC HTTP <status>" outside
// 200-299, or the JSON reader's text for a body that is not one JSON value.
// The secret goes out in the Authorization header only.
boost::asio::awaitable<Result<json::Value>> post_game_command(http::Client& http, const GameIpcFile& endpoint,
                                                              const GameCommand& command);

// True when the reply is an object whose `ok` is the JSON boolean true.
bool is_handled(const Result<json::Value>& reply);

}  // namespace vb::game
