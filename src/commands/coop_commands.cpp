/*
 * Implements the co-op commands, each as one session RPC. Each command takes the stored session,
 * builds a JSON payload from trimmed arguments and awaits session_rpc or session_rpc_action. The
 * join request and the room-code lookup share call_coop_rpc, which parses the reply with the
 * reader passed in and maps `ok`, `error` and a fallback text onto the result. The invite checks
 * its reply with read_ok_reply instead. After a join request is answered, the command may also
 * delete the request's notification through the HTTP client.
 */
#include "commands/coop_commands.hpp"

#include <utility>

#include "base/json/value.hpp"
#include "base/json/write.hpp"
#include "base/text.hpp"
#include "commands/session_renewal.hpp"
#include "server/client.hpp"
#include "server/rpc_reply.hpp"

namespace vb::commands {

using namespace server;

namespace {

// An RPC whose reply reads as a typed record with `ok` and `error`: answers
// the record when `ok` is true; an unreadable reply fails with `unreadable`
// and the reader's text, a refusal with `error` or else `refusal`.
template <class View>
boost::asio::awaitable<Result<View>> call_coop_rpc(AppHandle& app, AppState& state, SessionCredentials session,
                                                   std::string rpc_id, json::Value payload,
                                                   Result<View> (*parse)(std::string_view), std::string unreadable,
                                                   std::string refusal) {
  auto text = co_await session_rpc(app, state, std::move(session), std::move(rpc_id), std::move(payload));
  if (!text) co_return fail(std::move(text.error()));
  auto view = parse(*text);
  // The reader's message is added after the prefix, so a broken lookup reply fails as "Antwort zu
  // Raumcode ungueltig: " followed by that message.
  if (!view) co_return fail(unreadable + view.error());
  if (view->ok) co_return std::move(*view);
  // A refusal without error text falls back to `refusal`, for example "Raumcode ungueltig.".
  if (!view->error.empty()) co_return fail(std::move(view->error));
  co_return fail(std::move(refusal));
}

}  // namespace

boost::asio::awaitable<Result<std::string>> coop_invite_friend(AppHandle& app, AppState& state, std::string target_user_id) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  json::Value payload = json::Object{{"target_user_id", text::trim(target_user_id)}};
  auto text = co_await session_rpc(app, state, std::move(*session), "coop_invite_friend", std::move(payload));
  if (!text) co_return fail(std::move(text.error()));
  // read_ok_reply is handed the fallback text, which it uses when a refusing reply has no error
  // text.
  auto reply = read_ok_reply(*text, "Einladung konnte nicht gesendet werden.");
  if (!reply) co_return fail(std::move(reply.error()));
  co_return text_member(*reply, "match_id");
}

boost::asio::awaitable<Result<JoinRequestResultView>> coop_request_join(AppHandle& app, AppState& state, std::string host_user_id,
                                                                         std::string host_uid,
                                                                         std::string room_code) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  json::ObjectBuilder builder;
  // Blank fields are left out of the payload rather than sent empty. A request that gives only "
  // ab12 " as the room code therefore carries just room_code "AB12".
  if (auto id = text::trim(host_user_id); !id.empty()) builder.set("host_user_id", id);
  if (auto uid = text::trim(host_uid); !uid.empty()) builder.set("host_uid", uid);
  if (auto code = text::trim(room_code); !code.empty()) builder.set("room_code", text::ascii_upper(code));
  json::Value payload = builder.to_value();
  // The host fields are not checked here: with all three blank, the payload is an empty object and
  // the server's reply decides.
  co_return co_await call_coop_rpc(app, state, std::move(*session), "coop_request_join", std::move(payload),
                                   &parse_join_request_result, "Antwort auf Beitrittsanfrage ungueltig: ",
                                   "Beitritt nicht moeglich.");
}

boost::asio::awaitable<Status> coop_respond_join_request(AppHandle& app, AppState& state, std::string requester_user_id, bool accept,
                                                         std::string notification_id) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  json::Value payload = json::Object{{"accept", accept}, {"requester_user_id", text::trim(requester_user_id)}};
  auto answered = co_await session_rpc_action(app, state, *session, "coop_respond_join_request", std::move(payload));
  if (!answered) co_return fail(std::move(answered.error()));
  if (!text::is_blank(notification_id)) {
    // The answer stands whether or not the notification goes away; the
    // session may have been renewed for it.
    auto current = require_session(state);
    // When no session is left, the deletion is skipped, and the answer still counts as success.
    if (current) {
      (void)co_await delete_notification(*state.http, std::move(current->server_url),
                                         std::move(current->session_token), std::move(notification_id));
    }
  }
  co_return Status{};
}

boost::asio::awaitable<Result<ResolveCodeView>> coop_resolve_code(AppHandle& app, AppState& state, std::string room_code) {
  auto session = require_session(state);
  if (!session) co_return fail(std::move(session.error()));
  auto code = text::trim(room_code);
  // Unlike coop_request_join, an empty code is refused before any request is sent.
  if (code.empty()) co_return fail("Bitte einen Raumcode eingeben.");
  json::Value payload = json::Object{{"room_code", text::ascii_upper(code)}};
  co_return co_await call_coop_rpc(app, state, std::move(*session), "coop_resolve_code", std::move(payload),
                                   &parse_resolve_code_view, "Antwort zu Raumcode ungueltig: ", "Raumcode ungueltig.");
}

}  // namespace vb::commands
