// Failures travel as values: a result holds either the value or the error
// text that the page shows.
#pragma once
#include <expected>
#include <string>

namespace vb {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace vb
