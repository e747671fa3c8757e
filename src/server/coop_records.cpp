#include "server/coop_records.hpp"

#include "core/text.hpp"

namespace vb::server {

void write_json(json::Writer& w, const ActiveLobbyView& v) {
  w.begin_object();
  w.member("match_id", v.match_id);
  w.member("room_code", v.room_code);
  w.member("world_name", v.world_name);
  w.member("join_mode", v.join_mode);
  w.member("max_players", v.max_players);
  w.member("player_count", v.player_count);
  w.end_object();
}

void write_json(json::Writer& w, const ResolveCodeView& v) {
  w.begin_object();
  w.member("ok", v.ok);
  w.member("error", v.error);
  w.member("match_id", v.match_id);
  w.member("room_code", v.room_code);
  w.member("world_name", v.world_name);
  w.member("join_mode", v.join_mode);
  w.member("max_players", v.max_players);
  w.member("player_count", v.player_count);
  w.member("host_user_id", v.host_user_id);
  w.member("host_uid", v.host_uid);
  w.member("host_name", v.host_name);
  w.end_object();
}

void write_json(json::Writer& w, const JoinRequestResultView& v) {
  w.begin_object();
  w.member("ok", v.ok);
  w.member("status", v.status);
  w.member("error", v.error);
  w.member("match_id", v.match_id);
  w.member("room_code", v.room_code);
  w.member("world_name", v.world_name);
  w.member("host_user_id", v.host_user_id);
  w.member("host_uid", v.host_uid);
  w.member("host_name", v.host_name);
  w.end_object();
}

Result<std::optional<ActiveLobbyView>> parse_active_lobby(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto lobby = json::from_value<ActiveLobbyView>(value);
  if (!lobby) return fail(std::move(lobby.error()));
  if (text::is_blank(lobby->match_id)) return std::nullopt;
  return std::optional<ActiveLobbyView>(std::move(*lobby));
}

Result<ResolveCodeView> parse_resolve_code_view(std::string_view payload) {
  auto view = json::read<ResolveCodeView>(payload);
  if (!view) return fail(view.error().text());
  return std::move(*view);
}

Result<JoinRequestResultView> parse_join_request_result(std::string_view payload) {
  auto view = json::read<JoinRequestResultView>(payload);
  if (!view) return fail(view.error().text());
  return std::move(*view);
}

}  // namespace vb::server
