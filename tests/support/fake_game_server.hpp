// A fake Nakama game server for the tests: the HTTP endpoints the launcher
// uses (e-mail authentication, session refresh, account read and update,
// RPC, storage read, notifications), on 127.0.0.1 with its own io_context
// thread.
//
// It answers as a real server (Nakama 3.15) does where the launcher or the
// game depends on it: user and notification ids are UUIDs; sessions are
// signed JWTs with lifetimes (fake_session_token.hpp), checked on every
// request that carries one; the e-mail sign-in makes the real server's checks
// and lower-cases the address, and a banned account can neither sign in nor
// refresh; errors come in the real server's two shapes (see nakama_error
// below), an unknown RPC id answers 404 and a module's error() 500 with code
// 13; notifications are listed oldest first, a page at a time with a
// `cacheable_cursor`, a notification is stored before it is pushed over the
// socket, and deleting an id that is no UUID fails with 500; a storage read
// that finds nothing answers {}.
//
// Every test scripts it for itself: users with their profiles, stored
// objects, friends, notifications, RPC handlers, and canned replies that
// replace any endpoint's answer (status, body, content type, raw bytes,
// delays, a dropped connection). Every request received is recorded so the
// test can check what the launcher sent.
//
// This header stays free of Beast so test files compile quickly; the
// websocket hook lives in fake_game_server_ws.hpp, the game's social module
// (friends, co-op worlds, roles, bans, the security log) in
// fake_game_server_social.hpp.
#pragma once
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vb::test {

struct RecordedRequest {
  std::string method;  // "POST"
  std::string target;  // path with query, exactly as sent
  std::string path;    // target without the query
  std::string query;   // after "?", empty when none
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;

  // The first header of that name (case-insensitive), or empty.
  std::string header(std::string_view name) const;
};

// What the server answers instead of its own logic.
struct CannedReply {
  int status = 200;
  std::string body;  // sent byte for byte
  std::string content_type = "application/json";  // empty: no Content-Type header
  std::chrono::milliseconds delay{0};  // waits before answering
  bool drop_connection = false;  // closes the connection without any answer
  // Sends the head and only this many bytes of the body (announcing all of
  // it), then closes the connection.
  std::optional<std::size_t> cut_body_after;
};

// A user account and the profile that the "get_my_profile" RPC answers.
struct FakeUser {
  std::string email;
  std::string password;
  std::string user_id;
  std::string username;
  std::string display_name;
  std::string uid;  // player number
  std::string role = "player";
  std::string world_join_mode = "ask";
  std::string avatar_url;
  bool banned = false;
  std::string ban_reason;
  // When set, "get_my_profile" answers this payload text verbatim.
  std::optional<std::string> profile_payload;
};

struct StoredObject {
  std::string collection;
  std::string key;
  std::string user_id;
  std::string value;  // the object's JSON text
};

// One server notification; `content` is the JSON text the server keeps.
struct FakeNotification {
  std::string id;
  int code = 0;
  std::string subject;
  std::string content = "{}";
  std::string sender_id;
  // RFC 3339; empty: stamped when stored, with the server's clock to the
  // microsecond, each later than the one before.
  std::string create_time;
};

// An RPC as the server module sees it: the caller and the unwrapped payload.
struct RpcCall {
  std::string id;
  std::string user_id;
  std::string payload;  // the JSON text inside the request's JSON string
};

// What an RPC handler answers: the payload text (wrapped into {"payload":...})
// or, with `error` set, that canned error reply.
struct RpcResult {
  std::string payload;
  std::optional<CannedReply> error;
};

using RpcHandler = std::function<RpcResult(const RpcCall&)>;

// Told of every notification stored for a user.
using NotificationListener = std::function<void(const std::string& user_id, const FakeNotification&)>;

// How a server is set up before it serves.
struct FakeGameServerOptions {
  std::uint16_t port = 0;  // 0 picks a free port
  // How long a session token and a refresh token stay valid after they are
  // issued (a real server's own defaults are 60 s and 3,600 s).
  std::chrono::seconds token_lifetime{3600};
  std::chrono::seconds refresh_lifetime{std::chrono::hours(24 * 7)};
  // The keys that sign session and refresh tokens. Fixed, so that tokens
  // stay valid across a restart of the standalone server, as they do with
  // a real one.
  std::string token_key = "fake-session-signing-key";
  std::string refresh_key = "fake-refresh-signing-key";
  // A real server keeps its sessions in memory: after a restart it refuses
  // every token it issued before. False does that here (a token counts only
  // when this instance issued it); true lets tokens signed with the same
  // keys outlive a restart.
  bool sessions_survive_restart = true;
  // How long the session refresh takes to answer (a server under load).
  std::chrono::milliseconds refresh_delay{0};
};

class FakeGameServer {
 public:
  static constexpr const char* kDefaultServerKey = "fake-server-key";
  using Options = FakeGameServerOptions;

  // Listens on 127.0.0.1 and serves at once.
  explicit FakeGameServer(std::uint16_t port = 0);
  explicit FakeGameServer(Options options);
  ~FakeGameServer();
  FakeGameServer(const FakeGameServer&) = delete;
  FakeGameServer& operator=(const FakeGameServer&) = delete;

  std::uint16_t port() const;
  std::string url() const;  // "http://127.0.0.1:PORT"

  // The key the two authentication requests must carry as basic credentials.
  void set_server_key(std::string key);

  void add_user(FakeUser user);
  // Changes a user in place; false when no such user id.
  bool update_user(std::string_view user_id, const std::function<void(FakeUser&)>& change);
  // Removes the account; its sessions stay valid, so the profile RPC then
  // reports the account gone (the way a deleted account shows up).
  void remove_user(std::string_view user_id);
  std::optional<FakeUser> user(std::string_view user_id) const;
  std::vector<FakeUser> users() const;

  void put_object(StoredObject object);
  // Stores a notification for the user (the game's RPCs store theirs here
  // too; an empty `create_time` is stamped), then tells the listener, outside
  // the server's lock.
  void add_notification(std::string_view user_id, FakeNotification notification);
  // The user's notifications in the order they were stored.
  std::vector<FakeNotification> notifications(std::string_view user_id) const;
  void on_notification(NotificationListener listener);

  // Installs or replaces the handler of one RPC id ("get_my_profile" and the
  // social module's RPCs have built-in ones).
  void on_rpc(std::string id, RpcHandler handler);

  // Holds the answers to that method and path (query ignored) from now on:
  // such a request waits unanswered, while the server serves everything
  // else, until release_held(); then it is answered as usual (as the server
  // stands then).
  void hold(std::string method, std::string path);
  // Waits up to 10 s until `count` requests wait in the hold; false if not.
  bool wait_held(std::size_t count) const;
  // Answers the held requests and holds nothing more.
  void release_held();

  // Answers every request of that method and path (query ignored) with the
  // canned reply until cleared; `times` > 0 limits it to that many requests.
  void set_reply(std::string method, std::string path, CannedReply reply, int times = 0);
  void clear_replies();

  // Issues a session for a user directly (as a sign-in would); returns the
  // session token and refresh token, both signed JWTs with the configured
  // lifetimes.
  std::pair<std::string, std::string> issue_session(std::string_view user_id);
  // Invalidates every session and refresh token issued to the user so far
  // (a real server's logout of all sessions); later ones are valid again.
  void revoke_sessions(std::string_view user_id);
  // The user of a live session token (signature, expiry, not revoked), or none.
  std::optional<std::string> user_for_token(std::string_view session_token) const;
  // Lifetimes of the tokens issued from now on.
  void set_token_lifetimes(std::chrono::seconds token, std::chrono::seconds refresh);
  // Moves the server's clock (what it issues and checks tokens against)
  // ahead of the system's, so a test can let tokens expire without waiting.
  void advance_clock(std::chrono::seconds by);

  std::vector<RecordedRequest> requests() const;
  // Requests whose path equals `path`.
  std::vector<RecordedRequest> requests_to(std::string_view path) const;
  void clear_requests();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  friend Impl& impl_of(FakeGameServer&);
};

// The built-in "issue_launch_ticket": {"ok":true,"ticket":"ticket-<n>-<user>"}
// for a player in good standing who sent both versions; {"ok":false,"error":…}
// for a banned player or a request without them.
RpcResult launch_ticket_reply(const FakeGameServer& server, const RpcCall& call);

// A real server's two shapes of error reply. Its RPC endpoint answers
// {"code":c,"error":{},"message":m}; every other endpoint goes through its
// API gateway, which answers {"code":c,"message":m}. `code` is the gRPC
// status code (3 invalid argument, 5 not found, 16 unauthenticated).
std::string nakama_error_body(std::string_view message, int code);
CannedReply nakama_error(int status, std::string_view message, int code);
std::string gateway_error_body(std::string_view message, int code);
CannedReply gateway_error(int status, std::string_view message, int code);
// The HTTP status the real server answers for a gRPC status code.
int http_status_of(int code);
// An RPC whose module raised an error: error("text") answers 500 with code 13
// (Internal), error({"text", code}) the status of that code with it.
RpcResult rpc_error(std::string_view message, int code = 13);
// An RPC's refusal in the game module's form: {"ok":false,"error":error}.
RpcResult rpc_refusal(std::string_view error);

// A small seed for the standalone server and end-to-end tests:
// "spieler@example.com" / "geheimes-passwort" (with a cloud save, a friend
// who is online and hosts an open world, her invitation into it, and a
// friendship request from the admin), "admin@example.com" / "admin-passwort"
// (role admin, with entries in the security log) and "freundin@example.com" /
// "freundin-passwort".
void seed_demo_accounts(FakeGameServer& server);

// Makes `count` more players friends of `user_id`, for measuring long lists:
// "Freund N" (user id "6d616e79-0000-4000-8000-" followed by N in twelve
// digits, e-mail "many-N@example.com", player number 500000+N) for N from `first`
// on; every third is online, every tenth is a friendship request received
// and every twentieth one sent.
void seed_many_friends(FakeGameServer& server, std::string_view user_id, int first, int count);

// Stores `count` more co-op invitations for `user_id`, each newer than the
// one before, for measuring long notification lists: ids
// "6e6f7469-0000-4000-8000-" followed by N in twelve digits, world "Welt N",
// the expiry `expires_at` (unix seconds; 0, none, is left out), a subject
// "Einladung N:" filled up to `subject_bytes`, for N from `first` on.
void seed_many_notifications(FakeGameServer& server, std::string_view user_id, int first, int count,
                             std::size_t subject_bytes, std::int64_t expires_at = 0);

// The seed's players, also the players of the native tests.
const FakeUser& demo_player();  // spieler@example.com
const FakeUser& demo_friend();  // freundin@example.com
const FakeUser& demo_admin();   // admin@example.com

}  // namespace vb::test
