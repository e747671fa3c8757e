// How long a request to another machine may wait: for its connection, and
// while it moves (almost) nothing. Shared by every request that goes out to
// a server the player does not control (the game server, the update host),
// so that a peer that goes silent or trickles ends the request with a clear
// failure instead of holding it for good. A transfer that keeps moving is
// never cut, however long it takes.
#pragma once
#include <chrono>
#include <cstdint>

#include "base/http/client.hpp"

namespace vb::http {

struct WaitLimits {
  std::chrono::milliseconds connect{10'000};  // until the connection stands (TLS included)
  std::chrono::seconds stall{30};             // below kStallBytesPerSecond for this long
};
inline constexpr std::uint32_t kStallBytesPerSecond = 100;

// What the page reads when such a limit ended a request.
inline constexpr const char* kWaitedTooLongText = "Der Server antwortet nicht (Zeitueberschreitung).";

// Replaces the limits of every later request (tests shorten them); answers
// the previous ones.
WaitLimits set_wait_limits(WaitLimits limits);

// Sets the request's connect time-out and stall limit from the current limits.
void limit_waits(Request& request);

}  // namespace vb::http
