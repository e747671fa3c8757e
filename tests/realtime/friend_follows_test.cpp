#include "realtime/friend_follows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/parse.hpp"

namespace vb::realtime {
namespace {

// The server drops a connection whose message is too large, so a long
// friends list goes out in several follows, each with its own cid.
TEST(FollowMessages, ALongListGoesOutInBatches) {
  std::vector<std::string> ids;
  for (int i = 0; i < 120; ++i) ids.push_back("00000000-0000-4000-8000-" + std::to_string(100000000000 + i));
  std::uint64_t next_cid = 7;
  const auto messages = follow_messages(ids, true, next_cid);
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(next_cid, 10u);
  std::vector<std::string> all;
  for (std::size_t m = 0; m < messages.size(); ++m) {
    EXPECT_LT(messages[m].size(), 4096u);
    auto message = json::parse(messages[m]);
    ASSERT_TRUE(message) << messages[m];
    EXPECT_EQ(*message->find("cid")->if_string(), std::to_string(7 + m));
    const json::Array& batch = *message->find("status_follow")->find("user_ids")->if_array();
    EXPECT_EQ(batch.size(), m < 2 ? kFollowBatch : 20u);
    for (const auto& id : batch) all.push_back(*id.if_string());
  }
  EXPECT_EQ(all, ids);

  EXPECT_EQ(follow_messages({"a"}, false, next_cid), std::vector<std::string>{R"({"cid":"10","status_unfollow":{"user_ids":["a"]}})"});
  EXPECT_TRUE(follow_messages({}, true, next_cid).empty());
  EXPECT_EQ(next_cid, 11u);
}

}  // namespace
}  // namespace vb::realtime
