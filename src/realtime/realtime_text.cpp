#include "realtime/realtime_text.hpp"

#include "base/json/parse.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "server/coop_notification.hpp"

namespace vb::realtime {
namespace {

std::uint64_t count_of(const json::Value& event, std::string_view key) {
  const json::Value* list = event.find(key);
  const json::Array* items = list != nullptr ? list->if_array() : nullptr;
  return items != nullptr ? items->size() : 0;
}

void emit_notifications(AppHandle& app, const json::Value& message) {
  const json::Value* outer = message.find("notifications");
  const json::Value* inner = outer != nullptr ? outer->find("notifications") : nullptr;
  const json::Array* list = inner != nullptr ? inner->if_array() : nullptr;
  if (list == nullptr) return;
  for (const json::Value& item : *list) {
    if (auto notification = server::parse_coop_notification(item)) {
      app.emit(kNotificationEvent, server::serialize_notification(*notification));
    }
  }
}

void emit_presence(AppHandle& app, const json::Value& message) {
  const json::Value* event = message.find("status_presence_event");
  if (event == nullptr) return;
  const PresenceCounts counts{.joins = count_of(*event, "joins"), .leaves = count_of(*event, "leaves")};
  if (counts.joins == 0 && counts.leaves == 0) return;
  app.emit(kPresenceEvent, json::to_json(counts));
}

}  // namespace

// Written only, never read.
constexpr auto json_record(json::tag<PresenceCounts>) {
  return json::record<PresenceCounts>("PresenceCounts", json::field("joins", &PresenceCounts::joins),
                                      json::field("leaves", &PresenceCounts::leaves));
}

void write_json(json::Writer& out, const PresenceCounts& counts) { json::write_record(out, counts); }

void handle_realtime_text(AppHandle& app, std::string_view text) {
  auto message = json::parse(text);
  if (!message) return;
  emit_notifications(app, *message);
  emit_presence(app, *message);
}

}  // namespace vb::realtime
