// The player's co-op notifications: list them, dismiss one. Nothing is cached;
// without a session both answer their empty result and send nothing.
#pragma once
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "app/app_state.hpp"
#include "base/app_handle.hpp"
#include "base/result.hpp"
#include "server/coop_notification.hpp"

namespace vb::commands {

// The co-op notifications (codes 101 to 104) of the server's whole list,
// newest first (server/notification_list.hpp); [] when signed out.
boost::asio::awaitable<Result<std::vector<server::CoopNotification>>> fetch_notifications(AppHandle& app, AppState& state);

// Deletes the notification on the server; its id is trimmed there, and a
// blank one deletes nothing. Signed out: nothing happens.
boost::asio::awaitable<Status> dismiss_notification(AppHandle& app, AppState& state, std::string notification_id);

}  // namespace vb::commands
