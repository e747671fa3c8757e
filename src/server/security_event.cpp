/*
 * Turns the security-log RPC payload into entries: read_ok_reply decides acceptance, then the
 * `events` array is read record by record.
 */
#include "server/security_event.hpp"

#include <utility>

#include "server/rpc_reply.hpp"

namespace vb::server {

Result<std::vector<SecurityEventView>> read_security_events(std::string_view payload) {
  auto reply = read_ok_reply(payload, "Security-Log konnte nicht geladen werden.");
  if (!reply) return fail(std::move(reply.error()));
  const json::Value* list = reply->find("events");
  if (list == nullptr || !list->is_array()) return std::vector<SecurityEventView>{};
  return json::from_value<std::vector<SecurityEventView>>(*list);
}

}  // namespace vb::server
