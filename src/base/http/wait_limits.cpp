/*
 * Keeps one process-wide set of wait limits behind a mutex: set_wait_limits swaps it and returns
 * the old set, while limit_waits copies it under the lock before filling in a request.
 */
#include "base/http/wait_limits.hpp"

#include <mutex>
#include <utility>

namespace vb::http {

namespace {

std::mutex limits_mutex;
WaitLimits limits;

}  // namespace

WaitLimits set_wait_limits(WaitLimits replacement) {
  std::lock_guard lock(limits_mutex);
  return std::exchange(limits, replacement);
}

void limit_waits(Request& request) {
  WaitLimits current;
  {
    std::lock_guard lock(limits_mutex);
    current = limits;
  }
  request.connect_timeout = current.connect;
  request.stall = StallLimit{kStallBytesPerSecond, current.stall};
}

}  // namespace vb::http
