#include "fake_game_server.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <set>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/core/detail/base64.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <boost/json.hpp>

#include "base/text.hpp"
#include "fake_session_token.hpp"
#include "server/server_time.hpp"
#include "fake_game_server_social.hpp"
#include "fake_game_server_ws.hpp"

namespace vb::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace json = boost::json;
using tcp = asio::ip::tcp;

namespace {

// Sizes the buffer with encoded_size, then shrinks it to the count encode actually wrote.
std::string base64(std::string_view bytes) {
  std::string out(beast::detail::base64::encoded_size(bytes.size()), '\0');
  out.resize(beast::detail::base64::encode(out.data(), bytes.data(), bytes.size()));
  return out;
}

// Returns -1 for any character that is not a hex digit, so the caller can reject a malformed
// escape before decoding it.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one application/x-www-form-urlencoded component.
std::string form_decode(std::string_view s) {
  // A '+' becomes a space and "%2B" becomes '+'. A '%' not followed by two hex digits is kept as
  // it is, so "100%" decodes to "100%".
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 && hex_value(s[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// All values of one query parameter, decoded.
std::vector<std::string> query_values(std::string_view query, std::string_view name) {
  // Splits on '&' and decodes the name before comparing it. A pair with no '=' yields an empty
  // value. For example, "ids=a&x=1&ids=b" with name "ids" gives {"a","b"}.
  std::vector<std::string> values;
  while (!query.empty()) {
    auto amp = query.find('&');
    auto pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
    auto eq = pair.find('=');
    if (form_decode(pair.substr(0, eq)) != name) continue;
    values.push_back(eq == std::string_view::npos ? std::string{} : form_decode(pair.substr(eq + 1)));
  }
  return values;
}

// Returns nullopt only on a parse error; callers still check whether the value is an object or a
// string.
std::optional<json::value> parse_json(std::string_view text) {
  boost::system::error_code ec;
  auto value = json::parse(text, ec);
  if (ec) return std::nullopt;
  return value;
}

std::string string_member(const json::object& object, std::string_view key) {
  auto* v = object.if_contains(key);
  return v && v->is_string() ? std::string(v->get_string()) : std::string{};
}

CannedReply json_reply(const json::value& value) { return CannedReply{.status = 200, .body = json::serialize(value)}; }

// A time stamp as the real server's JSON writes it: UTC, its fraction in 0,
// 3 or 6 digits (it keeps microseconds).
std::string rfc3339_micros(std::int64_t micros) {
  // Floors toward minus infinity so the fraction is never negative. Example: micros -1 gives
  // seconds (-1-999999)/1e6 = -1 and fraction 999999, i.e. one microsecond before the whole
  // second.
  const std::int64_t seconds = micros >= 0 ? micros / 1'000'000 : (micros - 999'999) / 1'000'000;
  const std::int64_t fraction = micros - seconds * 1'000'000;
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[48];
  const auto size = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  std::string out(text, size);
  char digits[24];  // room for any 64-bit value, so the compiler sees no cut
  // Example: fraction 123456 gives ".123456", 123000 gives ".123", and 0 adds no fraction at all.
  if (fraction % 1000 != 0) {
    std::snprintf(digits, sizeof digits, ".%06lld", static_cast<long long>(fraction));
    out += digits;
  } else if (fraction != 0) {
    std::snprintf(digits, sizeof digits, ".%03lld", static_cast<long long>(fraction / 1000));
    out += digits;
  }
  return out + "Z";
}

// Where the list stands, the real server's way: the time and id of the last
// notification listed (its ordering keys). The text inside is the fake's own.
struct ListPosition {
  std::int64_t time_ns = 0;
  std::string id;
};

// The order the real server lists in: `create_time`, then id.
ListPosition position_of(const FakeNotification& n) {
  // A create_time that server_time_ns cannot read counts as time 0, so such a notification sorts
  // before all others.
  return ListPosition{server::server_time_ns(n.create_time).value_or(0), n.id};
}

bool listed_before(const ListPosition& a, const ListPosition& b) {
  // Equal times are ordered by id, which keeps the order total, so a cursor never skips or repeats
  // an item.
  return a.time_ns != b.time_ns ? a.time_ns < b.time_ns : a.id < b.id;
}

// The cursor is base64url of "<time_ns>:<id>". The default position {} encodes as "0:", which
// every listed notification comes after, except one whose time is also 0 and whose id is empty.
std::string encode_cursor(const ListPosition& at) { return base64url(std::to_string(at.time_ns) + ":" + at.id); }

// Splits at the first colon, so an id may itself contain colons. The number must fill the whole
// prefix: "12x:a" fails, and so does ":a" with its empty number.
std::optional<ListPosition> decode_cursor(std::string_view cursor) {
  auto text = from_base64url(cursor);
  if (!text) return std::nullopt;
  const auto colon = text->find(':');
  if (colon == std::string::npos) return std::nullopt;
  ListPosition at{0, text->substr(colon + 1)};
  const auto number = std::string_view(*text).substr(0, colon);
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), at.time_ns);
  if (error != std::errc{} || end != number.data() + number.size()) return std::nullopt;
  return at;
}

// Every bad request answers HTTP 400 with code 3, in the gateway's error shape.
CannedReply bad_request(std::string_view message) { return gateway_error(400, message, 3); }

// The real server's checks of an e-mail sign-in, in its order; the refusal's
// text or nothing.
std::optional<std::string_view> email_sign_in_refusal(std::string_view email, std::string_view password) {
  const bool control_or_space = std::ranges::any_of(email, [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7f;
  });
  if (control_or_space) return "Invalid email address, no spaces or control characters allowed.";
  // "^.+@.+\..+$": something, an at sign, something, a dot, something.
  const auto at = email.find('@', 1);
  const auto dot = at == std::string_view::npos ? at : email.find('.', at + 2);
  if (at == std::string_view::npos || dot == std::string_view::npos || dot + 1 >= email.size()) {
    return "Invalid email address format.";
  }
  // The length is checked only after the format, so a short address that is also malformed gets
  // the format message.
  if (email.size() < 10 || email.size() > 255) return "Invalid email address, must be 10-255 bytes.";
  if (password.size() < 8) return "Password must be at least 8 characters long.";
  return std::nullopt;
}

}  // namespace

// record stores header names lower-cased, so the wanted name is lowered too and the first match
// wins; an absent header and an empty one both give "".
std::string RecordedRequest::header(std::string_view name) const {
  auto wanted = text::ascii_lower(name);
  for (const auto& [key, value] : headers) {
    if (key == wanted) return value;
  }
  return {};
}

std::string nakama_error_body(std::string_view message, int code) {
  // The real server marshals its gRPC status error into `error`, which has
  // no exported fields: always an empty object.
  return json::serialize(json::object{{"code", code}, {"error", json::object{}}, {"message", message}});
}

// Example: code 16 gives 401, code 5 gives 404, and any code not listed, including a negative one,
// gives 500.
int http_status_of(int code) {
  // The gateway's mapping of gRPC status codes.
  switch (code) {
    case 0: return 200;
    case 1: return 499;
    case 3: case 9: case 11: return 400;
    case 4: return 504;
    case 5: return 404;
    case 6: case 10: return 409;
    case 7: return 403;
    case 8: return 429;
    case 12: return 501;
    case 14: return 503;
    case 16: return 401;
    default: return 500;
  }
}

// The HTTP status comes from the code, e.g. rpc_error(message, 5) answers 404, with the body in
// the RPC error shape that carries an empty "error" object.
RpcResult rpc_error(std::string_view message, int code) {
  return {.error = nakama_error(http_status_of(code), message, code)};
}

// Only code and message, unlike nakama_error_body, which adds the empty "error" object.
std::string gateway_error_body(std::string_view message, int code) {
  return json::serialize(json::object{{"code", code}, {"message", message}});
}

CannedReply gateway_error(int status, std::string_view message, int code) {
  return CannedReply{.status = status, .body = gateway_error_body(message, code)};
}

CannedReply nakama_error(int status, std::string_view message, int code) {
  return CannedReply{.status = status, .body = nakama_error_body(message, code)};
}

// Succeeds at the HTTP level; the refusal travels inside the payload as ok false with the error
// text.
RpcResult rpc_refusal(std::string_view error) {
  return {.payload = json::serialize(json::object{{"ok", false}, {"error", error}})};
}

// One canned answer for a method and path; take_canned counts remaining down on each use and
// removes the rule when it reaches zero.
struct CannedRule {
  std::string method;
  std::string path;
  CannedReply reply;
  int remaining = 0;  // 0: until cleared
};

// Requests held unanswered until the test lets them go.
struct HeldRequests {
  std::string method;
  std::string path;
  std::size_t arrived = 0;
  std::vector<std::shared_ptr<asio::steady_timer>> waiting;  // each expires only when cancelled
};

// Everything from mutex down is guarded by mutex; io, acceptor and the coroutines run on thread.
struct FakeGameServer::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread thread;

  mutable std::mutex mutex;
  // Checked against the Basic authorization of the sign-in and refresh endpoints; set_server_key
  // changes it.
  std::string server_key = kDefaultServerKey;
  std::vector<FakeUser> users;
  std::vector<StoredObject> objects;
  // Keyed by user id; std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::vector<FakeNotification>, std::less<>> notifications;
  std::map<std::string, RpcHandler, std::less<>> rpcs;
  std::vector<CannedRule> canned;
  std::optional<HeldRequests> held;
  // Notified each time a held request arrives; wait_held waits on it.
  mutable std::condition_variable held_arrived;
  FakeGameServerOptions options;
  // Added to the system clock for token issue and expiry checks and for notification stamps;
  // advance_clock moves it forward.
  std::chrono::seconds clock_offset{0};
  // Token ids issued per user, and those revoked: a real server keeps only
  // its invalidations too, everything else is in the signed token.
  std::map<std::string, std::vector<std::string>, std::less<>> issued_token_ids;
  std::set<std::string, std::less<>> revoked_token_ids;
  // Every token id this instance issued (the sessions a real server knows).
  std::set<std::string, std::less<>> issued_here;
  // Keeps stamps strictly increasing, so notifications added in the same microsecond still have
  // distinct create_times and a fixed order.
  std::int64_t last_stamp_micros = 0;
  std::vector<RecordedRequest> recorded;
  UpgradeHandler upgrade_handler;
  NotificationListener notification_listener;
  std::shared_ptr<FakeSocial> social;

  // --- state helpers (call with the mutex held) ---

  FakeUser* find_user_locked(std::string_view user_id) {
    // The pointer stays valid only until users changes, so callers use it under the same lock.
    auto it = std::find_if(users.begin(), users.end(), [&](const FakeUser& u) { return u.user_id == user_id; });
    return it == users.end() ? nullptr : &*it;
  }

  std::int64_t now_locked() const {
    // Whole seconds on the shifted clock, the unit the token claims use.
    const auto now = std::chrono::system_clock::now() + clock_offset;
    return std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  }

  // A new pair of tokens under a new token id. (A real server of today keeps
  // the id through a refresh, so a refresh within the same second gives the
  // same tokens back; a new id keeps every renewal distinguishable.)
  std::pair<std::string, std::string> issue_locked(std::string_view user_id) {
    // The same claims are signed twice with different keys and expiries. Example: with a 60 s
    // token lifetime and a 3600 s refresh lifetime, issued at T, the token expires at T+60 and the
    // refresh token at T+3600. An unknown user id still gets tokens, with an empty username.
    const std::string token_id = random_uuid();
    issued_token_ids[std::string(user_id)].push_back(token_id);
    issued_here.insert(token_id);
    auto* user = find_user_locked(user_id);
    SessionClaims claims{.token_id = token_id,
                         .user_id = std::string(user_id),
                         .username = user ? user->username : std::string(),
                         .issued_at = now_locked()};
    claims.expires_at = claims.issued_at + options.token_lifetime.count();
    auto token = sign_session_token(options.token_key, claims);
    claims.expires_at = claims.issued_at + options.refresh_lifetime.count();
    auto refresh = sign_session_token(options.refresh_key, claims);
    return {std::move(token), std::move(refresh)};
  }

  // The claims of a live token signed with `key`.
  std::optional<SessionClaims> live_claims_locked(std::string_view key, std::string_view token) const {
    // Checks signature and expiry first, then revocation. Without sessions_survive_restart, a
    // token is also refused unless this instance issued its id, so tokens from another
    // FakeGameServer fail.
    auto claims = verify_session_token(key, token, now_locked());
    if (!claims || revoked_token_ids.contains(claims->token_id)) return std::nullopt;
    if (!options.sessions_survive_restart && !issued_here.contains(claims->token_id)) return std::nullopt;
    return claims;
  }

  // Now on the server's clock, in microseconds, later than the last stamp.
  std::string stamp_locked() {
    const auto now = std::chrono::system_clock::now() + clock_offset;
    const std::int64_t micros =
        std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    // If the clock has not moved, or has gone back, the stamp is the last one plus 1 µs.
    last_stamp_micros = std::max(micros, last_stamp_micros + 1);
    return rfc3339_micros(last_stamp_micros);
  }

  // --- request handling ---

  std::optional<CannedReply> take_canned(std::string_view method, std::string_view path) {
    // The first matching rule answers. The reply is copied before a rule whose count runs out is
    // erased. A rule with remaining 0 is never erased and answers until it is cleared.
    std::lock_guard lock(mutex);
    for (auto it = canned.begin(); it != canned.end(); ++it) {
      if (it->method != method || it->path != path) continue;
      CannedReply reply = it->reply;
      if (it->remaining > 0 && --it->remaining == 0) canned.erase(it);
      return reply;
    }
    return std::nullopt;
  }

  bool basic_auth_ok(const RecordedRequest& req) {
    std::lock_guard lock(mutex);
    // The Basic credentials are the server key with an empty password, i.e. base64 of "key:".
    return req.header("authorization") == "Basic " + base64(server_key + ":");
  }

  // The user of the request's bearer token, or none.
  std::optional<std::string> bearer_user(const RecordedRequest& req) {
    // The header is read before the lock is taken; the "Bearer " prefix must match exactly, case
    // included.
    auto auth = req.header("authorization");
    constexpr std::string_view prefix = "Bearer ";
    if (!auth.starts_with(prefix)) return std::nullopt;
    std::lock_guard lock(mutex);
    auto claims = live_claims_locked(options.token_key, std::string_view(auth).substr(prefix.size()));
    if (!claims) return std::nullopt;
    return claims->user_id;
  }

  // Follows the real server's order: server key, body, required fields, address checks, then the
  // account lookup. Addresses are matched lower-cased on both sides.
  CannedReply authenticate_email(const RecordedRequest& req) {
    if (!basic_auth_ok(req)) return gateway_error(401, "Server key invalid", 16);
    auto body = parse_json(req.body);
    if (!body || !body->is_object()) return bad_request("Unable to parse request body");
    auto email = string_member(body->get_object(), "email");
    auto password = string_member(body->get_object(), "password");
    if (email.empty() && password.empty()) return bad_request("Email address and password is required.");
    if (email.empty()) return bad_request("Username is required when email address is not supplied.");
    if (auto refusal = email_sign_in_refusal(email, password)) return bad_request(*refusal);
    email = text::ascii_lower(email);  // addresses are kept lower-cased
    std::lock_guard lock(mutex);
    auto it = std::find_if(users.begin(), users.end(),
                           [&](const FakeUser& u) { return text::ascii_lower(u.email) == email; });
    // Not found is checked first, then the password, then the ban, so a banned user with a wrong
    // password gets 401, not 403.
    if (it == users.end()) return gateway_error(404, "User account not found.", 5);
    if (it->password != password) return gateway_error(401, "Invalid credentials.", 16);
    if (it->banned) return gateway_error(403, "User account banned.", 7);
    auto [token, refresh] = issue_locked(it->user_id);
    return json_reply(json::object{{"created", false}, {"token", token}, {"refresh_token", refresh}});
  }

  // The token is verified with refresh_key, so a session token is refused here unless both keys
  // are equal. The new pair gets a new token id; the old refresh token stays live until it expires
  // or is revoked.
  CannedReply refresh_session(const RecordedRequest& req) {
    if (!basic_auth_ok(req)) return gateway_error(401, "Server key invalid", 16);
    auto body = parse_json(req.body);
    if (!body || !body->is_object()) return bad_request("Unable to parse request body");
    auto refresh = string_member(body->get_object(), "token");
    if (refresh.empty()) return gateway_error(400, "Refresh token is required.", 3);
    std::lock_guard lock(mutex);
    auto claims = live_claims_locked(options.refresh_key, refresh);
    if (!claims) return gateway_error(401, "Refresh token invalid or expired.", 16);
    const FakeUser* user = find_user_locked(claims->user_id);
    if (!user) return gateway_error(404, "User account not found.", 5);
    if (user->banned) return gateway_error(403, "User account banned.", 7);
    auto [token, new_refresh] = issue_locked(claims->user_id);
    return json_reply(json::object{{"created", false}, {"token", token}, {"refresh_token", new_refresh}});
  }

  // The account as the real gateway writes it: members with their zero
  // value are left out.
  CannedReply get_account(const std::string& user_id) {
    std::lock_guard lock(mutex);
    auto* user = find_user_locked(user_id);
    if (!user) return gateway_error(404, "User account not found.", 5);
    // Fields with fixed values are written as constants, so only id, username and the non-empty
    // names and avatar vary per user.
    json::object fields{{"id", user->user_id}, {"username", user->username}};
    if (!user->display_name.empty()) fields["display_name"] = user->display_name;
    if (!user->avatar_url.empty()) fields["avatar_url"] = user->avatar_url;
    fields["lang_tag"] = "en";
    fields["metadata"] = "{}";
    fields["create_time"] = "2026-01-01T12:00:00Z";
    fields["update_time"] = "2026-01-01T12:00:00Z";
    return json_reply(json::object{{"user", std::move(fields)}, {"wallet", "{}"}, {"email", text::ascii_lower(user->email)}});
  }

  // Only a string avatar_url is applied; every other member of the body is ignored. An unparsable
  // body is refused before the user is looked up.
  CannedReply update_account(const std::string& user_id, const RecordedRequest& req) {
    auto body = parse_json(req.body);
    if (!body || !body->is_object()) return bad_request("Unable to parse request body");
    std::lock_guard lock(mutex);
    auto* user = find_user_locked(user_id);
    if (!user) return gateway_error(404, "User account not found.", 5);
    if (auto* avatar = body->get_object().if_contains("avatar_url"); avatar && avatar->is_string()) {
      user->avatar_url = avatar->get_string();
    }
    return CannedReply{.status = 200, .body = "{}"};
  }

  // The handler is copied under the lock and called without it, so a handler can call server
  // methods that lock the same mutex, as get_my_profile does through user(); calling it with the
  // lock held would deadlock.
  CannedReply rpc(const std::string& user_id, std::string_view id, const RecordedRequest& req) {
    // The RPC body is a JSON string whose content is the payload's JSON text.
    auto body = parse_json(req.body);
    if (!body || !body->is_string()) {
      return nakama_error(400, "json: cannot unmarshal object into Go value of type string", 3);
    }
    RpcHandler handler;
    {
      std::lock_guard lock(mutex);
      auto it = rpcs.find(id);
      if (it == rpcs.end()) return nakama_error(404, "RPC function not found", 5);
      handler = it->second;
    }
    auto result = handler(RpcCall{std::string(id), user_id, std::string(body->get_string())});
    if (result.error) return *result.error;
    // The handler's payload text goes back as a JSON string member, not as a nested object.
    return json_reply(json::object{{"payload", result.payload}});
  }

  // An object id that is not an object refuses the whole request with 400, even when earlier ids
  // matched. Missing members compare as empty strings, and only exact matches of collection, key
  // and owner are returned.
  CannedReply read_storage(const RecordedRequest& req) {
    auto body = parse_json(req.body);
    if (!body || !body->is_object()) return bad_request("Unable to parse request body");
    auto* ids = body->get_object().if_contains("object_ids");
    if (!ids || !ids->is_array()) return bad_request("Invalid object ids");
    json::array found;
    std::lock_guard lock(mutex);
    for (const auto& id : ids->get_array()) {
      if (!id.is_object()) return bad_request("Invalid object id");
      auto collection = string_member(id.get_object(), "collection");
      auto key = string_member(id.get_object(), "key");
      auto owner = string_member(id.get_object(), "user_id");
      for (const auto& object : objects) {
        if (object.collection != collection || object.key != key || object.user_id != owner) continue;
        found.push_back(json::object{{"collection", object.collection}, {"key", object.key},
                                     {"user_id", object.user_id}, {"value", object.value},
                                     {"version", "1"}, {"permission_read", 1}, {"permission_write", 1}});
      }
    }
    // The real server leaves out an empty list, as every empty member.
    if (found.empty()) return json_reply(json::object{});
    // Each found object carries fixed version and permission values.
    return json_reply(json::object{{"objects", std::move(found)}});
  }

  // Oldest first, `limit` (1 to 100, 1 when not given) at a time, from after
  // the position a `cacheable_cursor` names. Like the real server, the reply
  // always carries a cursor, also at the end (where new ones will start):
  // the end is a page shorter than the limit.
  CannedReply list_notifications(const std::string& user_id, const RecordedRequest& req) {
    // Example: "limit=10x" fails the full-text parse, giving "Invalid limit", while "limit=0"
    // parses but fails the range check.
    long limit = 1;
    if (auto values = query_values(req.query, "limit"); !values.empty()) {
      const auto& text = values.front();
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), limit);
      if (error != std::errc{} || end != text.data() + text.size()) return bad_request("Invalid limit");
      if (limit < 1 || limit > 100) return bad_request("Invalid limit - limit must be between 1 and 100.");
    }
    std::optional<ListPosition> after;
    std::string cursor;
    // An empty cursor is treated like none, so the list starts from the beginning.
    if (auto values = query_values(req.query, "cacheable_cursor"); !values.empty() && !values.front().empty()) {
      cursor = values.front();
      after = decode_cursor(cursor);
      if (!after) return bad_request("Malformed cursor was used.");
    }
    // Only the page's notifications are copied: a list of thousands of large
    // ones is read page by page without copying all of it for each.
    std::vector<FakeNotification> page;
    {
      std::lock_guard lock(mutex);
      if (auto it = notifications.find(user_id); it != notifications.end()) {
        // Only positions after the cursor are collected, as indices into the stored list;
        // stable_sort then orders them by position, and only the first `limit` are copied into the
        // page.
        std::vector<std::pair<ListPosition, std::size_t>> order;
        for (std::size_t i = 0; i < it->second.size(); ++i) {
          auto at = position_of(it->second[i]);
          if (!after || listed_before(*after, at)) order.emplace_back(std::move(at), i);
        }
        std::ranges::stable_sort(order, listed_before, [](const auto& entry) { return entry.first; });
        for (std::size_t i = 0; i < order.size() && i < static_cast<std::size_t>(limit); ++i)
          page.push_back(it->second[order[i].second]);
      }
    }
    json::array list;
    std::optional<ListPosition> last;
    for (const auto& n : page) {
      list.push_back(json::object{{"id", n.id}, {"subject", n.subject}, {"content", n.content},
                                  {"code", n.code}, {"sender_id", n.sender_id},
                                  {"create_time", n.create_time}, {"persistent", true}});
      last = position_of(n);
    }
    json::object reply;
    if (!list.empty()) reply["notifications"] = std::move(list);
    // Example: three notifications with limit 2. The first page holds two and the cursor of the
    // second; the next page holds one and its cursor; the page after is empty and echoes the
    // cursor it was given. With no items and no cursor, the zero position is encoded.
    reply["cacheable_cursor"] = last ? encode_cursor(*last) : !cursor.empty() ? cursor : encode_cursor({});
    return json_reply(reply);
  }

  // Ids that are no UUIDs make the real server's database refuse the whole
  // deletion.
  CannedReply delete_notifications(const std::string& user_id, const RecordedRequest& req) {
    // The ids come from repeated "ids" query values. An empty list passes all_of and deletes
    // nothing, but operator[] still creates an empty entry for the user.
    auto ids = query_values(req.query, "ids");
    if (!std::ranges::all_of(ids, [](const std::string& id) { return is_uuid(id); })) {
      return gateway_error(500, "Error while deleting notifications.", 13);
    }
    std::lock_guard lock(mutex);
    auto& list = notifications[user_id];
    std::erase_if(list, [&](const FakeNotification& n) { return std::ranges::find(ids, n.id) != ids.end(); });
    return CannedReply{.status = 200, .body = "{}"};
  }

  // The sign-in and refresh endpoints use the server key rather than a bearer token, so they are
  // routed first. An unknown path answers 404 before any auth check, while a known path with the
  // wrong method answers 405 only after auth passes.
  CannedReply route(const RecordedRequest& req) {
    const auto& path = req.path;
    if (req.method == "POST" && path == "/v2/account/authenticate/email") return authenticate_email(req);
    if (req.method == "POST" && path == "/v2/account/session/refresh") return refresh_session(req);

    const bool known = path == "/v2/account" || path == "/v2/storage" || path == "/v2/notification" ||
                       path.starts_with("/v2/rpc/");
    if (!known) return gateway_error(404, "Not Found", 5);
    auto user_id = bearer_user(req);
    if (!user_id) {
      // The RPC endpoint answers in its own shape, the gateway in its.
      const bool rpc = path.starts_with("/v2/rpc/");
      // A missing header and an invalid token get different messages, both 401 with code 16.
      if (req.header("authorization").empty()) {
        return rpc ? nakama_error(401, "Auth token or HTTP key required", 16)
                   : gateway_error(401, "Auth token required", 16);
      }
      return rpc ? nakama_error(401, "Auth token invalid", 16) : gateway_error(401, "Auth token invalid", 16);
    }

    if (req.method == "GET" && path == "/v2/account") return get_account(*user_id);
    if (req.method == "PUT" && path == "/v2/account") return update_account(*user_id, req);
    if (req.method == "POST" && path.starts_with("/v2/rpc/")) {
      // 8 is the length of "/v2/rpc/", so the rest of the path is the RPC id.
      return rpc(*user_id, std::string_view(path).substr(8), req);
    }
    if (req.method == "POST" && path == "/v2/storage") return read_storage(req);
    if (req.method == "GET" && path == "/v2/notification") return list_notifications(*user_id, req);
    if (req.method == "DELETE" && path == "/v2/notification") return delete_notifications(*user_id, req);
    return gateway_error(405, "Method Not Allowed", 12);
  }

  // Every request is recorded, upgrades and held requests included, before it is answered. The
  // path is the target up to the first '?', header names are lower-cased, and the copy is appended
  // under the lock.
  RecordedRequest record(const http::request<http::string_body>& req) {
    RecordedRequest r;
    r.method = std::string(req.method_string());
    r.target = std::string(req.target());
    auto q = r.target.find('?');
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? std::string{} : r.target.substr(q + 1);
    for (const auto& field : req) {
      r.headers.emplace_back(text::ascii_lower(field.name_string()), std::string(field.value()));
    }
    r.body = req.body();
    std::lock_guard lock(mutex);
    recorded.push_back(r);
    return r;
  }

  // The timer a held request waits on, or none when it is not held.
  std::shared_ptr<asio::steady_timer> hold_gate(const RecordedRequest& req, const asio::any_io_executor& executor) {
    // A timer set to expire at time_point::max only finishes when cancelled, which release_held
    // does. arrived is counted here for wait_held.
    std::lock_guard lock(mutex);
    if (!held || held->method != req.method || held->path != req.path) return nullptr;
    auto gate = std::make_shared<asio::steady_timer>(executor, asio::steady_timer::time_point::max());
    held->waiting.push_back(gate);
    ++held->arrived;
    return gate;
  }

  // Serves requests one after another on a keep-alive connection; the parser's body limit is
  // raised to 64 MiB from beast's default.
  asio::awaitable<void> serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    try {
      for (;;) {
        http::request_parser<http::string_body> parser;
        parser.body_limit(64 * 1024 * 1024);
        co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
        auto req = parser.release();
        auto recorded_req = record(req);

        // Only a websocket upgrade to /ws with a handler installed leaves this loop; the stream is
        // moved to the handler, so this coroutine must not touch it again. Any other upgrade falls
        // through as an ordinary request.
        if (beast::websocket::is_upgrade(req) && recorded_req.path == "/ws") {
          UpgradeHandler handler;
          {
            std::lock_guard lock(mutex);
            handler = upgrade_handler;
          }
          if (handler) {
            handler(std::move(stream), std::move(req));
            co_return;
          }
        }

        if (auto gate = hold_gate(recorded_req, stream.get_executor())) {
          // Notified after hold_gate has released the mutex, so a waiter in wait_held can take it
          // at once.
          held_arrived.notify_all();
          boost::system::error_code released;  // the cancel that lets it go
          // redirect_error turns the cancel into an error code rather than an exception, which
          // would otherwise end the connection.
          co_await gate->async_wait(asio::redirect_error(asio::use_awaitable, released));
        }

        // The canned rule is taken after the hold, so a rule set while the request was held still
        // applies to it.
        auto canned_reply = take_canned(recorded_req.method, recorded_req.path);
        CannedReply reply = canned_reply ? *canned_reply : route(recorded_req);
        // refresh_delay is added to every reply on the refresh path, canned ones included.
        if (recorded_req.path == "/v2/account/session/refresh") reply.delay += options.refresh_delay;
        if (reply.delay.count() > 0) {
          asio::steady_timer timer(stream.get_executor(), reply.delay);
          co_await timer.async_wait(asio::use_awaitable);
        }
        // Closes the connection without sending any response.
        if (reply.drop_connection) {
          beast::error_code ignored;
          stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
          stream.socket().close(ignored);
          co_return;
        }

        http::response<http::string_body> res{static_cast<http::status>(reply.status), req.version()};
        res.set(http::field::server, "fake-nakama");
        if (!reply.content_type.empty()) res.set(http::field::content_type, reply.content_type);
        res.keep_alive(req.keep_alive());
        res.body() = std::move(reply.body);
        res.prepare_payload();
        // prepare_payload has already set Content-Length to the full body, but only the first
        // cut_body_after bytes are sent before the connection ends, so the client sees a short
        // body.
        if (reply.cut_body_after) {
          http::response_serializer<http::string_body> serializer(res);
          co_await http::async_write_header(stream, serializer, asio::use_awaitable);
          const auto sent = std::min(*reply.cut_body_after, res.body().size());
          co_await asio::async_write(stream, asio::buffer(res.body().data(), sent), asio::use_awaitable);
          break;
        }
        co_await http::async_write(stream, res, asio::use_awaitable);
        if (!res.keep_alive()) break;
      }
    } catch (const boost::system::system_error&) {
      // The client went away or sent garbage: this connection ends.
    }
    // Reached after any exit from the loop except an upgrade or a dropped connection; only the
    // send side is shut down.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  }

  // operation_aborted, which closing the acceptor or stopping io produces, ends the loop; any
  // other accept error is skipped and accepting goes on.
  asio::awaitable<void> accept_loop() {
    for (;;) {
      boost::system::error_code ec;
      auto socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
      if (ec) {
        if (ec == asio::error::operation_aborted) co_return;
        continue;
      }
      asio::co_spawn(io, serve(std::move(socket)), asio::detached);
    }
  }
};

