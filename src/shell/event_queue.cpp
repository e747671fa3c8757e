#include "shell/event_queue.hpp"

#include <algorithm>
#include <array>
#include <iterator>

#include "base/json/write.hpp"

namespace vb::shell {

namespace {

// Events that carry a state: the page needs only the newest.
constexpr std::array<std::string_view, 3> kNewestOnly = {"updater://progress", "coop://ws-status", "coop://presence"};

bool newest_only(std::string_view name) { return std::ranges::find(kNewestOnly, name) != kNewestOnly.end(); }

}  // namespace

void EventQueue::push(std::string name, std::string payload_json) {
  if (newest_only(name)) {
    auto older = std::ranges::find(waiting_, name, &QueuedEvent::name);
    if (older != waiting_.end()) waiting_.erase(older);
  } else {
    ++others_;
  }
  waiting_.push_back({std::move(name), std::move(payload_json)});
  if (others_ <= kMaxWaitingEvents) return;
  // The oldest that is not a state leaves; before it stand at most the few
  // states.
  auto oldest = std::ranges::find_if(waiting_, [](const QueuedEvent& e) { return !newest_only(e.name); });
  waiting_.erase(oldest);
  --others_;
}

std::vector<QueuedEvent> EventQueue::take() {
  std::vector<QueuedEvent> out(std::make_move_iterator(waiting_.begin()), std::make_move_iterator(waiting_.end()));
  waiting_.clear();
  others_ = 0;
  return out;
}

std::string batch_delivery_script(const std::vector<QueuedEvent>& events) {
  // Each payload is JSON written by the launcher, so it is a valid script
  // expression; the names are quoted like any text.
  std::string script = "window.__VB_BRIDGE__.deliverAll([";
  for (const auto& event : events) {
    if (&event != &events.front()) script += ',';
    script += '[';
    json::append_quoted(script, event.name);
    script += ',';
    script += event.payload_json.empty() ? std::string_view("null") : std::string_view(event.payload_json);
    script += ']';
  }
  script += "]);";
  return script;
}

}  // namespace vb::shell
