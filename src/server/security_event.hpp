// The server's security log as the admin panel lists it: the reply of the RPC
// "admin_list_security_events" and its entries.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/result.hpp"

namespace vb::server {

// One log entry; the launcher passes all five members on as the server gave
// them (`at` is the server's time stamp) and drops any other member.
struct SecurityEventView {
  std::string id;
  std::string user_id;
  std::string kind;
  std::string detail;
  std::int64_t at = 0;

  bool operator==(const SecurityEventView&) const = default;
};
constexpr auto json_record(json::tag<SecurityEventView>) {
  using namespace json;
  using R = SecurityEventView;
  return record<R>("SecurityEventView", field("id", &R::id), field("user_id", &R::user_id),
                   field("kind", &R::kind), field("detail", &R::detail), field("at", &R::at));
}
inline void write_json(json::Writer& w, const SecurityEventView& v) { json::write_record(w, v); }

// Reads the payload as a plain JSON value. Not `ok` true: fails with `error`
// when it is a text, else "Security-Log konnte nicht geladen werden.". A
// missing `events`, or one that is no array, is an empty log; an entry that
// does not read fails the whole list with the reader's text (no position:
// the entries come from the parsed reply).
Result<std::vector<SecurityEventView>> read_security_events(std::string_view payload);

}  // namespace vb::server
