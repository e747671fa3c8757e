#include "realtime/backoff.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

namespace vb::realtime {
namespace {

using namespace std::chrono_literals;

// Each step is one attempt: failed (nothing), or a connection that was made
// and stood for that long; then the pause the task asks for.
TEST(Backoff, GrowsUnlessAConnectionStoodForAHealthyStretch) {
  struct Case {
    const char* what;
    std::vector<std::optional<std::chrono::seconds>> attempts;
    std::vector<int> pauses;
  };
  const std::optional<std::chrono::seconds> failed;
  const Case cases[] = {
      {"attempts keep failing", {failed, failed, failed, failed, failed, failed}, {2, 4, 8, 15, 15, 15}},
      {"each connection is refused at once (a bad frame)", {0s, 0s, 0s, 0s, 0s}, {2, 4, 8, 15, 15}},
      {"connections short of the stretch", {1s, 59s, 30s, 59s}, {2, 4, 8, 15}},
      {"a healthy connection after a run of failures", {failed, failed, failed, failed, 60s}, {2, 4, 8, 15, 2}},
      {"failures after a healthy connection grow anew", {3600s, failed, failed}, {2, 4, 8}},
      {"a short connection after a healthy one", {60s, 1s, 60s}, {2, 4, 2}},
  };
  for (const auto& c : cases) {
    Backoff backoff;
    std::vector<int> pauses;
    for (const auto& lasted : c.attempts) {
      if (lasted) backoff.connection_ended(*lasted);
      pauses.push_back(static_cast<int>(backoff.next_pause().count()));
    }
    EXPECT_EQ(pauses, c.pauses) << c.what;
  }
}

}  // namespace
}  // namespace vb::realtime