// Lets the free functions at the end of this file reach Impl.
FakeGameServer::Impl& impl_of(FakeGameServer& server) { return *server.impl_; }

FakeGameServer::FakeGameServer(std::uint16_t port) : FakeGameServer(Options{.port = port}) {}

// The acceptor is bound and listening before the server thread starts, so port() is valid as soon
// as the constructor returns; port 0 lets the system choose a free port.
FakeGameServer::FakeGameServer(Options options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
  tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), impl_->options.port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();

  // Default profile RPC. A user's profile_payload, when set, replaces the built profile.
  // this->user takes the mutex, which works because rpc() calls handlers without holding it.
  on_rpc("get_my_profile", [this](const RpcCall& call) -> RpcResult {
    auto user = this->user(call.user_id);
    if (!user) return rpc_error("Account existiert nicht mehr.", 5);
    if (user->profile_payload) return {.payload = *user->profile_payload};
    json::object profile{{"user_id", user->user_id},
                         {"username", user->username},
                         {"display_name", user->display_name},
                         {"uid", user->uid},
                         {"role", user->role},
                         {"world_join_mode", user->world_join_mode},
                         {"avatar_url", user->avatar_url},
                         {"banned", user->banned},
                         {"ban_reason", user->ban_reason},
                         {"active_lobby", json::parse(active_lobby_json(*this, user->user_id))}};
    return {.payload = json::serialize(profile)};
  });
  impl_->social = install_social_module(*this);

  on_rpc("issue_launch_ticket", [this](const RpcCall& call) { return launch_ticket_reply(*this, call); });

  // Spawned before the thread runs io, so accepting starts with the thread.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

