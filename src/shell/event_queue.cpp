#include "shell/event_queue.hpp"

#include <algorithm>

#include "base/json/json.hpp"
#include "base/json/write.hpp"

namespace vb::shell {

namespace {

// Events that carry a state, and which state: the page needs only the newest
// of each. Installer progress is the state of its stage, so that every stage
// (and its message) reaches the page while the figures within a stage
// replace each other. Empty for an event that is no state.
std::string state_of(std::string_view name, std::string_view payload_json) {
  if (name == "coop://ws-status" || name == "coop://presence") return std::string(name);
  if (name != "updater://progress") return {};
  std::string key(name);
  if (auto payload = json::parse(payload_json)) {
    if (const json::Value* stage = payload->find("stage"); stage != nullptr && stage->is_string()) {
      key += ' ';
      key += *stage->if_string();
    }
  }
  return key;
}

}  // namespace

void EventQueue::push(std::string name, std::string payload_json) {
  std::string state = state_of(name, payload_json);
  if (!state.empty()) {
    auto older = std::ranges::find(waiting_, state, &Waiting::state);
    if (older != waiting_.end()) waiting_.erase(older);
  } else {
    ++others_;
  }
  waiting_.push_back({{std::move(name), std::move(payload_json)}, std::move(state)});
  if (others_ <= kMaxWaitingEvents) return;
  // The oldest that is no state leaves; before it stand at most the few
  // states.
  waiting_.erase(std::ranges::find_if(waiting_, [](const Waiting& w) { return w.state.empty(); }));
  --others_;
}

std::vector<QueuedEvent> EventQueue::take() {
  std::vector<QueuedEvent> out;
  out.reserve(waiting_.size());
  for (auto& w : waiting_) out.push_back(std::move(w.event));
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
