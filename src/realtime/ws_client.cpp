/*
 * Replaces the realtime task stored in a slot: each start first aborts the stored task, then
 * spawns a new one and stores its handle, and each stop only aborts it. Every path that leaves no
 * new task emits a disconnected status. The spawner is a process-wide function that can be
 * replaced, kept behind its own mutex and copied out once per start.
 */
#include "realtime/ws_client.hpp"

#include <mutex>
#include <utility>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/text.hpp"
#include "realtime/realtime_task.hpp"

namespace vb::realtime {
namespace {

std::mutex spawner_mutex;
// A function-local static, so spawn_realtime_task is in place on first use; both callers hold
// spawner_mutex while touching it.
RealtimeSpawner& spawner_slot() {
  static RealtimeSpawner spawner = spawn_realtime_task;
  return spawner;
}

// Returns a copy, so the spawner runs outside the lock and a replacement made meanwhile does not
// change the one in use.
RealtimeSpawner current_spawner() {
  std::lock_guard lock(spawner_mutex);
  return spawner_slot();
}

void abort_running(WsTaskSlot& slot) {
  // Takes the handle out of the slot inside the update and aborts it only after the update has
  // returned.
  auto running = slot.update([](auto& stored) { return std::exchange(stored, std::nullopt); });
  if (running && *running) (*running)->abort();
}

void report_disconnected(AppHandle& app, std::string server_url) {
  app.emit(kWsStatusEvent, json::to_json(WsStatus{.connected = false, .server_url = std::move(server_url)}));
}

}  // namespace

// Written only, never read.
constexpr auto json_record(json::tag<WsStatus>) {
  return json::record<WsStatus>("WsStatus", json::field("connected", &WsStatus::connected),
                                json::field("server_url", &WsStatus::server_url));
}

void write_json(json::Writer& out, const WsStatus& status) { json::write_record(out, status); }

void start_ws_client(WsTaskSlot& slot, AppHandle& app, std::string server_url, std::string token,
                     SessionFeed session) {
  abort_running(slot);
  // The old task is already aborted here, so a blank token or address leaves no task and only
  // reports disconnected.
  if (text::is_blank(token) || text::is_blank(server_url)) return report_disconnected(app, std::move(server_url));

  auto task = current_spawner()(app, server_url, std::move(token), std::move(session));
  if (!task) return report_disconnected(app, std::move(server_url));

  auto overlapping = slot.update([&](auto& stored) { return std::exchange(stored, std::move(task)); });
  // Another start stored its task between our abort and our store: only the
  // newest task may run.
  if (overlapping && *overlapping) (*overlapping)->abort();
}

void stop_ws_client(WsTaskSlot& slot, AppHandle& app, std::string server_url) {
  abort_running(slot);
  report_disconnected(app, std::move(server_url));
}

RealtimeSpawner set_realtime_spawner(RealtimeSpawner spawner) {
  std::lock_guard lock(spawner_mutex);
  return std::exchange(spawner_slot(), std::move(spawner));
}

}  // namespace vb::realtime
