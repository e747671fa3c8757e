#include "commands/notifications_commands.hpp"

#include <utility>

#include "server/client.hpp"
#include "server/notification_list.hpp"

namespace vb::commands {

using namespace server;

boost::asio::awaitable<Result<std::vector<CoopNotification>>> fetch_notifications(AppState& state) {
  auto snapshot = connection_snapshot(state);
  if (snapshot.session_token.empty()) co_return std::vector<CoopNotification>{};
  co_return co_await fetch_coop_notifications(*state.http, std::move(snapshot.server_url),
                                              std::move(snapshot.session_token));
}

boost::asio::awaitable<Status> dismiss_notification(AppState& state, std::string notification_id) {
  auto snapshot = connection_snapshot(state);
  if (snapshot.session_token.empty()) co_return Status{};
  co_return co_await delete_notification(*state.http, std::move(snapshot.server_url),
                                         std::move(snapshot.session_token), std::move(notification_id));
}

}  // namespace vb::commands