// Replaces any earlier hold and resets its arrived count to zero.
void FakeGameServer::hold(std::string method, std::string path) {
  std::lock_guard lock(impl_->mutex);
  impl_->held = HeldRequests{.method = std::move(method), .path = std::move(path)};
}

// Waits up to 10 s; false when fewer than `count` matching requests arrived by then or the hold
// was released.
bool FakeGameServer::wait_held(std::size_t count) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->held_arrived.wait_for(lock, std::chrono::seconds(10),
                                      [&] { return impl_->held && impl_->held->arrived >= count; });
}

// The timers are moved out under the lock, then cancelled on the io thread, because steady_timer
// is not meant for concurrent use from two threads.
void FakeGameServer::release_held() {
  std::vector<std::shared_ptr<asio::steady_timer>> waiting;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->held) waiting = std::move(impl_->held->waiting);
    impl_->held.reset();
  }
  // The timers belong to the server's thread.
  asio::post(impl_->io, [waiting = std::move(waiting)] {
    for (const auto& gate : waiting) gate->cancel();
  });
}

// Stopping io ends the coroutines wherever they wait, held ones included; join waits for the
// server thread to finish.
FakeGameServer::~FakeGameServer() {
  impl_->io.stop();
  impl_->thread.join();
}

// The acceptor's actual port, which differs from Options::port when that was 0.
std::uint16_t FakeGameServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string FakeGameServer::url() const { return "http://127.0.0.1:" + std::to_string(port()); }

