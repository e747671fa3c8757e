#include "server/security_event.hpp"

#include <utility>

#include "server/rpc_reply.hpp"

namespace vb::server {

Result<std::vector<SecurityEventView>> read_security_events(std::string_view payload) {
  auto reply = read_ok_reply(payload, "Security-Log konnte nicht geladen werden.");
  if (!reply) return fail(std::move(reply.error()));
  std::vector<SecurityEventView> events;
  const json::Value* list = reply->find("events");
  if (list == nullptr || !list->is_array()) return events;
  events.reserve(list->if_array()->size());
  for (const json::Value& item : *list->if_array()) {
    auto event = json::from_value<SecurityEventView>(item);
    if (!event) return fail(std::move(event.error()));
    events.push_back(std::move(*event));
  }
  return events;
}

}  // namespace vb::server
