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
// went offline (`leaves`) in one pushed presence message. The player's own
// sessions are not friends: the server tells a session about its own user's
// presence too (its own join, each status update).
struct PresenceCounts {
  std::uint64_t joins = 0;
  std::uint64_t leaves = 0;

  bool operator==(const PresenceCounts&) const = default;
};

void write_json(json::Writer& out, const PresenceCounts& counts);

// One incoming text message. Emits "coop://notification" for each co-op
// notification in a notification message (`notifications.notifications`, in
// order), then "coop://presence" when a `status_presence_event` has at least
// one join or leave of a user other than `own_user_id` (entries without a
// `user_id` count). Anything else, text that is not JSON and the answers to
// the launcher's follows included, is ignored.
void handle_realtime_text(AppHandle& app, std::string_view text, std::string_view own_user_id = {});

}  // namespace vb::realtime
