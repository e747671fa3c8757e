// What the game server pushes over the realtime connection, turned into the
// page's events "coop://notification" and "coop://presence".
#pragma once
#include <cstdint>
#include <string_view>

#include "base/app_handle.hpp"

namespace vb::json {
class Writer;
}

namespace vb::realtime {

inline constexpr const char* kNotificationEvent = "coop://notification";
inline constexpr const char* kPresenceEvent = "coop://presence";

// Payload of "coop://presence": how many friends came online (`joins`) and
// went offline (`leaves`) in one pushed presence message.
struct PresenceCounts {
  std::uint64_t joins = 0;
  std::uint64_t leaves = 0;

  bool operator==(const PresenceCounts&) const = default;
};

void write_json(json::Writer& out, const PresenceCounts& counts);

// One incoming text message. Emits "coop://notification" for each co-op
// notification in a notification message (`notifications.notifications`, in
// order), then "coop://presence" when a `status_presence_event` has at least
// one join or leave. Anything else, text that is not JSON included, is
// ignored.
void handle_realtime_text(AppHandle& app, std::string_view text);

}  // namespace vb::realtime