void FakeGameServer::set_server_key(std::string key) {
  std::lock_guard lock(impl_->mutex);
  impl_->server_key = std::move(key);
}

void FakeGameServer::add_user(FakeUser user) {
  std::lock_guard lock(impl_->mutex);
  impl_->users.push_back(std::move(user));
}

// change runs with the mutex held, so it must not call back into this server.
bool FakeGameServer::update_user(std::string_view user_id, const std::function<void(FakeUser&)>& change) {
  std::lock_guard lock(impl_->mutex);
  auto* user = impl_->find_user_locked(user_id);
  if (!user) return false;
  change(*user);
  return true;
}

void FakeGameServer::remove_user(std::string_view user_id) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->users, [&](const FakeUser& u) { return u.user_id == user_id; });
}

std::optional<FakeUser> FakeGameServer::user(std::string_view user_id) const {
  std::lock_guard lock(impl_->mutex);
  auto* user = impl_->find_user_locked(user_id);
  return user ? std::optional<FakeUser>(*user) : std::nullopt;
}

std::vector<FakeUser> FakeGameServer::users() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->users;
}

void FakeGameServer::put_object(StoredObject object) {
  std::lock_guard lock(impl_->mutex);
  impl_->objects.push_back(std::move(object));
}

// An empty create_time is stamped with the server clock. The listener is copied under the lock and
// called without it, with the stored notification's copy.
void FakeGameServer::add_notification(std::string_view user_id, FakeNotification notification) {
  NotificationListener listener;
  {
    std::lock_guard lock(impl_->mutex);
    if (notification.create_time.empty()) notification.create_time = impl_->stamp_locked();
    impl_->notifications[std::string(user_id)].push_back(notification);
    listener = impl_->notification_listener;
  }
  if (listener) listener(std::string(user_id), notification);
}

