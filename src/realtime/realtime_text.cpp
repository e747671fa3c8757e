/*
 * Interprets each text message from the realtime socket: a parsed message is searched for both a
 * notifications batch and a presence event. Each notification that server::parse_coop_notification
 * accepts is emitted on its own. Presence joins and leaves are counted without the player's own
 * presence, and emitted as PresenceCounts only when either count is nonzero. Text that does not
 * parse is dropped.
 */
#include "realtime/realtime_text.hpp"

#include <algorithm>

#include "base/json/parse.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "server/coop_notification.hpp"

namespace vb::realtime {
namespace {

bool is_user(const json::Value& presence, std::string_view user_id) {
  const json::Value* id = presence.find("user_id");
  // A missing or non-string user_id never matches.
  const std::string* text = id != nullptr ? id->if_string() : nullptr;
  return text != nullptr && *text == user_id;
}

std::uint64_t count_of(const json::Value& event, std::string_view key, std::string_view own_user_id) {
  const json::Value* list = event.find(key);
  const json::Array* items = list != nullptr ? list->if_array() : nullptr;
  if (items == nullptr) return 0;
  // With no own id known, every item counts, even one whose user_id is empty.
  if (own_user_id.empty()) return items->size();
  return static_cast<std::uint64_t>(
      std::ranges::count_if(*items, [&](const json::Value& p) { return !is_user(p, own_user_id); }));
}

void emit_notifications(AppHandle& app, const json::Value& message) {
  const json::Value* outer = message.find("notifications");
  // The list sits two levels down: {"notifications":{"notifications":[…]}}.
  const json::Value* inner = outer != nullptr ? outer->find("notifications") : nullptr;
  const json::Array* list = inner != nullptr ? inner->if_array() : nullptr;
  if (list == nullptr) return;
  for (const json::Value& item : *list) {
    // Items the parser rejects are skipped; the rest of the list still goes out.
    if (auto notification = server::parse_coop_notification(item)) {
      app.emit(kNotificationEvent, server::serialize_notification(*notification));
    }
  }
}

void emit_presence(AppHandle& app, const json::Value& message, std::string_view own_user_id) {
  const json::Value* event = message.find("status_presence_event");
  if (event == nullptr) return;
  const PresenceCounts counts{.joins = count_of(*event, "joins", own_user_id),
                              .leaves = count_of(*event, "leaves", own_user_id)};
  // E.g. joins holding only the player's own presence and no leaves give 0 and 0, so nothing is
  // emitted.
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

void handle_realtime_text(AppHandle& app, std::string_view text, std::string_view own_user_id) {
  auto message = json::parse(text);
  if (!message) return;
  emit_notifications(app, *message);
  emit_presence(app, *message, own_user_id);
}

}  // namespace vb::realtime
