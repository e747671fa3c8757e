// The game server's time stamps (`create_time` and the like): RFC 3339 texts
// as its JSON writes them, "2026-01-01T12:00:00Z", with or without a
// fraction of a second, "Z" or an offset. The launcher reads them only to
// order what the server lists.
#pragma once
#include <cstdint>
#include <optional>
#include <string_view>

namespace vb::server {

// Nanoseconds since 1970-01-01 00:00 UTC, or nothing for a text that is no
// such time stamp or lies outside what 64 bits of nanoseconds hold (the years
// 1678 to 2262). Digits of a fraction beyond the ninth are dropped.
std::optional<std::int64_t> server_time_ns(std::string_view text);

}  // namespace vb::server