void FakeGameServer::on_notification(NotificationListener listener) {
  std::lock_guard lock(impl_->mutex);
  impl_->notification_listener = std::move(listener);
}

std::vector<FakeNotification> FakeGameServer::notifications(std::string_view user_id) const {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->notifications.find(user_id);
  return it == impl_->notifications.end() ? std::vector<FakeNotification>{} : it->second;
}

void FakeGameServer::on_rpc(std::string id, RpcHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->rpcs[std::move(id)] = std::move(handler);
}

// Any earlier rule for the same method and path is removed first, so at most one rule applies;
// times 0 keeps it until clear_replies.
void FakeGameServer::set_reply(std::string method, std::string path, CannedReply reply, int times) {
  std::lock_guard lock(impl_->mutex);
  std::erase_if(impl_->canned, [&](const CannedRule& r) { return r.method == method && r.path == path; });
  impl_->canned.push_back(CannedRule{std::move(method), std::move(path), std::move(reply), times});
}

void FakeGameServer::clear_replies() {
  std::lock_guard lock(impl_->mutex);
  impl_->canned.clear();
}

// Issues tokens directly, without a sign-in request, so they are neither recorded nor checked
// against a password or ban.
std::pair<std::string, std::string> FakeGameServer::issue_session(std::string_view user_id) {
  std::lock_guard lock(impl_->mutex);
  return impl_->issue_locked(user_id);
}

