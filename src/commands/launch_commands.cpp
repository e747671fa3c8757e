/*
 * Every launch command runs launch_flow. It works on copies of the settings and session token
 * taken by session_start, and it checks the session generation before each write and again before
 * the ticket request. The flow renews the session when a refresh token exists, loads the profile,
 * refuses banned accounts, finds the executable and its version, and asks the server for a launch
 * ticket. It then hands a GameSession to start_or_handover. The four launch commands differ only
 * in the LaunchMode they pass, and game_running forwards to is_game_running.
 */
#include "commands/launch_commands.hpp"

#include <functional>
#include <utility>

#include "base/json/value.hpp"
#include "base/text.hpp"
#include "build_config.hpp"
#include "commands/session_commands.hpp"
#include "game/handover.hpp"
#include "game/locations.hpp"
#include "server/auth.hpp"
#include "server/client.hpp"
#include "server/profile.hpp"
#include "server/rpc_reply.hpp"

namespace vb::commands {

namespace {

// The launch ticket out of the payload of "issue_launch_ticket": `ticket`
// when `ok` is the boolean true, else the server's `error` text.
Result<std::string> launch_ticket_from(std::string_view payload) {
  // read_ok_reply gives the fallback text when the server sends no error of its own.
  auto reply = server::read_ok_reply(payload, "Startticket konnte nicht erstellt werden.");
  if (!reply) return fail(std::move(reply.error()));
  auto ticket = server::text_member(*reply, "ticket");
  // A successful reply without a ticket still fails, so no game is started or handed a session
  // without one.
  if (ticket.empty()) return fail("Leeres Startticket erhalten.");
  return ticket;
}

}  // namespace

boost::asio::awaitable<Result<std::string>> launch_flow(AppHandle& /*app*/, AppState& state, game::LaunchMode mode) {
  // Every step below works with the session as it stood here. A sign-out or
  // another sign-in while the launch waits ends it with the sign-in line:
  // nothing of it is stored, and no game gets its session.
  const SessionStart start = session_start(state);
  PersistedState settings = start.settings;
  std::string session_token = start.session_token;
  // The lambda captures the generation by value, so a guarded step runs only while no sign-in or
  // sign-out has happened since session_start. The GameSession carries the same guard for the
  // writes it makes later.
  auto still_current = [&state, generation = start.generation](const std::function<void()>& step) {
    return state.session_changes.if_current(generation, step);
  };

  if (!settings.refresh_token.empty()) {
    auto tokens = co_await server::refresh_session(*state.http, settings.server_url, settings.server_key,
                                                   settings.refresh_token);
    // A failed refresh is ignored: the stored session token goes on as it is, and the profile
    // request shows whether it still works.
    if (tokens) {
      // The working copies take the new pair before the store, so the ticket request and the game
      // use the renewed token.
      settings.refresh_token = tokens->refresh_token;
      session_token = tokens->token;
      // False means the session changed while the refresh ran; the new tokens are then not stored
      // and the launch ends.
      if (!store_renewal(state, start.generation, std::move(*tokens))) co_return fail(kSignInRequired);
    }
  }

  // A blank token is reached when none was stored and either no refresh token exists or the
  // refresh failed.
  if (text::is_blank(session_token)) co_return fail(kSignInRequired);

  auto profile = co_await server::get_my_profile(*state.http, settings.server_url, session_token);
  if (!profile) co_return fail(std::move(profile.error()));
  // The user id is written only under an unchanged generation, so it never overwrites the id of a
  // newer sign-in.
  if (!still_current([&] { state.session_user_id.set(profile->user_id); })) co_return fail(kSignInRequired);
  if (profile->view.banned) {
    const std::string& reason = profile->view.ban_reason;
    // A blank reason gives just "Konto gesperrt."; otherwise the reason follows after a colon.
    co_return fail(text::is_blank(reason) ? std::string("Konto gesperrt.") : "Konto gesperrt: " + reason);
  }

  const auto project = game::find_project_dir();
  auto exe = game::find_game_exe(settings.game_exe_path, project);
  if (!exe) co_return fail(kNoGameExe);
  const std::string version = game::detect_game_version(project, exe);

  // Checked again after the local file lookups, the last point before the server issues a ticket
  // for this session.
  if (!state.session_changes.is_current(start.generation)) co_return fail(kSignInRequired);
  json::Value payload(json::Object{{"build_version", version}, {"launcher_version", build::version}});
  auto reply = co_await server::call_rpc(*state.http, settings.server_url, session_token, "issue_launch_ticket",
                                         std::move(payload));
  if (!reply) co_return fail(std::move(reply.error()));
  auto ticket = launch_ticket_from(*reply);
  if (!ticket) co_return fail(std::move(ticket.error()));

  game::GameSession session{.server_url = std::move(settings.server_url),
                            .server_key = std::move(settings.server_key),
                            .session_token = std::move(session_token),
                            .refresh_token = std::move(settings.refresh_token),
                            .launch_ticket = std::move(*ticket),
                            .while_current = still_current};
  auto started = co_await game::start_or_handover(*state.http, std::move(session), std::move(mode), std::move(exe));
  // A failed start after the session changed reports the sign-in line instead of the start error;
  // a success is answered as it is.
  if (!started && !state.session_changes.is_current(start.generation)) co_return fail(kSignInRequired);
  co_return started;
}

boost::asio::awaitable<Result<std::string>> launch_game(AppHandle& app, AppState& state) {
  return launch_flow(app, state, game::Solo{});
}

boost::asio::awaitable<Result<std::string>> launch_host_coop(AppHandle& app, AppState& state,
                                                             std::optional<std::string> world_name,
                                                             std::optional<std::string> join_mode) {
  // Solo carries no data; the other modes pass the page's optional world, room and join choices on
  // unchanged.
  return launch_flow(app, state, game::HostCoop{std::move(world_name), std::move(join_mode)});
}

boost::asio::awaitable<Result<std::string>> launch_join_match(AppHandle& app, AppState& state, std::string match_id,
                                                              std::optional<std::string> room_code,
                                                              std::optional<std::string> world_name) {
  return launch_flow(app, state, game::JoinMatch{std::move(match_id), std::move(room_code), std::move(world_name)});
}

boost::asio::awaitable<Result<std::string>> launch_join_code(AppHandle& app, AppState& state, std::string room_code) {
  return launch_flow(app, state, game::JoinCode{std::move(room_code)});
}

boost::asio::awaitable<Result<bool>> game_running(AppState& state) {
  co_return co_await game::is_game_running(*state.http);
}

}  // namespace vb::commands
