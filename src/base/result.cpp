/*
 * Turns an exception caught at a task's edge into the German error text the page shows.
 */
#include "base/result.hpp"

#include <stdexcept>

namespace vb {

std::string internal_error_text(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return std::string("Interner Fehler: ") + e.what();
  } catch (...) {
    return "Interner Fehler.";
  }
}

}  // namespace vb