// Moves every id issued so far to the revoked set; tokens issued after this start a new list and
// stay valid.
void FakeGameServer::revoke_sessions(std::string_view user_id) {
  std::lock_guard lock(impl_->mutex);
  auto it = impl_->issued_token_ids.find(user_id);
  if (it == impl_->issued_token_ids.end()) return;
  impl_->revoked_token_ids.insert(it->second.begin(), it->second.end());
  impl_->issued_token_ids.erase(it);
}

std::optional<std::string> FakeGameServer::user_for_token(std::string_view session_token) const {
  std::lock_guard lock(impl_->mutex);
  auto claims = impl_->live_claims_locked(impl_->options.token_key, session_token);
  return claims ? std::optional<std::string>(claims->user_id) : std::nullopt;
}

// Only tokens issued after this call use the new lifetimes; tokens already issued keep the expiry
// they were signed with.
void FakeGameServer::set_token_lifetimes(std::chrono::seconds token, std::chrono::seconds refresh) {
  std::lock_guard lock(impl_->mutex);
  impl_->options.token_lifetime = token;
  impl_->options.refresh_lifetime = refresh;
}

void FakeGameServer::advance_clock(std::chrono::seconds by) {
  std::lock_guard lock(impl_->mutex);
  impl_->clock_offset += by;
}

std::vector<RecordedRequest> FakeGameServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

// Compares the path without its query, as record stored it.
std::vector<RecordedRequest> FakeGameServer::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> out;
  std::lock_guard lock(impl_->mutex);
  for (const auto& r : impl_->recorded) {
    if (r.path == path) out.push_back(r);
  }
  return out;
}

void FakeGameServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->recorded.clear();
}

void set_upgrade_handler(FakeGameServer& server, UpgradeHandler handler) {
  auto& impl = impl_of(server);
  std::lock_guard lock(impl.mutex);
  impl.upgrade_handler = std::move(handler);
}

boost::asio::io_context& server_io_context(FakeGameServer& server) { return impl_of(server).io; }

FakeSocial& social_of(FakeGameServer& server) { return *impl_of(server).social; }

}  // namespace vb::test
