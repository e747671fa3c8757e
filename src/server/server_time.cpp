/*
 * Parses RFC 3339 time stamps by hand with one cursor that two helpers advance. Each field's range
 * is checked, then the result is computed in nanoseconds since the epoch, with overflow checks
 * before the final multiplication.
 */
#include "server/server_time.hpp"

#include <chrono>
#include <limits>

namespace vb::server {

namespace {

// Reads exactly `count` digits at `at`, moving past them.
std::optional<int> digits(std::string_view text, std::size_t& at, std::size_t count) {
  // `at` never passes text.size(), so this subtraction cannot wrap; a text that is too short fails
  // instead of being read past its end.
  if (text.size() - at < count) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < count; ++i, ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// Answers false at the end of the text, so callers need no bounds check of their own.
bool skip(std::string_view text, std::size_t& at, std::string_view one_of) {
  if (at >= text.size() || one_of.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

}  // namespace

std::optional<std::int64_t> server_time_ns(std::string_view text) {
  using namespace std::chrono;
  std::size_t at = 0;
  auto y = digits(text, at, 4);
  if (!y || !skip(text, at, "-")) return std::nullopt;
  auto mo = digits(text, at, 2);
  if (!mo || !skip(text, at, "-")) return std::nullopt;
  auto d = digits(text, at, 2);
  // Accepts "T", "t" or a space between the date and the time.
  if (!d || !skip(text, at, "Tt ")) return std::nullopt;
  auto h = digits(text, at, 2);
  if (!h || !skip(text, at, ":")) return std::nullopt;
  auto mi = digits(text, at, 2);
  if (!mi || !skip(text, at, ":")) return std::nullopt;
  auto s = digits(text, at, 2);
  // A seconds value of 60 is allowed, for a leap second; the arithmetic below simply carries it
  // into the next minute.
  if (!s || *h > 23 || *mi > 59 || *s > 60) return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)), day(static_cast<unsigned>(*d))};
  // ok() rejects days the per-field checks let through, such as 2026-02-30.
  if (!date.ok()) return std::nullopt;

  std::int64_t fraction_ns = 0;
  if (skip(text, at, ".")) {
    // The first digit is tenths: ".5" gives 5 × 100000000 = 500000000 ns. After the ninth digit
    // the scale is 0, so any further digits are consumed but add nothing.
    std::int64_t scale = 100'000'000;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      fraction_ns += (text[at] - '0') * scale;
      scale /= 10;
      ++at;
    }
    // A dot with no digits after it is rejected.
    if (at == first) return std::nullopt;
  }
  std::int64_t offset_s = 0;
  if (!skip(text, at, "Zz")) {
    if (at >= text.size() || (text[at] != '+' && text[at] != '-')) return std::nullopt;
    const int sign = text[at++] == '-' ? -1 : 1;
    auto oh = digits(text, at, 2);
    if (!oh || !skip(text, at, ":")) return std::nullopt;
    auto om = digits(text, at, 2);
    if (!om || *oh > 23 || *om > 59) return std::nullopt;
    // "+02:00" gives 7200, which is subtracted below so the result is in UTC: 12:00+02:00 becomes
    // 10:00Z.
    offset_s = sign * (*oh * 3600 + *om * 60);
  }
  // Any trailing character makes the whole text invalid.
  if (at != text.size()) return std::nullopt;

  // Whole seconds first: they cannot overflow for four-digit years.
  const std::int64_t seconds = sys_days(date).time_since_epoch().count() * 86'400 + *h * 3600 + *mi * 60 + *s -
                               offset_s;
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  // Keeps seconds × 10^9 + fraction inside int64. The fraction is never negative, so only the
  // upper bound needs to include it.
  if (seconds > (kMax - fraction_ns) / 1'000'000'000 || seconds < kMin / 1'000'000'000) return std::nullopt;
  return seconds * 1'000'000'000 + fraction_ns;
}

}  // namespace vb::server
