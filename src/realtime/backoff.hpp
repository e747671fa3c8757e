// The pause between the realtime connection's attempts. It grows 2, 4, 8,
// 15, 15, … seconds while attempts fail, and also while connections are made
// but end soon after (a server that accepts the socket and then sends what
// the launcher refuses must not be hammered every 2 seconds); only a
// connection that stood for a healthy stretch brings it back to 2.
#pragma once
#include <chrono>

namespace vb::realtime {

class Backoff {
 public:
  static constexpr std::chrono::seconds kFirst{2};
  static constexpr std::chrono::seconds kLongest{15};
  // Longer than two keep-alive periods: a connection to a server that went
  // silent is given up before it counts as healthy.
  static constexpr std::chrono::seconds kHealthyStretch{60};

  // A connection that was made has ended after standing for `lasted`.
  void connection_ended(std::chrono::steady_clock::duration lasted);

  // The pause before the next attempt; the one after it is longer.
  std::chrono::seconds next_pause();

 private:
  std::chrono::seconds pause_ = kFirst;
};

}  // namespace vb::realtime
