// The installer's progress as the page receives it: the event
// "updater://progress" with one UpdateProgress per step and per chunk.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "base/json/write.hpp"

namespace vb { class AppHandle; }

namespace vb::game {

inline constexpr std::string_view kProgressEvent = "updater://progress";

struct UpdateProgress {
  std::string stage;  // checking, downloading, verifying, extracting, done, error
  std::uint64_t downloaded_bytes = 0;
  std::uint64_t total_bytes = 0;  // 0: unknown
  std::uint8_t percent = 0;
  std::string message;
};
void write_json(json::Writer& w, const UpdateProgress& v);

// downloaded × 100 / total rounded down (the product saturating instead of
// wrapping), at most 100; with no total: 100 for "done", else 0.
std::uint8_t progress_percent(std::string_view stage, std::uint64_t downloaded, std::uint64_t total);

// Emits one UpdateProgress; a failure to deliver it is dropped.
void emit_progress(AppHandle& app, std::string_view stage, std::uint64_t downloaded, std::uint64_t total,
                   std::string_view message);

}  // namespace vb::game
