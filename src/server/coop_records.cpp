/*
 * Turns the server's co-op replies into records: the active lobby from an already-read JSON value,
 * and the code resolution and join result from payload text, each passing the reader's error on.
 */
#include "server/coop_records.hpp"

#include "base/text.hpp"

namespace vb::server {

Result<std::optional<ActiveLobbyView>> parse_active_lobby(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  auto lobby = json::from_value<ActiveLobbyView>(value);
  if (!lobby) return fail(std::move(lobby.error()));
  // A lobby object with a blank match id counts as no lobby, not as a failure.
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
