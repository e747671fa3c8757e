/*
 * Doubles the pause on each call up to kLongest; a connection that stood long enough resets it.
 */
#include "realtime/backoff.hpp"

#include <algorithm>

namespace vb::realtime {

void Backoff::connection_ended(std::chrono::steady_clock::duration lasted) {
  if (lasted >= kHealthyStretch) pause_ = kFirst;
}

std::chrono::seconds Backoff::next_pause() {
  const auto pause = pause_;
  // 8 doubles to 16, which is capped to 15.
  pause_ = std::min(pause_ * 2, kLongest);
  return pause;
}

}  // namespace vb::realtime
