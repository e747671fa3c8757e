#include "server/session_view.hpp"


namespace vb::server {

void write_json(json::Writer& w, const CloudSave& v) {
  w.begin_object();
  w.member("has_save", v.has_save);
  w.member("day", v.day);
  w.member("time", v.time);
  w.member("saved_at", v.saved_at);
  w.end_object();
}

void write_json(json::Writer& w, const SessionView& v) {
  w.begin_object();
  w.member("logged_in", v.logged_in);
  w.member("user_id", v.user_id);
  w.member("username", v.username);
  w.member("display_name", v.display_name);
  w.member("uid", v.uid);
  w.member("role", v.role);
  w.member("avatar_url", v.avatar_url);
  w.member("world_join_mode", v.world_join_mode);
  w.member("server_url", v.server_url);
  w.member("cloud_save", v.cloud_save);
  w.member("active_lobby", v.active_lobby);
  w.member("banned", v.banned);
  w.member("ban_reason", v.ban_reason);
  w.end_object();
}

SessionView logged_out_view(std::string_view server_url) {
  SessionView view;
  view.server_url = std::string(server_url);
  return view;
}

}  // namespace vb::server
