// Starting and stopping the one realtime connection to the game server. Its
// task handle lives in the application state's slot `ws_task`; only these two functions touch that
// slot, each briefly and never together with another lock.
#pragma once
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/app_handle.hpp"
#include "base/guarded.hpp"
#include "base/task_handle.hpp"
#include "realtime/realtime_task.hpp"

namespace vb::json {
class Writer;
}

namespace vb::realtime {

inline constexpr const char* kWsStatusEvent = "coop://ws-status";

// Payload of "coop://ws-status": `connected`, then `server_url` (the address
// as given to start/stop, not the WebSocket URL).
struct WsStatus {
  bool connected = false;
  std::string server_url;

  bool operator==(const WsStatus&) const = default;
};

void write_json(json::Writer& out, const WsStatus& status);

using WsTaskSlot = Guarded<std::optional<std::shared_ptr<TaskHandle>>>;

// Aborts any running realtime task; then, when the address and the token
// both hold something besides white space, starts a new task for them (both
// handed over untrimmed) and keeps its handle. Otherwise it only reports the
// disconnected state for `server_url`.
// The task takes its token, the player's user id and the friends to follow
// from `session`.
void start_ws_client(WsTaskSlot& slot, AppHandle& app, std::string server_url, std::string token,
                     SessionFeed session = {});

// Aborts the running realtime task, if any, without waiting for it, and
// reports the disconnected state for `server_url` (also when none ran).
void stop_ws_client(WsTaskSlot& slot, AppHandle& app, std::string server_url);

// Starts the realtime connection task and answers its handle, or null when
// no task can be started (then the disconnected state is reported instead).
using RealtimeSpawner =
    std::function<std::shared_ptr<TaskHandle>(AppHandle& app, std::string server_url, std::string token,
                                              SessionFeed session)>;

// The spawner start_ws_client uses: spawn_realtime_task unless replaced
// (tests install a fake task). Returns the previous one.
RealtimeSpawner set_realtime_spawner(RealtimeSpawner spawner);

}  // namespace vb::realtime
