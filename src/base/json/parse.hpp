// The strict JSON reader: exactly one value followed only by white space,
// valid UTF-8, nesting below 128 levels; an error text names what was wrong
// and where ("expected value at line 1 column 6").
#pragma once
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "base/json/value.hpp"

namespace vb::json {

// Arrays and objects may nest this deep at most; one level more is
// "recursion limit exceeded" (the outer container counts as one level).
inline constexpr std::size_t kMaxDepth = 127;

struct Error {
  std::string description;
  std::size_t line = 0;    // from 1; 0 when the error has no position
  std::size_t column = 0;  // bytes of that line before the reader's position

  // description + " at line L column C" (just the description without a position).
  std::string text() const;
};

// Parses one JSON document. A member given twice keeps the first position
// and the last value. Never throws.
std::expected<Value, Error> parse(std::string_view text);

}  // namespace vb::json
