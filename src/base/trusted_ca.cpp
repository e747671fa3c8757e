/*
 * Reads SSL_CERT_FILE on each call; when it is unset, the answer is an empty string.
 */
#include "base/trusted_ca.hpp"

#include <cstdlib>

namespace vb {

std::string trusted_ca_file() {
  const char* file = std::getenv("SSL_CERT_FILE");
  return file != nullptr ? std::string(file) : std::string();
}

}  // namespace vb
