#include "realtime/friend_follows.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/json/parse.hpp"

namespace vb::realtime {
namespace {

// The server drops a connection for a message beyond 4 KiB, so a long
// friends list goes out in several follows, each with its own cid, each
// within the limit by its bytes as sent (escapes included), whatever the ids.
TEST(FollowMessages, ALongListGoesOutInBatchesWithinTheServersMessageSize) {
  const auto ids_of = [](std::size_t count, const std::string& body) {
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < count; ++i) ids.push_back(body + std::to_string(100000000000 + i));
    return ids;
  };
  std::vector<std::string> with_a_huge_one = {"a", std::string(10000, 'x'), "b"};
  struct Case {
    const char* name;
    std::vector<std::string> ids;
    std::vector<std::size_t> batches;
    std::vector<std::string> followed;  // when not all of them
  };
  const Case cases[] = {
      {"120 user ids", ids_of(120, "00000000-0000-4000-8000-"), {50, 50, 20}, {}},
      {"50 ids of 100 bytes", ids_of(50, std::string(88, 'u')), {39, 11}, {}},
      {"ids that the JSON text escapes", ids_of(30, std::string(40, '\x01')), {15, 15}, {}},
      {"an id too long for any message", with_a_huge_one, {2}, {"a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::uint64_t next_cid = 7;
    const auto messages = follow_messages(c.ids, true, next_cid);
    EXPECT_EQ(next_cid, 7 + messages.size());
    std::vector<std::size_t> batches;
    std::vector<std::string> all;
    for (std::size_t m = 0; m < messages.size(); ++m) {
      EXPECT_LE(messages[m].size(), kMaxFollowMessage);
      auto message = json::parse(messages[m]);
      ASSERT_TRUE(message) << messages[m];
      EXPECT_EQ(*message->find("cid")->if_string(), std::to_string(7 + m));
      const json::Array& batch = *message->find("status_follow")->find("user_ids")->if_array();
      batches.push_back(batch.size());
      for (const auto& id : batch) all.push_back(*id.if_string());
    }
    EXPECT_EQ(batches, c.batches);
    EXPECT_EQ(all, c.followed.empty() ? c.ids : c.followed);
  }

  std::uint64_t next_cid = 10;
  EXPECT_EQ(follow_messages({"a"}, false, next_cid), std::vector<std::string>{R"({"cid":"10","status_unfollow":{"user_ids":["a"]}})"});
  EXPECT_TRUE(follow_messages({}, true, next_cid).empty());
  EXPECT_EQ(next_cid, 11u);
}

}  // namespace
}  // namespace vb::realtime
