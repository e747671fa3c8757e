// Failures travel as values: a result holds either the value or the error
// text that the page shows.
#pragma once
#include <exception>
#include <expected>
#include <string>

namespace vb {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

// The failure of `failed` handed on unchanged, for a caller whose result has
// the same kind of failure: `if (!reply) co_return pass_on(reply);`.
template <class T, class E>
std::unexpected<E> pass_on(std::expected<T, E>& failed) {
  return std::unexpected(std::move(failed.error()));
}

// The error text for an exception caught at a task's or a call's edge:
// "Interner Fehler: <what>", or "Interner Fehler." when it tells nothing.
std::string internal_error_text(std::exception_ptr error);

}  // namespace vb
