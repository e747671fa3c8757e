/*
 * Both commands check for a session first. When there is none, they answer an empty list or
 * success and send nothing; otherwise they make one server call through with_session, with a
 * lambda that uses the credentials it is handed.
 */
#include "commands/notifications_commands.hpp"

#include <utility>

#include "commands/session_renewal.hpp"
#include "server/client.hpp"
#include "server/notification_list.hpp"

namespace vb::commands {

using namespace server;

boost::asio::awaitable<Result<std::vector<CoopNotification>>> fetch_notifications(AppHandle& app, AppState& state) {
  auto session = require_session(state);
  // Unlike the friends commands, a missing session is not an error here: the page simply gets no
  // notifications.
  if (!session) co_return std::vector<CoopNotification>{};
  auto fetch = [&](const SessionCredentials& s) {
    return fetch_coop_notifications(*state.http, s.server_url, s.session_token);
  };
  auto list = co_await with_session(app, state, std::move(*session), fetch);
  // Failures of the call itself still reach the page as error text.
  if (!list) co_return fail(std::move(list.error()));
  co_return std::move(*list);
}

boost::asio::awaitable<Status> dismiss_notification(AppHandle& app, AppState& state, std::string notification_id) {
  auto session = require_session(state);
  if (!session) co_return Status{};
  auto remove = [&](const SessionCredentials& s) {
    return delete_notification(*state.http, s.server_url, s.session_token, notification_id);
  };
  auto removed = co_await with_session(app, state, std::move(*session), remove);
  if (!removed) co_return fail(std::move(removed.error()));
  co_return Status{};
}

}  // namespace vb::commands
