// The realtime connection task: one WebSocket to the game server's "/ws"
// while the player is signed in, reporting its state and forwarding pushed
// notifications and presence changes to the page.
#pragma once
#include <memory>
#include <string>

#include "base/app_handle.hpp"
#include "base/task_handle.hpp"

namespace vb::realtime {

// Spawns the task on the application's runtime and answers its abortable
// handle, or null when the launcher has no realtime task to run.
std::shared_ptr<TaskHandle> spawn_realtime_task(AppHandle& app, std::string server_url, std::string token);

}  // namespace vb::realtime
