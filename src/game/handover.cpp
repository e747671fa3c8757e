#include "game/handover.hpp"

#include <chrono>
#include <string_view>
#include <utility>
#include <variant>

#include "base/text.hpp"
#include "game/found_game.hpp"
#include "game/game_command.hpp"
#include "game/game_process.hpp"
#include "game/ipc_file.hpp"
#include "game/locations.hpp"

namespace vb::game {

namespace {

// What the page reads when a running game took over the co-op action.
std::string_view coop_handover_message(const LaunchMode& mode) {
  if (std::holds_alternative<HostCoop>(mode)) return "Koop-Welt wird im laufenden Spiel geoeffnet ...";
  if (std::holds_alternative<JoinMatch>(mode)) return "Trete Koop-Welt im laufenden Spiel bei ...";
  return "Verbinde im laufenden Spiel via Raumcode ...";
}

// Sends a command only to a listener of this user. A port named in a stale
// interface file may since belong to another user's program, which must get
// neither the secret nor the session; searched before every request, since
// the listener can change hands between them.
boost::asio::awaitable<Result<json::Value>> post_to_own_game(http::Client& http, const GameIpcFile& endpoint,
                                                             const GameCommand& command) {
  if (!find_own_listener(endpoint.port)) {
    co_return fail("no game of this user listens on port " + std::to_string(endpoint.port));
  }
  co_return co_await post_game_command(http, endpoint, command);
}

boost::asio::awaitable<bool> send_handled(http::Client& http, const GameIpcFile& endpoint, const GameCommand& command) {
  auto reply = co_await post_to_own_game(http, endpoint, command);
  co_return is_handled(reply);
}

// Runs `step` while the session is still the player's current one.
bool while_current(const GameSession& session, const std::function<void()>& step) {
  if (!session.while_current) {
    step();
    return true;
  }
  return session.while_current(step);
}

// Hands the session (and the co-op action) to a game that answers; the
// message when the game took over, none when a new process must start.
boost::asio::awaitable<Result<std::optional<std::string>>> try_handover(http::Client& http,
                                                                        const GameSession& session,
                                                                        const LaunchMode& mode) {
  const auto endpoint = read_game_ipc_file();
  if (!endpoint) co_return std::nullopt;
  const GameCommand ping = ping_command();
  if (!co_await send_handled(http, *endpoint, ping)) co_return std::nullopt;
  if (!while_current(session, [] {})) co_return fail(kSessionReplaced);

  const GameCommand update = update_session_command(session.server_url, session.server_key, session.session_token,
                                                    session.refresh_token);
  co_await post_to_own_game(http, *endpoint, update);  // a game that refuses it keeps running as it is

  const auto coop = coop_command(mode);
  if (!coop) co_return std::string("Spiel laeuft bereits (Sitzung aktualisiert).");
  if (!co_await send_handled(http, *endpoint, *coop)) co_return std::nullopt;
  co_return std::string(coop_handover_message(mode));
}

}  // namespace

boost::asio::awaitable<Result<std::string>> start_or_handover(http::Client& http, GameSession session,
                                                              LaunchMode mode,
                                                              std::optional<std::filesystem::path> exe) {
  if (text::is_blank(session.session_token) || text::is_blank(session.launch_ticket)) {
    co_return fail("Anmeldung und Startticket erforderlich.");
  }
  auto handed = co_await try_handover(http, session, mode);
  if (!handed) co_return fail(std::move(handed.error()));
  if (*handed) co_return std::move(**handed);

  const auto args = launch_arguments(mode);
  if (!exe) co_return fail("Kein gueltiger Spielstart moeglich (Binary fehlt).");
  // Started under the session's check, so a sign-out cannot slip in between.
  std::optional<Result<GameProcess>> child;
  const bool current = while_current(session, [&] {
    child = spawn_game_process(*exe, args, session.session_token, session.refresh_token, session.launch_ticket);
  });
  if (!current) co_return fail(kSessionReplaced);
  if (!*child) co_return fail("Konnte " + exe->string() + " nicht starten: " + child->error());
  store_game_process(std::move(**child));
  co_return "Gestartet: " + exe->string();
}

boost::asio::awaitable<bool> is_game_running(http::Client& http) {
  if (poll_game_process()) co_return true;
  const auto path = ipc_file_path();
  // Stamped before the read: a file written meanwhile differs next time.
  const auto stamp = path ? stamp_of(*path) : std::nullopt;
  if (!stamp) {
    forget_found_game();
    co_return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (found_game_known_running(*stamp, now)) co_return true;
  const auto endpoint = read_game_ipc_file();
  if (!endpoint) co_return false;
  auto listener = listener_to_reconfirm(*stamp, endpoint->port);
  if (!listener) co_return false;
  const GameCommand ping = ping_command();
  if (!is_handled(co_await post_game_command(http, *endpoint, ping))) co_return false;
  remember_found_game(*stamp, endpoint->port, std::move(*listener), now);
  co_return true;
}

}  // namespace vb::game
