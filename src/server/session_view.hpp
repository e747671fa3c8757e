// What the page learns about the session: the signed-in or logged-out view
// with the cloud-save summary.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/result.hpp"
#include "server/coop_records.hpp"

namespace vb::server {

// The player's cloud-saved world; all zero / false when there is none.
struct CloudSave {
  bool has_save = false;
  std::int64_t day = 0;
  double time = 0;  // fraction of a day
  std::int64_t saved_at = 0;  // unix seconds

  bool operator==(const CloudSave&) const = default;
};
constexpr auto json_record(json::tag<CloudSave>) {
  using namespace json;
  using R = CloudSave;
  return record<R>("CloudSave", field("has_save", &R::has_save), field("day", &R::day), field("time", &R::time),
                   field("saved_at", &R::saved_at));
}
inline void write_json(json::Writer& w, const CloudSave& v) { json::write_record(w, v); }

struct SessionView {
  bool logged_in = false;
  std::string user_id;
  std::string username;
  std::string display_name;
  std::string uid;
  std::string role = "player";
  std::string avatar_url;
  std::string world_join_mode;
  std::string server_url;  // the stored address exactly as stored
  CloudSave cloud_save;
  std::optional<ActiveLobbyView> active_lobby;
  bool banned = false;
  std::string ban_reason;

  bool operator==(const SessionView&) const = default;
};
constexpr auto json_record(json::tag<SessionView>) {
  using namespace json;
  using R = SessionView;
  return record<R>("SessionView", field("logged_in", &R::logged_in), field("user_id", &R::user_id),
                   field("username", &R::username), field("display_name", &R::display_name), field("uid", &R::uid),
                   field("role", &R::role), field("avatar_url", &R::avatar_url),
                   field("world_join_mode", &R::world_join_mode), field("server_url", &R::server_url),
                   field("cloud_save", &R::cloud_save), field("active_lobby", &R::active_lobby),
                   field("banned", &R::banned), field("ban_reason", &R::ban_reason));
}
inline void write_json(json::Writer& w, const SessionView& v) { json::write_record(w, v); }

// The logged-out view for a server address (kept exactly as given).
SessionView logged_out_view(std::string_view server_url);

}  // namespace vb::server
