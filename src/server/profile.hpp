// The profile load behind sign-in, restore and the profile commands: the RPC
// "get_my_profile" and the cloud-save summary from the server's storage.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/http/client.hpp"
#include "base/json/read.hpp"
#include "base/result.hpp"
#include "server/client.hpp"
#include "server/coop_records.hpp"
#include "server/session_view.hpp"

namespace vb::server {

// The payload of the RPC "get_my_profile"; texts exactly as received.
struct RpcProfile {
  std::string user_id;
  std::string username;
  std::string display_name;
  std::string uid;
  std::string world_join_mode{kDefaultJoinMode};
  std::string role{kDefaultRole};
  std::optional<ActiveLobbyView> active_lobby;
  std::string avatar_url;
  bool banned = false;
  std::string ban_reason;
};
constexpr auto json_record(json::tag<RpcProfile>) {
  using namespace json;
  using R = RpcProfile;
  return record<R>("RpcProfile", required("user_id", &R::user_id), required("username", &R::username),
                   field("display_name", &R::display_name), required("uid", &R::uid),
                   field("world_join_mode", &R::world_join_mode), field("role", &R::role),
                   field("active_lobby", &R::active_lobby, &parse_active_lobby), field("avatar_url", &R::avatar_url),
                   field("banned", &R::banned), field("ban_reason", &R::ban_reason));
}

// One stored object of the storage read; `value` is its JSON text.
struct StorageObject {
  std::string value;
};
constexpr auto json_record(json::tag<StorageObject>) {
  return json::record<StorageObject>("StorageObject", json::field("value", &StorageObject::value));
}

struct StorageListResponse {
  std::vector<StorageObject> objects;
};
constexpr auto json_record(json::tag<StorageListResponse>) {
  return json::record<StorageListResponse>("StorageListResponse",
                                           json::field("objects", &StorageListResponse::objects));
}

// Readers; a failure is the reader's description with its position.
Result<RpcProfile> parse_rpc_profile(std::string_view payload);
Result<StorageListResponse> parse_storage_list_response(std::string_view body);

// The cloud-save summary of a storage reply: the first object whose value is
// a JSON object with `day` or `saved_at` and without `empty` true.
CloudSave cloud_save_from(const StorageListResponse& response);

// The body of the storage read of the player's two cloud-save objects.
std::string cloud_save_request_body(std::string_view user_id);

// Reads the player's cloud-save summary; any failure means no save.
boost::asio::awaitable<CloudSave> read_cloud_save(http::Client& http, std::string server_url,
                                                  std::string session_token, std::string user_id);

struct LoadedProfile {
  std::string user_id;  // the profile's user id
  SessionView view;     // the signed-in view
};

// Loads the signed-in player's profile and cloud-save summary. Fails only when
// the profile cannot be loaded. Keeps and changes no state.
boost::asio::awaitable<Result<LoadedProfile>> get_my_profile(http::Client& http, std::string server_url,
                                                             std::string session_token);

}  // namespace vb::server
