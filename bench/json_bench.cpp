// JSON layer beside Boost.JSON, in one run: parse to a value (ours: the
// strict reader into a Value; Boost: boost::json::parse into a
// boost::json::value) and compact writing (ours: json::write; Boost:
// boost::json::serialize), on a ~1 MB document of server-like records and on
// the launcher's real few-KB texts: a profile reply, a friends list, a
// notifications list and the settings file. The 1 MB document also gets the
// typed record read and the sorted write (ours only).
//
// Ours and Boost alternate round by round; each figure is the median over
// the rounds in MB/s (of the document's text), with the ratio ours/Boost.
// Fresh pages from the allocator count, as they do in the launcher. Pin it:
//   taskset -c 2 build/bench/json_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <boost/json/value.hpp>

#include "base/json/json.hpp"

namespace {

using vb::json::Writer;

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

std::string user_id(int i) { return "5f1c2a9e-0000-4000-8000-" + std::to_string(100000000000 + i); }

std::string make_large_document() {
  Writer w;
  w.begin_object();
  w.key("friends");
  w.begin_array();
  for (int i = 0; w.str().size() < 1'000'000; ++i) {
    w.begin_object();
    w.member("user_id", user_id(i));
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

// The RPC "get_my_profile" as the game server answers it: the profile is a
// JSON text inside the envelope's "payload" string.
std::string make_profile_reply() {
  Writer p;
  p.begin_object();
  p.member("user_id", user_id(1));
  p.member("username", "lichtfuchs");
  p.member("display_name", "Lichtfuchs \xE2\x9C\xA8");
  p.member("uid", "100001");
  p.member("role", "player");
  p.member("world_join_mode", "ask");
  p.member("avatar_url", "fuchs_abendrot");
  p.member("banned", false);
  p.member("ban_reason", "");
  p.key("active_lobby");
  p.begin_object();
  p.member("match_id", "6b1f0c52-8d7e-4f2a-9c41-2e5d7a9b3c10.nakama1");
  p.member("room_code", "HAIN42");
  p.member("world_name", "Lichtung am Bach");
  p.member("join_mode", "open");
  p.member("players", 2);
  p.member("max_players", 4);
  p.member("host_user_id", user_id(1));
  p.end_object();
  p.key("stats");
  p.begin_object();
  p.member("play_seconds", 734522);
  p.member("worlds", 7);
  p.member("last_seen", "2025-05-14T18:22:31Z");
  p.end_object();
  p.end_object();
  Writer w;
  w.begin_object();
  w.member("id", "get_my_profile");
  w.member("payload", p.str());
  w.end_object();
  return w.take();
}

// The payload of the RPC "list_friends": 25 friends and requests.
std::string make_friends_list() {
  Writer w;
  w.begin_object();
  w.member("ok", true);
  w.key("friends");
  w.begin_array();
  for (int i = 0; i < 25; ++i) {
    w.begin_object();
    w.member("user_id", user_id(i));
    w.member("uid", std::to_string(100100 + i));
    w.member("username", "spieler" + std::to_string(i));
    w.member("display_name", i % 5 == 0 ? "M\xC3\xBCller \"" + std::to_string(i) + "\"" : "Freundin " + std::to_string(i));
    w.member("online", i % 3 == 0);
    w.member("state", i % 4);
    w.member("world_join_mode", i % 2 ? "open" : "ask");
    w.member("role", "player");
    w.member("coop_active", i % 4 == 1);
    w.member("coop_match_id", i % 4 == 1 ? "6b1f0c52-8d7e-4f2a-9c41-2e5d7a9b3c" + std::to_string(10 + i) : "");
    w.member("coop_world_name", i % 4 == 1 ? "Nebelwald " + std::to_string(i) : "");
    w.member("coop_join_mode", i % 4 == 1 ? "open" : "");
    w.member("coop_players", i % 4 == 1 ? 2 : 0);
    w.member("coop_max_players", 4);
    w.member("avatar_url", "ellie_lichtung");
    w.end_object();
  }
  w.end_array();
  w.end_object();
  return w.take();
}

// GET /v2/notification: 30 co-op notifications whose content is JSON text.
std::string make_notifications() {
  Writer w;
  w.begin_object();
  w.key("notifications");
  w.begin_array();
  for (int i = 0; i < 30; ++i) {
    Writer content;
    content.begin_object();
    content.member("kind", i % 2 ? "invite" : "join_request");
    content.member("match_id", "match-" + std::to_string(i));
    content.member("room_code", "HAIN" + std::to_string(10 + i));
    content.member("world_name", "Lichtung " + std::to_string(i));
    content.member("host_user_id", user_id(i));
    content.member("host_uid", std::to_string(100000 + i));
    content.member("host_name", "Gastgeberin " + std::to_string(i));
    content.member("join_mode", "open");
    content.end_object();
    w.begin_object();
    w.member("id", "b7d1e9c4-0000-4000-8000-" + std::to_string(100000000000 + i));
    w.member("subject", i % 2 ? "Einladung in eine Welt" : "Beitrittsanfrage");
    w.member("content", content.str());
    w.member("code", 100 + i % 3);
    w.member("sender_id", user_id(i + 40));
    w.member("create_time", "2025-05-14T18:" + std::to_string(10 + i) + ":07Z");
    w.member("persistent", true);
    w.end_object();
  }
  w.end_array();
  w.member("cacheable_cursor", "");
  w.end_object();
  return w.take();
}

// The settings file, as the launcher writes it (pretty).
std::string make_state_file() {
  Writer w(Writer::Style::Pretty);
  w.begin_object();
  w.member("server_url", "https://spiel.vellumbrook.de");
  w.member("server_key", "amber_lantern_glade_keeper");
  w.member("refresh_token",
           "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJ1aWQiOiI1ZjFjMmE5ZS0wMDAwLTQwMDAtODAwMC0xMDAwMDAwMDAwMDEiLCJ1c24i"
           "OiJsaWNodGZ1Y2hzIiwiZXhwIjoxNzQ3ODQ0OTUxfQ.q3b9W0lJ0fM1m7y2Jm3tZrjz5h1n0e6u9Xc2kQv4s8A");
  w.member("game_exe_path", "/home/spielerin/.local/share/vellumbrook/game/Vellumbrook.x86_64");
  w.member("godot_exe_path", "");
  w.member("manifest_url", "https://www.vellumbrook.de/updates/manifest.json");
  w.end_object();
  return w.take();
}

using Clock = std::chrono::steady_clock;

// MB/s of `runs` calls of f over a text of `bytes`.
double throughput(std::size_t bytes, int runs, const std::function<void()>& f) {
  const auto start = Clock::now();
  for (int i = 0; i < runs; ++i) f();
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return static_cast<double>(bytes) * runs / seconds / 1e6;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

std::size_t sink = 0;  // keeps the work from being optimized away

struct Pair {
  const char* what;
  std::function<void()> ours, boost;
};

void compare(const char* document, std::size_t bytes, int rounds, const std::vector<Pair>& pairs) {
  // Enough calls per round for ~20 ms of work on a 1 MB/ms machine.
  const int runs = static_cast<int>(std::max<std::size_t>(1, 20'000'000 / bytes));
  for (const auto& p : pairs) {
    std::vector<double> ours, boost;
    for (int r = 0; r < rounds; ++r) {
      if (r % 2 == 0) {
        ours.push_back(throughput(bytes, runs, p.ours));
        boost.push_back(throughput(bytes, runs, p.boost));
      } else {
        boost.push_back(throughput(bytes, runs, p.boost));
        ours.push_back(throughput(bytes, runs, p.ours));
      }
    }
    const double o = median(ours), b = median(boost);
    std::printf("  %-16s %-14s ours %8.1f MB/s   Boost.JSON %8.1f MB/s   ours/Boost %.2f\n", document, p.what, o, b, o / b);
  }
}

void compare_document(const char* name, const std::string& text, int rounds) {
  auto ours_value = vb::json::parse(text);
  if (!ours_value) {
    std::fprintf(stderr, "%s does not parse: %s\n", name, ours_value.error().text().c_str());
    std::exit(1);
  }
  const boost::json::value boost_value = boost::json::parse(text);
  compare(name, text.size(), rounds,
          {{"parse", [&] { sink += vb::json::parse(text)->kind() == vb::json::Value::Kind::Object; },
            [&] { sink += boost::json::parse(text).is_object(); }},
           {"write compact", [&] { sink += vb::json::write(*ours_value).size(); },
            [&] { sink += boost::json::serialize(boost_value).size(); }}});
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  const std::string large = make_large_document();
  const std::pair<const char*, std::string> documents[] = {
      {"1 MB records", large},
      {"profile reply", make_profile_reply()},
      {"friends list", make_friends_list()},
      {"notifications", make_notifications()},
      {"settings file", make_state_file()},
  };
  std::printf("JSON beside Boost.JSON, median of %d rounds\n", rounds);
  for (const auto& [name, text] : documents) std::printf("  %-16s %8zu bytes\n", name, text.size());
  for (const auto& [name, text] : documents) compare_document(name, text, rounds);

  const auto value = *vb::json::parse(large);
  const int runs = 20;
  std::vector<double> record, sorted;
  for (int r = 0; r < rounds; ++r) {
    record.push_back(throughput(large.size(), runs, [&] { sink += vb::json::read<FriendList>(large)->friends.size(); }));
    sorted.push_back(throughput(large.size(), runs, [&] { sink += vb::json::write_sorted(value).size(); }));
  }
  std::printf("  %-16s %-14s ours %8.1f MB/s\n", "1 MB records", "read records", median(record));
  std::printf("  %-16s %-14s ours %8.1f MB/s\n", "1 MB records", "write sorted", median(sorted));
  return sink == 0;
}
