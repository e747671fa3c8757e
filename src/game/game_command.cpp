/*
 * Builds the JSON commands for a running game and sends one over the local channel. Every builder
 * starts from `action`, which gives a command holding only its action name. Each builder then adds
 * its string members, and post_game_command turns the game's reply into a JSON value for
 * is_handled to judge.
 */
#include "game/game_command.hpp"

#include <utility>
#include <variant>

#include "base/json/parse.hpp"
#include "base/text.hpp"

namespace vb::game {

namespace {

constexpr std::string_view kDefaultWorldName = "KOOP-WELT";

// An absent value takes the fallback, but a present empty string stays empty, so a JoinMatch with
// world name "" sends "" and not "KOOP-WELT".
std::string value_or(const std::optional<std::string>& value, std::string_view fallback) {
  return value ? *value : std::string(fallback);
}

GameCommand action(std::string_view name) {
  GameCommand command;
  command.set("action", name);
  return command;
}

}  // namespace

GameCommand ping_command() { return action("ping"); }

GameCommand update_session_command(std::string_view server_url, std::string_view server_key,
                                   std::string session_token, std::string refresh_token) {
  auto command = action("update_session");
  command.set("server_url", text::trim(server_url))
      .set("server_key", text::trim(server_key))
      .set("token", std::move(session_token))
      .set("refresh_token", std::move(refresh_token));
  return command;
}

std::optional<GameCommand> coop_command(const LaunchMode& mode) {
  if (const auto* host = std::get_if<HostCoop>(&mode)) {
    auto command = action("host_coop");
    // A HostCoop with neither value set sends action "host_coop", join_mode "" and world_name
    // "KOOP-WELT".
    command.set("world_name", value_or(host->world_name, kDefaultWorldName)).set("join_mode", value_or(host->join_mode, ""));
    return command;
  }
  if (const auto* join = std::get_if<JoinMatch>(&mode)) {
    auto command = action("join_match");
    command.set("match_id", join->match_id)
        .set("room_code", value_or(join->room_code, ""))
        .set("world_name", value_or(join->world_name, kDefaultWorldName));
    return command;
  }
  if (const auto* code = std::get_if<JoinCode>(&mode)) {
    auto command = action("join_code");
    command.set("room_code", code->room_code);
    return command;
  }
  // Every other alternative, Solo among them, gives none, so the caller sends no co-op request.
  return std::nullopt;
}

boost::asio::awaitable<Result<json::Value>> post_game_command(http::Client& http, const GameIpcFile& endpoint,
                                                              const GameCommand& command) {
  http::Request request;
  request.method = "POST";
  request.url = std::string("http://") + kGameHost + ":" + std::to_string(endpoint.port) + "/command";
  request.headers = {{"Authorization", "Bearer " + endpoint.secret}, {"Content-Type", "application/json"}};
  request.body = command.dump();
  request.timeout = kGameCommandTimeout;
  request.max_body = kMaxGameReplyBytes;
  request.direct = true;  // whatever the environment says, only this machine's port
  auto response = co_await http.request(std::move(request));
  if (!response) co_return fail(std::move(response.error().text));
  // The status is checked before the body is parsed, so a 404 whose body is valid JSON still fails
  // with "IPC HTTP 404".
  if (response->status < 200 || response->status > 299) co_return fail("IPC HTTP " + std::to_string(response->status));
  auto reply = json::parse(response->body);
  if (!reply) co_return fail(reply.error().text());
  co_return std::move(*reply);
}

bool is_handled(const Result<json::Value>& reply) {
  if (!reply) return false;
  const json::Value* ok = reply->find("ok");
  // A reply with `ok` as the string "true" or the number 1 does not count as handled; neither does
  // a missing `ok` or a failed request.
  return ok != nullptr && ok->if_bool() != nullptr && *ok->if_bool();
}

}  // namespace vb::game
