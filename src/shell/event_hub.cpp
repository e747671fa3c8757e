/*
 * Maps each valid event name to the set of listener ids registered for it. listen adds an id, and
 * a repeated id changes nothing. unlisten removes an id and drops the name along with its last id,
 * so subscribed needs only a key lookup.
 */
#include "shell/event_hub.hpp"

namespace vb::shell {

bool is_event_name(std::string_view name) {
  if (name.empty() || name.size() > 128) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '/' || c == ':' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool EventHub::listen(std::string_view event, std::uint64_t listener) {
  if (!is_event_name(event)) return false;
  // The transparent comparator lets the string_view be looked up directly; a std::string is built
  // only when a name is first inserted.
  auto it = listeners_.find(event);
  if (it == listeners_.end()) it = listeners_.emplace(std::string(event), std::set<std::uint64_t>{}).first;
  it->second.insert(listener);
  return true;
}

void EventHub::unlisten(std::string_view event, std::uint64_t listener) {
  auto it = listeners_.find(event);
  if (it == listeners_.end()) return;
  it->second.erase(listener);
  if (it->second.empty()) listeners_.erase(it);
}

bool EventHub::subscribed(std::string_view event) const { return listeners_.contains(event); }

}  // namespace vb::shell
