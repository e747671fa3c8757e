// JSON layer throughput on a ~1 MB document of server-like records: strict
// parse into a Value, typed record read, compact write. Prints MB/s.
// Figures for the Value paths include the cost of fresh pages from the
// allocator: on machines where page faults are dear (virtual machines), run
// with MALLOC_MMAP_THRESHOLD_ / MALLOC_TOP_PAD_ raised to see the JSON code alone.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/json/json.hpp"

namespace {

struct Friend {
  std::string user_id;
  std::string username;
  std::string display_name;
  std::int32_t state = 0;
  bool online = false;
  double score = 0;
  std::vector<std::string> tags;
};
constexpr auto json_record(vb::json::tag<Friend>) {
  using namespace vb::json;
  return record<Friend>("Friend", field("user_id", &Friend::user_id), field("username", &Friend::username),
                        field("display_name", &Friend::display_name), field("state", &Friend::state),
                        field("online", &Friend::online), field("score", &Friend::score), field("tags", &Friend::tags));
}
struct FriendList {
  std::vector<Friend> friends;
};
constexpr auto json_record(vb::json::tag<FriendList>) {
  using namespace vb::json;
  return record<FriendList>("FriendList", field("friends", &FriendList::friends));
}

std::string make_document() {
  vb::json::Writer w;
  w.begin_object();
  w.key("friends");
  w.begin_array();
  for (int i = 0; w.str().size() < 1'000'000; ++i) {
    w.begin_object();
    w.member("user_id", "5f1c2a9e-0000-4000-8000-" + std::to_string(100000000000 + i));
    w.member("username", "player_" + std::to_string(i));
    w.member("display_name", std::string("Spieler \"Nr.\" ") + std::to_string(i) + " \xC3\xA4\xC3\xB6\xC3\xBC");
    w.member("state", i % 4);
    w.member("online", i % 3 == 0);
    w.member("score", i * 0.37);
    w.key("tags");
    w.begin_array();
    w.string("coop");
    w.string("wald");
    w.end_array();
    w.member("unknown", "skipped by the record reader");
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

template <class F>
double mb_per_s(std::size_t bytes, int rounds, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) f();
  const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
  return static_cast<double>(bytes) * rounds / took.count() / 1e6;
}

}  // namespace

int main() {
  const std::string doc = make_document();
  constexpr int kRounds = 30;
  std::size_t sink = 0;

  const double parse = mb_per_s(doc.size(), kRounds, [&] { sink += vb::json::parse(doc)->if_object()->size(); });
  const double record = mb_per_s(doc.size(), kRounds, [&] { sink += vb::json::read<FriendList>(doc)->friends.size(); });
  const auto value = *vb::json::parse(doc);
  const double write = mb_per_s(doc.size(), kRounds, [&] { sink += vb::json::write(value).size(); });
  const double sorted = mb_per_s(doc.size(), kRounds, [&] { sink += vb::json::write_sorted(value).size(); });

  std::printf("document: %.2f MB\n", static_cast<double>(doc.size()) / 1e6);
  std::printf("parse to Value:      %8.1f MB/s\n", parse);
  std::printf("read typed records:  %8.1f MB/s\n", record);
  std::printf("write compact:       %8.1f MB/s\n", write);
  std::printf("write sorted:        %8.1f MB/s\n", sorted);
  return sink == 0;
}
