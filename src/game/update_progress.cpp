/*
 * Computes the installer's progress percentage and sends each step to the page as a JSON event.
 */
#include "game/update_progress.hpp"

#include <algorithm>
#include <limits>

#include "base/app_handle.hpp"

namespace vb::game {

void write_json(json::Writer& w, const UpdateProgress& v) {
  w.begin_object();
  w.member("stage", v.stage);
  w.member("downloaded_bytes", v.downloaded_bytes);
  w.member("total_bytes", v.total_bytes);
  w.member("percent", static_cast<unsigned>(v.percent));
  w.member("message", v.message);
  w.end_object();
}

std::uint8_t progress_percent(std::string_view stage, std::uint64_t downloaded, std::uint64_t total) {
  // Without a total, only the "done" stage shows full.
  if (total == 0) return stage == "done" ? 100 : 0;
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // For example, 512 of 2048 bytes gives 51200 / 2048 = 25. A huge count saturates the product
  // rather than wrapping, and min caps the result at 100.
  const std::uint64_t scaled = downloaded > kMax / 100 ? kMax : downloaded * 100;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(scaled / total, 100));
}

void emit_progress(AppHandle& app, std::string_view stage, std::uint64_t downloaded, std::uint64_t total,
                   std::string_view message) {
  const UpdateProgress progress{std::string(stage), downloaded, total, progress_percent(stage, downloaded, total),
                                std::string(message)};
  app.emit(kProgressEvent, json::to_json(progress));
}

}  // namespace vb::game
