/*
 * Loads the signed-in player's profile for the session view. The "get_my_profile" RPC payload is
 * read into an RpcProfile, then the player's cloud save is fetched from storage and summarized,
 * and both are gathered into a SessionView. The save is read second because it needs the profile's
 * user id, and a failed save read only leaves the save empty.
 */
#include "server/profile.hpp"

#include <utility>

#include "base/json/parse.hpp"
#include "base/json/write.hpp"
#include "server/request.hpp"

namespace vb::server {

namespace {

// An integer member within the signed 64-bit range; anything else is 0.
std::int64_t integer_or_zero(const json::Value* v) {
  const std::int64_t* i = v ? v->if_int64() : nullptr;
  return i ? *i : 0;
}

// Any JSON number, integer or not, as a double; a member that is absent or not a number reads as
// 0.
double number_or_zero(const json::Value* v) {
  double d = 0;
  return v && v->get_number(d) ? d : 0;
}

}  // namespace

Result<RpcProfile> parse_rpc_profile(std::string_view payload) {
  auto profile = json::read<RpcProfile>(payload);
  if (!profile) return fail(profile.error().text());
  return std::move(*profile);
}

Result<StorageListResponse> parse_storage_list_response(std::string_view body) {
  auto response = json::read<StorageListResponse>(body);
  if (!response) return fail(response.error().text());
  return std::move(*response);
}

// The first stored object whose value is a JSON object, is not marked `empty: true`, and holds
// `day` or `saved_at` gives the save; all other objects are skipped.
CloudSave cloud_save_from(const StorageListResponse& response) {
  for (const auto& object : response.objects) {
    auto doc = json::parse(object.value);
    if (!doc || !doc->is_object()) continue;
    if (const auto* empty = doc->find("empty"); empty && empty->if_bool() && *empty->if_bool()) continue;
    const auto* day = doc->find("day");
    const auto* saved_at = doc->find("saved_at");
    if (!day && !saved_at) continue;
    return CloudSave{.has_save = true,
                     .day = integer_or_zero(day),
                     .time = number_or_zero(doc->find("time")),
                     .saved_at = integer_or_zero(saved_at)};
  }
  return CloudSave{};
}

std::string cloud_save_request_body(std::string_view user_id) {
  auto entry = [&](std::string_view key) {
    return json::Value(json::Object{{"collection", "saves"}, {"key", key}, {"user_id", user_id}});
  };
  // Asks for the "world_state" and "world_meta" keys of the "saves" collection for this user,
  // written with sorted keys.
  return json::write_sorted(json::Object{{"object_ids", json::Array{entry("world_state"), entry("world_meta")}}});
}

boost::asio::awaitable<CloudSave> read_cloud_save(http::Client& http, std::string server_url,
                                                  std::string session_token, std::string user_id) {
  auto request = ServerRequest::with_session("POST", server_url, "/v2/storage", session_token,
                                             cloud_save_request_body(user_id));
  auto reply = co_await send_request(http, std::move(request));
  auto list = read_body<StorageListResponse>(std::move(reply));
  // A failed request or an unreadable body is no error here: it reads as no cloud save, so the
  // profile still loads.
  if (!list) co_return CloudSave{};
  co_return cloud_save_from(*list);
}

boost::asio::awaitable<ServerResult<LoadedProfile>> get_my_profile(http::Client& http, std::string server_url,
                                                             std::string session_token) {
  auto payload = co_await call_rpc(http, server_url, session_token, "get_my_profile", json::Object{});
  // A failed RPC is passed on as it came.
  if (!payload) co_return pass_on(payload);
  auto profile = parse_rpc_profile(*payload);
  if (!profile) co_return refused("Profil konnte nicht geparst werden: " + profile.error());

  auto cloud_save = co_await read_cloud_save(http, server_url, session_token, profile->user_id);

  SessionView view;
  view.logged_in = true;
  // Copied, not moved: profile->user_id is moved into the LoadedProfile at the end.
  view.user_id = profile->user_id;
  view.username = std::move(profile->username);
  view.display_name = std::move(profile->display_name);
  view.uid = std::move(profile->uid);
  // The role is normalized here, so the page only sees normalized roles.
  view.role = normalize_role(profile->role);
  view.avatar_url = std::move(profile->avatar_url);
  view.world_join_mode = std::move(profile->world_join_mode);
  view.server_url = std::move(server_url);
  view.cloud_save = cloud_save;
  view.active_lobby = std::move(profile->active_lobby);
  view.banned = profile->banned;
  view.ban_reason = std::move(profile->ban_reason);
  co_return LoadedProfile{std::move(profile->user_id), std::move(view)};
}

}  // namespace vb::server
